// The built numcheck, run to its end on real descriptors: exact output, error
// output and status.

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/lines.h"
#include "support/run.h"

namespace numcheck {
namespace {

using namespace std::literals;
using test::answer;
using test::as_written;
using test::escaped;
using test::kOpening;
using test::program_error_line;
using test::Redirect;
using test::run_numcheck;

// Windows has no reads of a directory at all.
#ifdef _WIN32
constexpr int kDirectoryReadError = EINVAL;
#else
constexpr int kDirectoryReadError = EISDIR;
#endif

struct CommandCase {
  std::string_view input;
  std::string out;
  std::string err = {};
  int status = 0;
  Redirect redirect = Redirect::kNone;
  std::string arg = {};
};

const CommandCase kCommandCases[] = {
    {"0\n", kOpening},
    {"1 2 0\n", kOpening + answer("1 is not 5.") + answer("2 is not 5.")},
    {"5\n-5\n0\n", kOpening + answer("5 is 5.") + answer("-5 is not 5.")},
    {"+5\n005\n0\n", kOpening + answer("5 is 5.") + answer("5 is 5.")},
    // Equal to 5 or 0 in the low 32 bits only.
    {"4294967301\n4294967296\n0\n", kOpening + answer("4294967301 is not 5.") +
                                        answer("4294967296 is not 5.")},
    {"9223372036854775807\n0\n",
     kOpening + answer("9223372036854775807 is not 5.")},
    {"-9223372036854775808\n0\n",
     kOpening + answer("-9223372036854775808 is not 5.")},
    {"7\r\n8\r\n0\r\n",
     kOpening + answer("7 is not 5.") + answer("8 is not 5.")},

    // Entries that read as 0 end the dialogue like 0.
    {"-0\n5\n", kOpening},
    {"000\n5\n", kOpening},
    {"abc\n5\n", kOpening},
    {"-\n5\n", kOpening},
    {"\xA0"
     "5\n",
     kOpening},
    {"7\n\0"
     "5\n0\n"sv,
     kOpening + answer("7 is not 5.")},
    {"12abc\n5\n0\n", kOpening + answer("12 is not 5.")},
    // An entry ends where its digits do; the next one may start right there.
    {"12-5 0", kOpening + answer("12 is not 5.") + answer("-5 is not 5.")},

    // When no further entry comes, the dialogue ends normally.
    {"", kOpening},
    {" \n\t\n", kOpening},
    {"5\n7\n", kOpening + answer("5 is 5.") + answer("7 is not 5.")},
    {"7", kOpening + answer("7 is not 5.")},
    {"99999999999999999999\n5\n0\n",
     kOpening + answer("9223372036854775807 is not 5.")},
    {"-99999999999999999999 0\n",
     kOpening + answer("-9223372036854775808 is not 5.")},

    // Arguments are ignored.
    {"5\n0\n", kOpening + answer("5 is 5."), "", 0, Redirect::kNone, "--help"},

    // Read and write errors: reported once, status 1.
    {"5\n0\n", "", program_error_line("write error", ENOSPC), 1,
     Redirect::kStdoutFull},
    {"5\n0\n", "", program_error_line("write error", EBADF), 1,
     Redirect::kStdoutClosed},
    {"", kOpening, program_error_line("read error", kDirectoryReadError), 1,
     Redirect::kStdinDirectory},
    {"", kOpening, program_error_line("read error", EBADF), 1,
     Redirect::kStdinClosed},
};

// Runs the cases of the table that `take` picks.
void run_cases(bool (*take)(const CommandCase&)) {
  for (const CommandCase& c : kCommandCases) {
    if (!take(c)) {
      continue;
    }
    SCOPED_TRACE(testing::Message()
                 << "input: \"" << escaped(c.input) << "\", redirect "
                 << static_cast<int>(c.redirect) << ", argument \"" << c.arg
                 << '"');
    const test::Run run = run_numcheck(c.input, c.redirect, c.arg);
    EXPECT_EQ(run.out, as_written(c.out));
    EXPECT_EQ(run.err, as_written(c.err));
    EXPECT_EQ(run.status, c.status);
  }
}

bool needs_full_device(const CommandCase& c) {
  return c.redirect == Redirect::kStdoutFull;
}

TEST(CommandTest, AnswersEachEntryUntilTheEnd) {
  run_cases([](const CommandCase& c) { return !needs_full_device(c); });
}

TEST(CommandTest, ReportsAFullDevice) {
  if (!test::full_device_exists()) {
    GTEST_SKIP() << "this system has no /dev/full";
  }
  run_cases(needs_full_device);
}

}  // namespace
}  // namespace numcheck
