#include "entry_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.h"

namespace numcheck {
namespace {

using namespace std::literals;
using test::escaped;
using test::file_holding;
using test::rest_of;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Stands in the destination before a read, to show whether it was written.
constexpr std::int64_t kUntouched = 12345;

// Bytes an input holds, as a stream, closed when the test is done.
class Input {
 public:
  explicit Input(std::string_view bytes) : file_(file_holding(bytes)) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() { std::fclose(file_); }
  [[nodiscard]] std::FILE* get() const { return file_; }
  [[nodiscard]] std::string unread() const { return rest_of(file_); }

 private:
  std::FILE* file_;
};

struct ReadCase {
  std::string_view input;
  bool stored;
  std::int64_t value;  // what the destination holds after the read
  unsigned flags;
  std::string_view unread;
};

const ReadCase kReadCases[] = {
    // Signs, zeros, and where the entry ends.
    {"\t\t42\n", true, 42, 0, "\n"},
    {"+17\n", true, 17, 0, "\n"},
    {"-17\n", true, -17, 0, "\n"},
    {"007\n", true, 7, 0, "\n"},
    {"-0\n", true, 0, 0, "\n"},
    {"0x1F\n", true, 0, 0, "x1F\n"},
    {"1,000\n", true, 1, 0, ",000\n"},
    {"5.5\n", true, 5, 0, ".5\n"},
    {"12abc\n", true, 12, 0, "abc\n"},
    {"0000000000000000000000000042\n", true, 42, 0, "\n"},
    {"00000000000000009223372036854775807 ", true, kMax, 0, " "},

    // No digits: 0 and the fail flag, the offending byte left for later.
    {"abc\n", true, 0, kFail, "abc\n"},
    {"- 5\n", true, 0, kFail, " 5\n"},
    {"+-5\n", true, 0, kFail, "-5\n"},
    {"-\n5\n", true, 0, kFail, "\n5\n"},

    // Only these six bytes are white space; the others are not skipped.
    {"\t\n\v\f\r 7\n", true, 7, 0, "\n"},
    {"\0"
     "5\n"sv,
     true, 0, kFail,
     "\0"
     "5\n"sv},
    {"\x08"
     "5",
     true, 0, kFail,
     "\x08"
     "5"},
    {"\x0E"
     "5",
     true, 0, kFail,
     "\x0E"
     "5"},
    {"\x1C"
     "5",
     true, 0, kFail,
     "\x1C"
     "5"},
    {"\x7F"
     "5",
     true, 0, kFail,
     "\x7F"
     "5"},
    {"\x85"
     "5",
     true, 0, kFail,
     "\x85"
     "5"},
    {"\xA0"
     "5",
     true, 0, kFail,
     "\xA0"
     "5"},
    {"\xFF"
     "5",
     true, 0, kFail,
     "\xFF"
     "5"},

    // At and past the limits of the type. Overflow clamps to the limit of the
    // entry's own sign; the digits past it are still consumed. Past 2^64 a
    // wrapping magnitude would look small again.
    {"9223372036854775807\n", true, kMax, 0, "\n"},
    {"9223372036854775808\n", true, kMax, kFail, "\n"},
    {"-9223372036854775808\n", true, kMin, 0, "\n"},
    {"-9223372036854775809\n", true, kMin, kFail, "\n"},
    {"9300000000000000000\n", true, kMax, kFail, "\n"},
    {"18446744073709551616\n", true, kMax, kFail, "\n"},
    {"18446744073709551621x", true, kMax, kFail, "x"},
    {"-18446744073709551616\n", true, kMin, kFail, "\n"},
    {"999999999999999999999999999999\n", true, kMax, kFail, "\n"},
    {"-999999999999999999999999999999\n", true, kMin, kFail, "\n"},

    // The end of the input in each position.
    {"", false, kUntouched, kEof | kFail, ""},
    {"\n", false, kUntouched, kEof | kFail, ""},
    {" \t\r\n", false, kUntouched, kEof | kFail, ""},
    {"42", true, 42, kEof, ""},
    {"-", true, 0, kFail | kEof, ""},
    {"+", true, 0, kFail | kEof, ""},
    {"  -42", true, -42, kEof, ""},
    {"99999999999999999999", true, kMax, kFail | kEof, ""},
    {"-9223372036854775808", true, kMin, kEof, ""},
};

TEST(EntryReaderTest, ReadsOneEntry) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(testing::Message() << "input: \"" << escaped(c.input) << '"');
    Input input(c.input);
    EntryReader reader(input.get(), nullptr);
    std::int64_t entry = kUntouched;
    EXPECT_EQ(reader.read(entry), c.stored);
    EXPECT_EQ(entry, c.value);
    EXPECT_EQ(reader.state(), c.flags);
    EXPECT_EQ(input.unread(), c.unread);
  }
}

