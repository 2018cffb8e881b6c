// The lines numcheck writes, as the tests expect them.

#ifndef NUMCHECK_TESTS_SUPPORT_LINES_H
#define NUMCHECK_TESTS_SUPPORT_LINES_H

#include <cstring>
#include <string>
#include <string_view>

#include "support/reasons.h"

namespace numcheck::test {

// The lines that numcheck writes, as it hands them to the system.
inline const std::string kPrompt = "Enter the number to check, or 0 to exit.\n";
inline const std::string kOpening = "Wonder if a number is 5?\n" + kPrompt;

// A verdict line and the prompt that follows it.
inline std::string answer(std::string_view verdict) {
  return std::string(verdict) + "\n" + kPrompt;
}

// The line that numcheck writes on standard error for `failure`, for which
// its C library says `reason`.
inline std::string report_line(std::string_view failure,
                               std::string_view reason) {
  return "numcheck: " + std::string(failure) + ": " + std::string(reason) +
         "\n";
}

// The report of the dialogue, in the tests' process: in the words of the
// tests' own C library for `error`.
inline std::string error_line(std::string_view failure, int error) {
  return report_line(failure, std::strerror(error));
}

// The same from the built numcheck, in its own C library's words.
inline std::string program_error_line(std::string_view failure, int error) {
  return report_line(failure, program_reason(error));
}

// `text` as it reaches a file: on Windows, in text mode, each line feed
// becomes CR LF.
inline std::string as_written(std::string_view text) {
#ifdef _WIN32
  std::string lines;
  for (const char c : text) {
    lines += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
  }
  return lines;
#else
  return std::string(text);
#endif
}

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_LINES_H
