#include "dialogue.h"
#include "system_io.h"

int main() { return numcheck::run_dialogue(numcheck::platform_io()); }
