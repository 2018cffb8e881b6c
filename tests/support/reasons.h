// The words of the built numcheck's C library for each errno.

#ifndef NUMCHECK_TESTS_SUPPORT_REASONS_H
#define NUMCHECK_TESTS_SUPPORT_REASONS_H

#include <string>

namespace numcheck::test {

// The words that the built numcheck's C library has for `error`: the tests'
// own C library's, unless numcheck was built against another one (musl),
// whose words the build wrote down.
std::string program_reason(int error);

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_REASONS_H
