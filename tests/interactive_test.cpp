// numcheck driven through pipes by another program, one entry at a time: each
// line must arrive before the program waits for the next entry, whatever the
// descriptors it shares with others are set to.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "support/conversation.h"
#include "support/files.h"
#include "support/lines.h"

namespace numcheck {
namespace {

using test::answer;
using test::Conversation;
using test::kOpening;
using test::kPrompt;
using test::kQuiet;
using test::program_error_line;

class PipeTest : public testing::Test {
 protected:
  // Our writes to a child that has ended must fail, not kill the test.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

// Sets the descriptor as another program sharing it might have left it.
void make_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

TEST_F(PipeTest, AnswersEachEntryBeforeTheNextIsSent) {
  for (const bool nonblocking : {false, true}) {
    SCOPED_TRACE(nonblocking ? "input left non-blocking" : "blocking input");
    Conversation numcheck = Conversation::over_pipes([nonblocking] {
      if (nonblocking) {
        make_nonblocking(0);
      }
    });
    ASSERT_EQ(numcheck.receive(kOpening), kOpening);

    for (const auto& [entry, verdict] : {std::pair{"7\n", "7 is not 5."},
                                         {"5\n", "5 is 5."},
                                         {"-5\n", "-5 is not 5."}}) {
      numcheck.send(entry);
      ASSERT_EQ(numcheck.receive(answer(verdict)), answer(verdict));
    }

    numcheck.send("0\n");
    ASSERT_EQ(numcheck.next_bytes(), "") << "output after the entry 0";
    EXPECT_EQ(numcheck.finish(), 0);
  }
}

TEST_F(PipeTest, AnswersOnASmallStack) {
  // 64 KiB, as a small thread or a tight limit gives.
  Conversation numcheck = Conversation::over_pipes([] {
    const rlimit small{64 << 10, 64 << 10};
    setrlimit(RLIMIT_STACK, &small);
  });
  numcheck.send("-9223372036854775808 5 0\n");
  const std::string all =
      kOpening + answer("-9223372036854775808 is not 5.") + answer("5 is 5.");
  ASSERT_EQ(numcheck.receive(all), all);
  EXPECT_EQ(numcheck.finish(), 0);
}

TEST_F(PipeTest, WaitsThroughBlankLinesForAnEntry) {
  Conversation numcheck = Conversation::over_pipes();
  ASSERT_EQ(numcheck.receive(kOpening), kOpening);
  numcheck.send("\n \n");
  ASSERT_EQ(numcheck.next_bytes(kQuiet), "");
  numcheck.send("6\n");
  ASSERT_EQ(numcheck.receive(answer("6 is not 5.")), answer("6 is not 5."));
  numcheck.close_input();
  EXPECT_EQ(numcheck.finish(), 0);
}

// How many bytes the pipe of `fd` holds when full: what the system says,
// or at least what POSIX promises.
std::size_t pipe_capacity(int fd) {
#ifdef F_GETPIPE_SZ
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  EXPECT_GT(capacity, 0) << std::strerror(errno);
  return static_cast<std::size_t>(std::max(capacity, PIPE_BUF));
#else
  (void)fd;
  return PIPE_BUF;
#endif
}

TEST_F(PipeTest, WaitsForASlowReaderOnANonBlockingOutput) {
  // Far more than a pipe holds, from a file, so that numcheck runs ahead of
  // us and finds its output full.
  std::string input;
  std::string expected = kOpening;
  for (int i = 1; i <= 20'000; ++i) {
    const std::string entry = std::to_string(2 * i);
    input += entry + '\n';
    expected += answer(entry + " is not 5.");
  }
  std::FILE* in = test::file_holding(input + "0\n");
  Conversation numcheck = Conversation::over_pipes([in] {
    dup2(fileno(in), 0);
    make_nonblocking(1);
  });
  std::fclose(in);  // numcheck has its own descriptor of it
  // Unread, the output fills the pipe and stops growing short of all the
  // lines: numcheck has found the pipe full and waits. However late numcheck
  // starts, the pipe is full only once some output came and then no more.
  const auto deadline = std::chrono::steady_clock::now() + test::patience();
  std::size_t held = 0;
  for (std::size_t before = 0;; before = held) {
    std::this_thread::sleep_for(kQuiet);
    held = numcheck.unread_output();
    if (held != 0 && held == before) {
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "the output never stopped growing: " << held << " bytes";
  }
  // Full, though a pipe keeps its bytes in pages, and a line that does not
  // fit in what is left of one starts the next: each page (4096 bytes at the
  // smallest) may fall short by the longest line, the prompt, less a byte.
  const std::size_t capacity = pipe_capacity(numcheck.output_fd());
  ASSERT_GE(held, capacity - capacity / 4096 * (kPrompt.size() - 1))
      << "numcheck stopped writing at " << held << " bytes of a pipe of "
      << capacity << ": it never found the pipe full";
  // On the first wrong byte, the test ends, and with it numcheck, which
  // would wait on the full pipe for good.
  const std::string got = numcheck.receive(expected);
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_TRUE(got == expected) << "the output differs in its bytes";
  // A byte too many would leave numcheck waiting for a reader: it is seen
  // as it comes, not when the wait for numcheck's end runs out.
  ASSERT_EQ(numcheck.next_bytes(), "") << "output after the entry 0";
  EXPECT_EQ(numcheck.finish(), 0);
}

// A reader that goes away, with SIGPIPE at its default action and ignored.
struct LostReader {
  const char* what;
  bool ignore_sigpipe;
  int status;
  std::string err;
};

TEST_F(PipeTest, EndsWhenItsReaderGoesAway) {
  for (const LostReader& c :
       {LostReader{"SIGPIPE by default", false, 128 + SIGPIPE, ""},
        LostReader{"SIGPIPE ignored", true, 1,
                   program_error_line("write error", EPIPE)}}) {
    SCOPED_TRACE(c.what);
    std::FILE* err = test::file_holding({});
    Conversation numcheck = Conversation::over_pipes([&c, err] {
      if (c.ignore_sigpipe) {
        std::signal(SIGPIPE, SIG_IGN);
      }
      dup2(fileno(err), 2);
    });
    ASSERT_EQ(numcheck.receive(kOpening), kOpening);
    numcheck.close_output();
    numcheck.send("7\n");
    EXPECT_EQ(numcheck.finish(), c.status);
    EXPECT_EQ(test::contents(err), c.err);
    std::fclose(err);
  }
}

// numcheck reads ahead, but a file it shares with the next program is left
// at the first byte that its last read did not take.
TEST(SharedInputTest, LeavesWhatItDidNotTakeToTheNextReader) {
  struct Shared {
    const char* input;
    const char* left;  // what the next program reads
  };
  for (const Shared& c :
       {Shared{"5 0 the rest\n", " the rest\n"},
        // A read that fails takes the white space and the
        // sign before the byte it stopped at.
        Shared{"5 abc def\n", "abc def\n"}, Shared{"5 +-5 rest\n", "-5 rest\n"},
        // An entry out of range takes all its digits, and ends the
        // dialogue: nothing after them is taken as an entry, and the
        // file gets all of it back.
        Shared{"5 99999999999999999999 7 rest\n", " 7 rest\n"}}) {
    SCOPED_TRACE(testing::Message()
                 << "input: \"" << test::escaped(c.input) << '"');
    // numcheck and then cat on one open file, as `{ numcheck; cat; } <file`
    // gives them: each is checked on its own.
    std::FILE* in = test::file_holding(c.input);
    std::FILE* out = test::file_holding({});
    std::FILE* err = test::file_holding({});
    const int status = test::run_on_files(in, out, err, test::Redirect::kNone,
                                          {}, test::patience());
    ASSERT_NE(status, -1) << "numcheck did not end";
    EXPECT_EQ(status, 0) << "numcheck's status";
    EXPECT_EQ(test::contents(err), "");
    std::FILE* left = test::file_holding({});
    const int cat = test::run_shell("cat", [in, left] {
      dup2(fileno(in), 0);
      dup2(fileno(left), 1);
    });
    ASSERT_NE(cat, -1) << "cat did not end";
    EXPECT_EQ(cat, 0) << "cat's status";
    EXPECT_EQ(test::contents(left), c.left);
    for (std::FILE* file : {in, out, err, left}) {
      std::fclose(file);
    }
  }
}

// The line-by-line contract, seen from the system's side: one write per line.
TEST(WriteCallTest, WritesEachLineInOneCall) {
  if (!test::strace_installed()) {
    GTEST_SKIP() << "strace is not installed";
  }
  std::FILE* trace = test::file_holding({});
  // Leak checking, in a sanitized build, cannot run under ptrace.
  const std::string command =
      "printf '1\\n5\\n0\\n' | ASAN_OPTIONS=detect_leaks=0 strace -qq -e "
      "trace=write,close -e signal=none -o "
      "/dev/fd/" +
      std::to_string(fileno(trace)) + " " + test::numcheck_command() +
      " >/dev/null";
  constexpr std::size_t kMostTraced = 64 << 10;
  const int status =
      test::run_shell(command, [] { test::limit_file_size(kMostTraced); });
  ASSERT_NE(status, -1) << "numcheck did not end under strace";
  ASSERT_NE(status, 128 + SIGXFSZ)
      << "the trace of numcheck's calls grew past " << kMostTraced
      << " bytes: a loop without end";
  ASSERT_EQ(status, 0);
  // numcheck's writes to its output, up to its close: what a coverage or
  // sanitizer runtime writes, there at exit or elsewhere, is not numcheck's.
  // strace pads its lines to line up the results.
  std::string calls;
  std::istringstream lines(test::contents(trace));
  for (std::string line;
       std::getline(lines, line) && !line.starts_with("close(1)");) {
    if (line.starts_with("write(1,")) {
      calls += std::regex_replace(line, std::regex(" +="), " =") + "\n";
    }
  }
  EXPECT_EQ(calls,
            "write(1, \"Wonder if a number is 5?\\n\", 25) = 25\n"
            "write(1, \"Enter the number to check, or 0 \"..., 41) = 41\n"
            "write(1, \"1 is not 5.\\n\", 12) = 12\n"
            "write(1, \"Enter the number to check, or 0 \"..., 41) = 41\n"
            "write(1, \"5 is 5.\\n\", 8) = 8\n"
            "write(1, \"Enter the number to check, or 0 \"..., 41) = 41\n");
  std::fclose(trace);
}

}  // namespace
}  // namespace numcheck
