#include <cstdio>

#include "dialogue.h"

int main() { return numcheck::run_dialogue(stdin, stdout, stderr); }
