// Faults injected by strace into the built program's own system calls, not
// through a stand-in: numcheck must end as it does against the scripted
// system.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/lines.h"
#include "support/run.h"

namespace numcheck {
namespace {

using test::answer;
using test::error_line;
using test::kOpening;

constexpr std::string_view kInput = "5\n7\n0\n";
const std::string kAll = kOpening + answer("5 is 5.") + answer("7 is not 5.");

struct Injection {
  const char* call;  // the system call, as strace names it
  int fd;            // the standard descriptor it is made on
  int nth;           // which call on that descriptor fails, from 1
  const char* error;
  std::string out;
  std::string err;
  int status;
};

const Injection kInjections[] = {
    {"write", 1, 1, "ENOSPC", "", error_line("write error", ENOSPC), 1},
    {"write", 1, 3, "EIO", kOpening, error_line("write error", EIO), 1},
    {"write", 1, 3, "EINTR", kAll, "", 0},
    {"write", 1, 3, "EAGAIN", kAll, "", 0},
    {"read", 0, 1, "EIO", kOpening, error_line("read error", EIO), 1},
    {"read", 0, 1, "EINTR", kAll, "", 0},
    {"read", 0, 1, "EAGAIN", kAll, "", 0},
    {"close", 1, 1, "EIO", kAll, error_line("write error", EIO), 1},
};

// A run of numcheck on kInput under strace, which traced `call`.
struct TracedRun {
  std::string trace;
  std::string out;
  std::string err;
  int status;
};

TracedRun run_traced(const char* call, const std::string& injection = {}) {
  std::FILE* files[] = {test::file_holding(kInput), test::file_holding({}),
                        test::file_holding({}), test::file_holding({})};
  const auto fd = [&](int i) { return std::to_string(fileno(files[i])); };
  // Leak checking, in a sanitized build, cannot run under ptrace.
  std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -qq -e signal=none";
  command.append(" -e trace=").append(call).append(" ").append(injection);
  command.append(" -o /dev/fd/").append(fd(3)).append(" ");
  command.append(test::numcheck_path()).append(" <&").append(fd(0));
  command.append(" >&").append(fd(1)).append(" 2>&").append(fd(2));
  const int status = std::system(command.c_str());
  TracedRun run{test::contents(files[3]), test::contents(files[1]),
                test::contents(files[2]),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  for (std::FILE* file : files) {
    std::fclose(file);
  }
  return run;
}

// Which of all the program's calls to `call` (from 1, as strace counts them)
// is the `nth` on `fd`: the loader and the runtime make some of their own.
int index_among_all(const Injection& injection) {
  const std::string trace = run_traced(injection.call).trace;
  // "write(1, ...", "close(1)"
  const std::string on_fd =
      std::string(injection.call) + "(" + std::to_string(injection.fd);
  int index = 0;
  int seen = 0;
  for (std::size_t line = 0; line < trace.size();
       line = trace.find('\n', line) + 1) {
    ++index;
    if (trace.compare(line, on_fd.size(), on_fd) != 0) {
      continue;
    }
    const char after = trace[line + on_fd.size()];
    if ((after == ',' || after == ')') && ++seen == injection.nth) {
      return index;
    }
  }
  return 0;
}

TEST(InjectedFaultTest, EndsAsWithTheScriptedSystem) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  for (const Injection& c : kInjections) {
    SCOPED_TRACE(testing::Message() << c.call << " number " << c.nth << " on "
                                    << c.fd << " fails with " << c.error);
    const int when = index_among_all(c);
    ASSERT_GT(when, 0) << "no such call";
    const TracedRun run = run_traced(
        c.call, std::string("-e inject=") + c.call + ":error=" + c.error +
                    ":when=" + std::to_string(when));
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
}  // namespace numcheck
