// Unbounded and very large input: numcheck must stop at once when its output
// fails partway, and must get through huge inputs whole.

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/conversation.h"
#include "support/deadline.h"
#include "support/files.h"
#include "support/lines.h"
#include "support/run.h"

namespace numcheck {
namespace {

using test::answer;
using test::Conversation;
using test::kOpening;
using test::program_error_line;

// Feeds `yes 7` to the child's input until the child stops reading.
class Feeder {
 public:
  explicit Feeder(int fd)
      : thread_([fd] {
          std::string block;
          while (block.size() < 65536) {
            block += "7\n";
          }
          while (write(fd, block.data(), block.size()) > 0) {
          }
        }) {}
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;
  ~Feeder() { thread_.join(); }

 private:
  std::thread thread_;
};

class EndlessInputTest : public testing::Test {
 protected:
  // The feeder's writes must fail once the child is gone, not kill the test.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { std::fclose(err_); }

  // numcheck on endless input; `setup` arranges the rest in the child.
  Conversation start(const std::function<void()>& setup) {
    std::FILE* err = err_;
    return Conversation::over_pipes([err, &setup] {
      dup2(fileno(err), 2);
      setup();
    });
  }
  [[nodiscard]] std::string err() const { return test::contents(err_); }

 private:
  std::FILE* err_ = test::file_holding({});
};

// A file that takes some lines and then no more: a size limit, with SIGXFSZ
// ignored so that the write fails instead of ending numcheck. The part of the
// line that the limit cut stays.
TEST_F(EndlessInputTest, StopsAtOnceWhenItsFileIsFull) {
  constexpr std::size_t kLimit = 1000;
  std::FILE* out = test::file_holding({});
  Conversation numcheck = start([out] {
    dup2(fileno(out), 1);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  const Feeder feeder(numcheck.input_fd());
  EXPECT_EQ(numcheck.finish(), 1);
  EXPECT_EQ(err(), program_error_line("write error", EFBIG));
  std::string lines = kOpening;
  while (lines.size() < kLimit) {
    lines += answer("7 is not 5.");
  }
  EXPECT_EQ(test::contents(out), lines.substr(0, kLimit));
  std::fclose(out);
}

TEST_F(EndlessInputTest, StopsAtOnceWhenItsReaderGoesAway) {
  Conversation numcheck = start([] { std::signal(SIGPIPE, SIG_IGN); });
  const Feeder feeder(numcheck.input_fd());
  const std::string some = kOpening + answer("7 is not 5.");
  EXPECT_EQ(numcheck.receive(some), some);
  numcheck.close_output();
  EXPECT_EQ(numcheck.finish(), 1);
  EXPECT_EQ(err(), program_error_line("write error", EPIPE));
}

// Bulk input takes seconds to go through, several times as long under the
// sanitizers, under an emulator or on a loaded machine: three times the
// patience leaves room.
const test::milliseconds kBulkPatience = 3 * test::patience();
// Four GiB in one entry take tens of seconds under an emulator on a loaded
// machine: 150 s leaves room.
constexpr test::milliseconds kHugePatience{150'000};

TEST(LargeInputTest, AnswersAHugeEntryWithTheLimit) {
  test::extend_deadline(kBulkPatience + test::patience());
  const std::string digits(64 << 20, '9');
  const test::Run run = test::run_numcheck(
      digits + "\n0\n", test::Redirect::kNone, {}, kBulkPatience);
  EXPECT_EQ(run.out, kOpening + answer("9223372036854775807 is not 5."));
  EXPECT_EQ(run.status, 0);
}

// One entry of 2^32 + 1 digits, 10^(2^32) + 5: a count of its digits in 32
// bits would wrap to one, and its unchecked sum, 5 modulo 2^64, would pass as
// the value.
TEST(LargeInputTest, AnswersAnEntryOfMoreDigitsThanA32BitCountHolds) {
  // Its own waits: the answer, then numcheck's end.
  test::extend_deadline(kHugePatience + 2 * test::patience());
  std::signal(SIGPIPE, SIG_IGN);  // the feeder's writes fail if numcheck ends
  std::optional<Conversation> numcheck(Conversation::over_pipes());
  std::thread feeder([fd = numcheck->input_fd()] {
    const std::string zeros(std::size_t{1} << 16, '0');
    std::uint64_t left = (std::uint64_t{1} << 32) - 1;
    bool fed = write(fd, "1", 1) == 1;
    while (fed && left > 0) {
      const auto size =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      const ssize_t n = write(fd, zeros.data(), size);
      fed = n > 0;
      left -= fed ? static_cast<std::uint64_t>(n) : 0;
    }
    (void)!write(fd, "5\n0\n", 4);
  });
  const std::string expected =
      kOpening + answer("9223372036854775807 is not 5.");
  const std::string got = numcheck->receive(expected, kHugePatience);
  const int status = got == expected ? numcheck->finish() : -1;
  numcheck.reset();  // ends numcheck if it still runs, and with it the feeder
  feeder.join();
  EXPECT_EQ(got, expected);
  EXPECT_EQ(status, 0);
}

TEST(LargeInputTest, AnswersAMillionEntries) {
  test::extend_deadline(kBulkPatience + test::patience());
  // Appended in place: under the sanitizers, a string made for each line
  // would cost more than numcheck's own run.
  std::string input;
  std::string expected = kOpening;
  for (int i = 1; i <= 1'000'000; ++i) {
    const std::string entry = std::to_string(i % 2 == 0 ? i : -i);
    input.append(entry).append(1, '\n');
    expected.append(entry).append(" is not 5.\n").append(test::kPrompt);
  }
  input.append("0\n");
  const test::Run run =
      test::run_numcheck(input, test::Redirect::kNone, {}, kBulkPatience);
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected) << "the output differs in its bytes";
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace numcheck
