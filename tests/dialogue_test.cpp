// The dialogue against a scripted system: every way a system call can fail,
// stall or come up short, at every line.

#include "dialogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "support/lines.h"
#include "support/scripted_system.h"

namespace numcheck {
namespace {

using test::answer;
using test::error_line;
using test::Fault;
using test::kOpening;
using test::kPrompt;
using test::ScriptedSystem;

constexpr std::string_view kInput = "5\n-7\n0\nrest\n";
// What the dialogue writes for kInput, line by line, when nothing fails.
const std::string kLines[] = {"Wonder if a number is 5?\n",
                              kPrompt,
                              "5 is 5.\n",
                              kPrompt,
                              "-7 is not 5.\n",
                              kPrompt};
const std::string kAll = kOpening + answer("5 is 5.") + answer("-7 is not 5.");

// The first `count` lines of kLines.
std::string lines_before(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kLines[i];
  }
  return text;
}

TEST(DialogueTest, WritesEachLineInOneCallAndClosesItsOutput) {
  ScriptedSystem system(kInput);
  EXPECT_EQ(run_dialogue(system), 0);
  EXPECT_EQ(system.written(kStdout), kAll);
  EXPECT_EQ(system.written(kStderr), "");
  EXPECT_EQ(system.writes(kStdout), std::size(kLines));
  EXPECT_TRUE(system.closed(kStdout));
  EXPECT_EQ(system.unconsumed(), "\nrest\n") << "the input after the 0";
}

TEST(DialogueTest, StopsAtTheFirstFailedWrite) {
  for (const int error : {ENOSPC, EIO, EPIPE}) {
    for (std::size_t line = 0; line < std::size(kLines); ++line) {
      SCOPED_TRACE(testing::Message()
                   << "line " << line << " fails: " << std::strerror(error));
      ScriptedSystem system(kInput);
      system.script_write(kStdout, line, {.error = error});
      EXPECT_EQ(run_dialogue(system), 1);
      EXPECT_EQ(system.written(kStdout), lines_before(line));
      EXPECT_EQ(system.written(kStderr), error_line("write error", error));
      EXPECT_EQ(system.writes(kStdout), line + 1) << "wrote after the error";
    }
  }
}

// Faults that the dialogue must get past without a trace in its output.
struct Transient {
  std::string_view what;
  Fault fault;
  std::size_t extra_writes;
  std::size_t waits;
};

const Transient kTransients[] = {
    {"a short write", {.most = 3}, 1, 0},
    {"an interrupted write", {.error = EINTR}, 1, 0},
    {"a busy descriptor", {.error = EAGAIN}, 1, 1},
};

TEST(DialogueTest, WritesEveryLineWholeThroughShortAndBusyWrites) {
  for (const Transient& t : kTransients) {
    for (std::size_t line = 0; line < std::size(kLines); ++line) {
      SCOPED_TRACE(testing::Message() << t.what << " at line " << line);
      ScriptedSystem system(kInput);
      system.script_write(kStdout, line, t.fault);
      EXPECT_EQ(run_dialogue(system), 0);
      EXPECT_EQ(system.written(kStdout), kAll);
      EXPECT_EQ(system.written(kStderr), "");
      EXPECT_EQ(system.writes(kStdout), std::size(kLines) + t.extra_writes);
      EXPECT_EQ(system.waits(), t.waits);
    }
  }
}

TEST(DialogueTest, KeepsThePartOfALineThatTheSystemTookBeforeFailing) {
  ScriptedSystem system(kInput);
  system.script_write(kStdout, 2, {.most = 3});
  system.script_write(kStdout, 3, {.error = EFBIG});
  EXPECT_EQ(run_dialogue(system), 1);
  EXPECT_EQ(system.written(kStdout), kOpening + "5 i");
  EXPECT_EQ(system.written(kStderr), error_line("write error", EFBIG));
}

TEST(DialogueTest, TakesAWriteOfNothingAsAFullDevice) {
  ScriptedSystem system(kInput);
  system.script_write(kStdout, 1, {.most = 0});
  EXPECT_EQ(run_dialogue(system), 1);
  EXPECT_EQ(system.written(kStdout), kLines[0]);
  EXPECT_EQ(system.written(kStderr), error_line("write error", ENOSPC));
}

TEST(DialogueTest, ReportsAFailedCloseOfItsOutput) {
  ScriptedSystem system(kInput);
  system.script_close(EIO);
  EXPECT_EQ(run_dialogue(system), 1);
  EXPECT_EQ(system.written(kStdout), kAll);
  EXPECT_EQ(system.written(kStderr), error_line("write error", EIO));
}

TEST(DialogueTest, FailsEvenWhenItsReportCannotBeWritten) {
  ScriptedSystem system(kInput);
  system.script_write(kStdout, 0, {.error = ENOSPC});
  system.script_write(kStderr, 0, {.error = ENOSPC});
  EXPECT_EQ(run_dialogue(system), 1);
  EXPECT_EQ(system.written(kStderr), "");
}

struct ReadFaultCase {
  std::string_view what;
  std::string_view input;
  std::size_t chunk;
  std::size_t call;  // the read that fails
  int error;
  std::string out;
  int status;
};

const ReadFaultCase kReadFaultCases[] = {
    {"at the first read", "5\n0\n", 9, 0, EIO, kOpening, 1},
    // The digits before the error are no entry: 12 must not be answered.
    {"inside an entry", "12\n0\n", 1, 2, EIO, kOpening, 1},
    {"after an answered entry", "12\n0\n", 3, 1, EIO,
     kOpening + answer("12 is not 5."), 1},
    {"interrupted", "12\n0\n", 1, 1, EINTR, kOpening + answer("12 is not 5."),
     0},
    {"busy", "12\n0\n", 1, 1, EAGAIN, kOpening + answer("12 is not 5."), 0},
};

TEST(DialogueTest, ReportsAReadErrorAfterTheLinesBeforeIt) {
  for (const ReadFaultCase& c : kReadFaultCases) {
    SCOPED_TRACE(testing::Message() << "read error " << c.what);
    ScriptedSystem system(c.input, c.chunk);
    system.script_read(c.call, {.error = c.error});
    EXPECT_EQ(run_dialogue(system), c.status);
    EXPECT_EQ(system.written(kStdout), c.out);
    EXPECT_EQ(system.written(kStderr),
              c.status == 0 ? "" : error_line("read error", c.error));
  }
}

}  // namespace
}  // namespace numcheck
