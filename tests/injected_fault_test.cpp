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
#include <vector>

#include "support/files.h"
#include "support/lines.h"
#include "support/run.h"

namespace numcheck {
namespace {

using test::answer;
using test::kOpening;
using test::program_error_line;

constexpr std::string_view kInput = "5\n7\n0\n";
const std::string kAll = kOpening + answer("5 is 5.") + answer("7 is not 5.");
// Every wait, whatever the C library makes of select: pselect6, or
// pselect6_time64 on 32-bit systems.
constexpr const char* kWait = "/select";

// One call that fails.
struct Fault {
  const char* call;  // the system call, as strace names it
  int fd;            // the standard descriptor it is made on; -1: any
  int nth;           // which call on that descriptor fails, from 1
  const char* error;
};

struct Injection {
  std::vector<Fault> faults;
  std::string out;
  std::string err;
  int status;
  std::string_view input = kInput;
};

const Injection kInjections[] = {
    {{{"write", 1, 1, "ENOSPC"}},
     "",
     program_error_line("write error", ENOSPC),
     1},
    {{{"write", 1, 3, "EIO"}},
     kOpening,
     program_error_line("write error", EIO),
     1},
    {{{"write", 1, 3, "EINTR"}}, kAll, "", 0},
    {{{"write", 1, 3, "EAGAIN"}}, kAll, "", 0},
    {{{"read", 0, 1, "EIO"}},
     kOpening,
     program_error_line("read error", EIO),
     1},
    {{{"read", 0, 1, "EINTR"}}, kAll, "", 0},
    {{{"read", 0, 1, "EAGAIN"}}, kAll, "", 0},
    {{{"close", 1, 1, "EIO"}}, kAll, program_error_line("write error", EIO), 1},

    // A busy descriptor whose wait fails, or is interrupted.
    {{{"read", 0, 1, "EAGAIN"}, {kWait, -1, 1, "ENOMEM"}},
     kOpening,
     program_error_line("read error", ENOMEM),
     1},
    {{{"write", 1, 3, "EAGAIN"}, {kWait, -1, 1, "ENOMEM"}},
     kOpening,
     program_error_line("write error", ENOMEM),
     1},
    {{{"read", 0, 1, "EAGAIN"}, {kWait, -1, 1, "EINTR"}}, kAll, "", 0},
    {{{"write", 1, 3, "EAGAIN"}, {kWait, -1, 1, "EINTR"}}, kAll, "", 0},

    // The end of the input right after an interrupted or busy read: no
    // error may be left behind by the call before.
    {{{"read", 0, 2, "EINTR"}}, kAll, "", 0, "5\n7\n"},
    {{{"read", 0, 2, "EAGAIN"}}, kAll, "", 0, "5\n7\n"},
};

// A run of numcheck on `input` under strace, which traced `calls`.
struct TracedRun {
  std::string trace;
  std::string out;
  std::string err;
  int status;
};

TracedRun run_traced(std::string_view input, const std::string& calls,
                     const std::string& injections = {}) {
  std::FILE* files[] = {test::file_holding(input), test::file_holding({}),
                        test::file_holding({}), test::file_holding({})};
  const auto fd = [&](int i) { return std::to_string(fileno(files[i])); };
  // A fault that made numcheck spin must still end the run. Leak checking,
  // in a sanitized build, cannot run under ptrace.
  std::string command =
      "ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -qq -e signal=none";
  command.append(" -e trace=").append(calls).append(injections);
  command.append(" -o /dev/fd/").append(fd(3)).append(" ");
  command.append(test::numcheck_command()).append(" <&").append(fd(0));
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

// Which of all the program's calls of `fault.call` (from 1, as strace counts
// them) is the nth on its descriptor: the loader and the runtime make some
// of their own.
int index_among_all(const Fault& fault, std::string_view input) {
  if (fault.fd < 0) {
    return fault.nth;
  }
  const std::string trace = run_traced(input, fault.call).trace;
  // "write(1, ...", "close(1)"
  const std::string on_fd =
      std::string(fault.call) + "(" + std::to_string(fault.fd);
  int index = 0;
  int seen = 0;
  for (std::size_t line = 0; line < trace.size();
       line = trace.find('\n', line) + 1) {
    ++index;
    if (trace.compare(line, on_fd.size(), on_fd) != 0) {
      continue;
    }
    const char after = trace[line + on_fd.size()];
    if ((after == ',' || after == ')') && ++seen == fault.nth) {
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
    testing::Message what;
    std::string calls;
    std::string injections;
    for (const Fault& f : c.faults) {
      what << f.call << " number " << f.nth << " on " << f.fd << " fails with "
           << f.error << "; ";
      const int when = index_among_all(f, c.input);
      ASSERT_GT(when, 0) << what << "no such call";
      calls.append(calls.empty() ? "" : ",").append(f.call);
      injections.append(" -e inject=").append(f.call);
      injections.append(":error=").append(f.error);
      injections.append(":when=").append(std::to_string(when));
    }
    SCOPED_TRACE(what);
    const TracedRun run = run_traced(c.input, calls, injections);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
}  // namespace numcheck
