// The words of the built numcheck's C library for each errno: the tests'
// own, or those a tool built as numcheck is wrote down.

#include "support/reasons.h"

#include <cstring>

namespace numcheck::test {

#ifdef NUMCHECK_PROGRAM_REASONS

namespace {

struct Reason {
  int error;
  const char* text;
};

constexpr Reason kReasons[] = {
#include "program_reasons.inc"
};

}  // namespace

std::string program_reason(int error) {
  for (const Reason& reason : kReasons) {
    if (reason.error == error) {
      return reason.text;
    }
  }
  return "(no reason written down for errno " + std::to_string(error) + ")";
}

#else

std::string program_reason(int error) { return std::strerror(error); }

#endif

}  // namespace numcheck::test
