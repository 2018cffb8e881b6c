#include "dialogue.h"
#include "platform/platform_io.h"

int main() {
  numcheck::PlatformIo io;
  return numcheck::run_dialogue(io);
}
