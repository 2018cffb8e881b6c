// The entry point: the dialogue on the platform's own calls.

#include "dialogue.h"
#include "platform/platform_io.h"

int main() {
  // Static, not on the stack: numcheck must run on the smallest stacks.
  static numcheck::InputBuffer input;
  numcheck::PlatformIo io;
  return numcheck::run_dialogue(io, input);
}
