// Faults injected by strace into the built program's own system calls, not
// through a stand-in: numcheck must end as it does against the scripted
// system.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/conversation.h"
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
  int fd;   // the standard descriptor it is made on; -1: that of another fault
  int nth;  // which call on that descriptor fails, from 1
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

// Named files for a traced run, which strace's -P follows to the descriptor
// each is open on: a fault's nth call is then counted on that descriptor
// alone, whatever calls the loader or a sanitizer's runtime adds, and however
// many (AddressSanitizer reads its memory map in a varying number of reads).
class TraceDirectory {
 public:
  TraceDirectory() {
    std::string name =
        (std::filesystem::temp_directory_path() / "numcheck-strace.XXXXXX")
            .string();
    if (mkdtemp(name.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), name);
    }
    path_ = name;
  }
  ~TraceDirectory() { std::filesystem::remove_all(path_); }
  TraceDirectory(const TraceDirectory&) = delete;
  TraceDirectory& operator=(const TraceDirectory&) = delete;

  // `file` in the directory, quoted for the shell.
  std::string operator[](std::string_view file) const {
    std::string quoted = "'";
    quoted.append((path_ / file).string()).append("'");
    return quoted;
  }
  std::string read(std::string_view file) const {
    std::ifstream in(path_ / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(std::string_view file, std::string_view bytes) const {
    std::ofstream(path_ / file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// A run of numcheck on `input` under strace, with `faults` injected.
struct TracedRun {
  std::string trace;
  std::string out;
  std::string err;
  int status;
};

// More than any sound run writes, to the output or to the trace: a run that
// writes without end is stopped by SIGXFSZ at this size.
constexpr std::size_t kMostWritten = 64 << 10;

TracedRun run_injected(std::string_view input,
                       const std::vector<Fault>& faults) {
  const TraceDirectory directory;
  directory.write("in", input);
  // Leak checking, in a sanitized build, cannot run under ptrace.
  std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -qq -e signal=none";
  std::string calls;
  for (const Fault& f : faults) {
    calls.append(calls.empty() ? "" : ",").append(f.call);
    // Only calls on the named descriptor's file are traced and counted; a
    // wait counts where it waits on one of them.
    if (f.fd == 0 || f.fd == 1) {
      command.append(" -P ").append(directory[f.fd == 0 ? "in" : "out"]);
    }
    command.append(" -e inject=").append(f.call);
    command.append(":error=").append(f.error);
    command.append(":when=").append(std::to_string(f.nth));
  }
  command.append(" -e trace=").append(calls);
  command.append(" -o ").append(directory["trace"]).append(" ");
  command.append(test::numcheck_command()).append(" <").append(directory["in"]);
  command.append(" >").append(directory["out"]);
  command.append(" 2>").append(directory["err"]);
  // A fault that makes numcheck spin, or wait for good, must still end the
  // run: strace and numcheck are killed once the tests' patience runs out.
  const int status =
      test::run_shell(command, [] { test::limit_file_size(kMostWritten); });
  return {directory.read("trace"), directory.read("out"), directory.read("err"),
          status};
}

// How many calls strace failed on purpose.
std::size_t injected(std::string_view trace) {
  std::size_t count = 0;
  for (std::size_t at = trace.find("(INJECTED)"); at != trace.npos;
       at = trace.find("(INJECTED)", at + 1)) {
    ++count;
  }
  return count;
}

TEST(InjectedFaultTest, EndsAsWithTheScriptedSystem) {
  if (!test::strace_installed()) {
    GTEST_SKIP() << "strace is not installed";
  }
  for (const Injection& c : kInjections) {
    testing::Message what;
    for (const Fault& f : c.faults) {
      what << f.call << " number " << f.nth << " on " << f.fd << " fails with "
           << f.error << "; ";
    }
    SCOPED_TRACE(what);
    const TracedRun run = run_injected(c.input, c.faults);
    ASSERT_NE(run.status, -1) << "numcheck did not end within "
                              << test::patience().count() << " ms under strace";
    ASSERT_NE(run.status, 128 + SIGXFSZ)
        << "numcheck's output, or strace's trace of its calls, grew past "
        << kMostWritten << " bytes: a loop without end";
    // Without each fault made, an outcome like a clean run's proves nothing.
    ASSERT_EQ(injected(run.trace), c.faults.size()) << run.trace;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
}  // namespace numcheck
