#ifndef NUMCHECK_TESTS_SUPPORT_LINES_H
#define NUMCHECK_TESTS_SUPPORT_LINES_H

#include <string>
#include <string_view>

namespace numcheck::test {

// The lines that numcheck writes, as they arrive through a pipe or a file.
inline const std::string kPrompt = "Enter the number to check, or 0 to exit.\n";
inline const std::string kOpening = "Wonder if a number is 5?\n" + kPrompt;

// A verdict line and the prompt that follows it.
inline std::string answer(std::string_view verdict) {
  return std::string(verdict) + "\n" + kPrompt;
}

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_LINES_H
