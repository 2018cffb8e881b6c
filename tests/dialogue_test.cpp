// The dialogue against a scripted system: every way a system call can fail,
// stall or come up short, at every line.

#include "dialogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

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
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
// What the dialogue writes for kInput, line by line, when nothing fails.
const std::string kLines[] = {"Wonder if a number is 5?\n",
                              kPrompt,
                              "5 is 5.\n",
                              kPrompt,
                              "-7 is not 5.\n",
                              kPrompt};
const std::string kAll = kOpening + answer("5 is 5.") + answer("-7 is not 5.");

// Runs the dialogue on `system` through an input buffer that starts full of
// old entries, which a reader that trusted them would answer. Each test then
// first asserts that the run ended within the system's bound on calls.
int run_on(ScriptedSystem& system) {
  InputBuffer input;
  test::fill_as_used(input);
  return run_dialogue(system, input);
}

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
  const int status = run_on(system);
  ASSERT_EQ(system.runaway(), "");
  EXPECT_EQ(status, 0);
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
      const int status = run_on(system);
      ASSERT_EQ(system.runaway(), "");
      EXPECT_EQ(status, 1);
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
  std::size_t waits;  // for a writable output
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
      const int status = run_on(system);
      ASSERT_EQ(system.runaway(), "");
      EXPECT_EQ(status, 0);
      EXPECT_EQ(system.written(kStdout), kAll);
      EXPECT_EQ(system.written(kStderr), "");
      EXPECT_EQ(system.writes(kStdout), std::size(kLines) + t.extra_writes);
      EXPECT_EQ(system.waits(),
                std::vector<Readiness>(t.waits, Readiness::kWritable));
    }
  }
}

// One run against a system with faults scripted by `script`.
struct FaultCase {
  std::string_view what;
  void (*script)(ScriptedSystem&);
  std::string out;
  std::string err;
  int status;
  std::string_view unread;  // the input handed back at the end
  std::size_t chunk = kWhole;
};

const FaultCase kFaultCases[] = {
    {"a write of nothing is a full device",
     [](ScriptedSystem& s) { s.script_write(kStdout, 1, {.most = 0}); },
     kLines[0], error_line("write error", ENOSPC), 1, kInput},
    {"the part of a line taken before a failure stays",
     [](ScriptedSystem& s) {
       s.script_write(kStdout, 2, {.most = 3});
       s.script_write(kStdout, 3, {.error = EFBIG});
     },
     kOpening + "5 i", error_line("write error", EFBIG), 1, "\n-7\n0\nrest\n"},
    {"a busy output whose wait fails",
     [](ScriptedSystem& s) {
       s.script_write(kStdout, 2, {.error = EAGAIN});
       s.script_wait(0, ENOMEM);
     },
     kOpening, error_line("write error", ENOMEM), 1, "\n-7\n0\nrest\n"},
    {"a write that says it took more than it was given",
     [](ScriptedSystem& s) { s.script_write(kStdout, 2, {.overstated = 1}); },
     kOpening + "5 is 5.\n", error_line("write error", EIO), 1,
     "\n-7\n0\nrest\n"},
    // After a short write, the rest of the line is all that can be taken.
    {"a later write that says it took more than was left",
     [](ScriptedSystem& s) {
       s.script_write(kStdout, 2, {.most = 3});
       s.script_write(kStdout, 3, {.overstated = 2});
     },
     kOpening + "5 is 5.\n", error_line("write error", EIO), 1,
     "\n-7\n0\nrest\n"},
    {"a failed close of the output",
     [](ScriptedSystem& s) { s.script_close(EIO); }, kAll,
     error_line("write error", EIO), 1, "\nrest\n"},
    {"a report that cannot be written",
     [](ScriptedSystem& s) {
       s.script_write(kStdout, 0, {.error = ENOSPC});
       s.script_write(kStderr, 0, {.error = ENOSPC});
     },
     "", "", 1, kInput},

    {"a read error at the first read",
     [](ScriptedSystem& s) { s.script_read(0, {.error = EIO}); }, kOpening,
     error_line("read error", EIO), 1, kInput},
    // The digits before the error are no entry: 5 must not be answered.
    {"a read error inside an entry",
     [](ScriptedSystem& s) { s.script_read(1, {.error = EIO}); }, kOpening,
     error_line("read error", EIO), 1, "\n-7\n0\nrest\n", 1},
    {"a read error after an answered entry",
     [](ScriptedSystem& s) { s.script_read(1, {.error = EIO}); },
     kOpening + answer("5 is 5."), error_line("read error", EIO), 1,
     "-7\n0\nrest\n", 2},
    {"a busy input whose wait fails",
     [](ScriptedSystem& s) {
       s.script_read(1, {.error = EAGAIN});
       s.script_wait(0, ENOMEM);
     },
     kOpening + answer("5 is 5."), error_line("read error", ENOMEM), 1,
     "-7\n0\nrest\n", 2},
    {"an interrupted read",
     [](ScriptedSystem& s) { s.script_read(1, {.error = EINTR}); }, kAll, "", 0,
     "\nrest\n", 2},
    {"a busy input",
     [](ScriptedSystem& s) { s.script_read(1, {.error = EAGAIN}); }, kAll, "",
     0, "\nrest\n", 2},
};

TEST(DialogueTest, EndsAsEachFaultRequires) {
  for (const FaultCase& c : kFaultCases) {
    SCOPED_TRACE(c.what);
    ScriptedSystem system(kInput, c.chunk);
    c.script(system);
    const int status = run_on(system);
    ASSERT_EQ(system.runaway(), "");
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(system.written(kStdout), c.out);
    EXPECT_EQ(system.written(kStderr), c.err);
    EXPECT_EQ(system.unconsumed(), c.unread) << "input handed back";
  }
}

TEST(DialogueTest, WritesNumbersOfEveryLength) {
  std::string input;
  std::string expected = kOpening;
  // Each length, from one digit to the limits, with zeros at either end, of
  // either sign. The most negative value fills the room for the number to
  // its first byte, which the sanitizers watch.
  std::vector<std::int64_t> entries = {
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max()};
  for (std::uint64_t power = 1; power <= 1'000'000'000'000'000'000;
       power *= 10) {
    for (const std::uint64_t magnitude :
         {power, power + 1, 9 * power + 1, 2 * power - 1}) {
      entries.push_back(static_cast<std::int64_t>(magnitude));
      entries.push_back(-static_cast<std::int64_t>(magnitude));
      entries.push_back(-static_cast<std::int64_t>(magnitude + 8));
    }
  }
  for (const std::int64_t entry : entries) {
    input += std::to_string(entry) + " ";
    expected +=
        answer(std::to_string(entry) + (entry == 5 ? " is 5." : " is not 5."));
  }
  input += "0\n";
  ScriptedSystem system(input);
  const int status = run_on(system);
  ASSERT_EQ(system.runaway(), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(system.written(kStdout), expected);
  // All of it came in one read: the input is read in blocks.
  EXPECT_EQ(system.reads(), 1U);
}

TEST(DialogueTest, WaitsForEachDescriptorToBeReadyForItsOwnCall) {
  ScriptedSystem system(kInput, 2);
  system.script_write(kStdout, 3, {.error = EWOULDBLOCK});  // after "5 is 5."
  system.script_read(1, {.error = EAGAIN});                 // then for "-7"
  const int status = run_on(system);
  ASSERT_EQ(system.runaway(), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(system.written(kStdout), kAll);
  EXPECT_EQ(system.waits(),
            (std::vector{Readiness::kWritable, Readiness::kReadable}));
}

}  // namespace
}  // namespace numcheck
