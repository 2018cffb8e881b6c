// Writes this C library's reason for each errno, as C++ source, to the file
// that its one argument names. Built against the C library of numcheck, it
// tells the tests the words numcheck reports a failure in, where those are
// not their own C library's.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_reasons <file>\n", stderr);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fputs("// Made by write_reasons: {errno, reason} in numcheck's words.\n",
             out);
  for (int error = 1; error < 256; ++error) {
    std::fprintf(out, "{%d, \"%s\"},\n", error, std::strerror(error));
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
