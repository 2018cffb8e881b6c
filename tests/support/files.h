// Temporary files for a run's streams, and bytes shown readably.

#ifndef NUMCHECK_TESTS_SUPPORT_FILES_H
#define NUMCHECK_TESTS_SUPPORT_FILES_H

#include <cstdio>
#include <string>
#include <string_view>

namespace numcheck::test {

// `bytes` in C notation, for failure messages: "\t7\x85\n".
std::string escaped(std::string_view bytes);

// A temporary file that holds `bytes`, positioned at its start.
std::FILE* file_holding(std::string_view bytes);

// All the bytes of `file`, whoever wrote them.
std::string contents(std::FILE* file);

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_FILES_H
