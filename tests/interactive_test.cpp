// numcheck driven through pipes by another program, one entry at a time: each
// line must arrive before the program waits for the next entry.

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "support/child.h"
#include "support/lines.h"

namespace numcheck {
namespace {

using test::answer;
using test::Conversation;
using test::kOpening;
using test::milliseconds;

// Long enough for a line already written to arrive.
constexpr milliseconds kQuiet{200};

class PipeTest : public testing::Test {
 protected:
  // Our writes to a child that has ended must fail, not kill the test.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(PipeTest, AnswersEachEntryBeforeTheNextIsSent) {
  Conversation numcheck = Conversation::over_pipes();
  EXPECT_EQ(numcheck.receive(kOpening.size()), kOpening);

  for (const auto& [entry, verdict] : {std::pair{"7\n", "7 is not 5."},
                                       {"5\n", "5 is 5."},
                                       {"-5\n", "-5 is not 5."}}) {
    numcheck.send(entry);
    EXPECT_EQ(numcheck.receive(answer(verdict).size()), answer(verdict));
  }

  numcheck.send("0\n");
  EXPECT_EQ(numcheck.receive(1), "") << "output after the entry 0";
  EXPECT_EQ(numcheck.finish(), 0);
}

TEST_F(PipeTest, WaitsThroughBlankLinesForAnEntry) {
  Conversation numcheck = Conversation::over_pipes();
  ASSERT_EQ(numcheck.receive(kOpening.size()), kOpening);
  numcheck.send("\n \n");
  EXPECT_EQ(numcheck.receive(1, kQuiet), "");
  numcheck.send("6\n");
  EXPECT_EQ(numcheck.receive(answer("6 is not 5.").size()),
            answer("6 is not 5."));
  numcheck.close_input();
  EXPECT_EQ(numcheck.finish(), 0);
}

TEST_F(PipeTest, DiesOfSigpipeWhenItsReaderGoesAway) {
  Conversation numcheck = Conversation::over_pipes();
  ASSERT_EQ(numcheck.receive(kOpening.size()), kOpening);
  numcheck.close_output();
  numcheck.send("7\n");
  EXPECT_EQ(numcheck.finish(), 128 + SIGPIPE);
}

TEST_F(PipeTest, ReportsALostReaderWhenSigpipeIsIgnored) {
  std::FILE* err = test::file_holding({});
  Conversation numcheck = Conversation::over_pipes([err] {
    std::signal(SIGPIPE, SIG_IGN);
    dup2(fileno(err), 2);
  });
  ASSERT_EQ(numcheck.receive(kOpening.size()), kOpening);
  numcheck.close_output();
  numcheck.send("7\n");
  EXPECT_EQ(numcheck.finish(), 1);
  EXPECT_EQ(test::contents(err), "numcheck: write error: Broken pipe\n");
  std::fclose(err);
}

// The line-by-line contract, seen from the system's side: one write a line.
TEST(WriteCallTest, WritesEachLineInOneCall) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed";
  }
  std::FILE* trace = test::file_holding({});
  // Leak checking, in a sanitized build, cannot run under ptrace.
  const std::string command =
      "printf '1\\n5\\n0\\n' | ASAN_OPTIONS=detect_leaks=0 strace -qq -e "
      "trace=write -e signal=none -o "
      "/dev/fd/" +
      std::to_string(fileno(trace)) + " " + test::numcheck_path() +
      " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // strace pads its lines to line up the results.
  const std::string calls =
      std::regex_replace(test::contents(trace), std::regex(" +="), " =");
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
