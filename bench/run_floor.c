/* The floor for one short run of numcheck, `printf '5\n0\n' | numcheck`: the
 * system calls that numcheck makes for it, and nothing else, in a static C
 * program. */

#include <unistd.h>

static const char greeting[] = "Wonder if a number is 5?\n";
static const char prompt[] = "Enter the number to check, or 0 to exit.\n";
static const char verdict[] = "5 is 5.\n";

int main(void) {
  static char input[1 << 16];
  (void)!write(1, greeting, sizeof greeting - 1);
  (void)!write(1, prompt, sizeof prompt - 1);
  (void)!read(0, input, sizeof input - 1);
  (void)!write(1, verdict, sizeof verdict - 1);
  (void)!write(1, prompt, sizeof prompt - 1);
  /* numcheck hands back the line end after the 0; a pipe refuses. */
  (void)lseek(0, -1, SEEK_CUR);
  return close(1);
}