struct SequenceCase {
  std::string_view input;
  std::vector<std::int64_t> entries;  // every value stored, until a read fails
};

const SequenceCase kSequenceCases[] = {
    {"3 5 0\n", {3, 5, 0}},
    {"7\r\n8\r\n", {7, 8}},
    {"\n\n6\n", {6}},
    {"1 2", {1, 2}},
    // Once a flag is set, no further entry comes, though one is there.
    {"12abc 5\n", {12, 0}},
    {"1 abc 2\n", {1, 0}},
    {"1 99999999999999999999 2\n", {1, kMax}},
    {"1 + 2\n", {1, 0}},
};

TEST(EntryReaderTest, ReadsEntriesInTurnUntilAFlagIsSet) {
  for (const SequenceCase& c : kSequenceCases) {
    SCOPED_TRACE(testing::Message() << "input: \"" << escaped(c.input) << '"');
    Input input(c.input);
    EntryReader reader(input.get(), nullptr);
    std::vector<std::int64_t> entries;
    for (std::int64_t entry = 0; reader.read(entry);) {
      entries.push_back(entry);
    }
    EXPECT_EQ(entries, c.entries);
  }
}

// Output written to a memory stream, where it shows only once flushed.
class TiedOutput {
 public:
  TiedOutput() : file_(open_memstream(&text_, &size_)) {}
  TiedOutput(const TiedOutput&) = delete;
  TiedOutput& operator=(const TiedOutput&) = delete;
  ~TiedOutput() {
    std::fclose(file_);
    std::free(text_);  // the stream allocated it
  }
  [[nodiscard]] std::FILE* get() const { return file_; }
  [[nodiscard]] std::size_t flushed() const { return size_; }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(EntryReaderTest, FlushesTheTiedStreamBeforeAClearRead) {
  Input input("7\n");
  TiedOutput prompt;
  EntryReader reader(input.get(), prompt.get());
  std::fputs("prompt\n", prompt.get());
  ASSERT_EQ(prompt.flushed(), 0U);

  std::int64_t entry = 0;
  EXPECT_TRUE(reader.read(entry));
  EXPECT_EQ(prompt.flushed(), 7U);
}

TEST(EntryReaderTest, RefusesEveryReadOnceAFlagIsSet) {
  Input input("abc 5\n");
  TiedOutput prompt;
  EntryReader reader(input.get(), prompt.get());
  std::int64_t entry = kUntouched;
  ASSERT_TRUE(reader.read(entry));
  ASSERT_EQ(reader.state(), kFail);

  std::fputs("prompt\n", prompt.get());
  entry = kUntouched;
  EXPECT_FALSE(reader.read(entry));
  EXPECT_EQ(entry, kUntouched);
  EXPECT_EQ(reader.state(), kFail);
  EXPECT_EQ(prompt.flushed(), 0U) << "a refused read flushed the output";
  EXPECT_EQ(input.unread(), "abc 5\n");
}

TEST(EntryReaderTest, KeepsTheEndOfInputFlagAndAddsFail) {
  Input input("42");
  EntryReader reader(input.get(), nullptr);
  std::int64_t entry = 0;
  ASSERT_TRUE(reader.read(entry));
  ASSERT_EQ(reader.state(), kEof);
  EXPECT_FALSE(reader.read(entry));
  EXPECT_EQ(entry, 42);
  EXPECT_EQ(reader.state(), kEof | kFail);
}

TEST(EntryReaderTest, ReportsAReadErrorAndStoresNothing) {
  std::FILE* directory = std::fopen("/", "r");
  ASSERT_NE(directory, nullptr);
  EntryReader reader(directory, nullptr);
  std::int64_t entry = kUntouched;
  EXPECT_FALSE(reader.read(entry));
  EXPECT_EQ(entry, kUntouched);
  EXPECT_EQ(reader.state(), kBad | kFail);
  EXPECT_EQ(reader.error(), EISDIR);
  EXPECT_FALSE(reader.read(entry));
  EXPECT_EQ(reader.error(), EISDIR);
  std::fclose(directory);
}

}  // namespace
}  // namespace numcheck
