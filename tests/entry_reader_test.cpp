#include "entry_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "support/scripted_system.h"

namespace numcheck {
namespace {

using namespace std::literals;
using test::escaped;
using test::Fault;
using test::ScriptedSystem;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
// Stands in the destination before a read, to show whether it was written.
constexpr std::int64_t kUntouched = 12345;

// How the input reaches the reader: whole, a byte a read, and through a
// buffer of two bytes, so that every entry also meets the end of the reader's
// buffer at every byte.
struct Feed {
  std::size_t chunk;   // the most that one read hands over
  std::size_t buffer;  // the size of the reader's buffer
};
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
constexpr Feed kFeeds[] = {{kWhole, 1 << 16}, {1, 1 << 16}, {kWhole, 2}};

std::ostream& operator<<(std::ostream& out, const Feed& feed) {
  if (feed.chunk == kWhole) {
    out << "whole reads";
  } else {
    out << "reads of at most " << feed.chunk;
  }
  return out << " into a buffer of " << feed.buffer;
}

// Ends the reader's buffer in a test, where the reader must leave it alone.
constexpr char kGuard = '#';

// A buffer of `size` bytes full of old entries, and a guard byte after it.
std::vector<char> used_buffer(std::size_t size) {
  std::vector<char> buffer(size + 1, kGuard);
  test::fill_as_used(std::span(buffer).first(size));
  return buffer;
}

// A reader of `input` on a scripted system, through a used buffer.
struct Reading {
  explicit Reading(std::string_view input, Feed feed = kFeeds[0])
      : system(input, feed.chunk), buffer(used_buffer(feed.buffer)) {}
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() {
    EXPECT_EQ(buffer.back(), kGuard) << "the reader wrote past its buffer";
    EXPECT_EQ(system.runaway(), "");
  }
  ScriptedSystem system;
  std::vector<char> buffer;
  EntryReader reader{system, kStdin,
                     std::span(buffer).first(buffer.size() - 1)};
};

// The reader's state is a set of flags: each must be a bit of its own.
static_assert((kFail & kEof) == 0 && (kFail & kBad) == 0 && (kEof & kBad) == 0);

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
    {"-1\n", true, -1, 0, "\n"},
    {"007\n", true, 7, 0, "\n"},
    {"-0\n", true, 0, 0, "\n"},
    {"0x1F\n", true, 0, 0, "x1F\n"},
    {"1,000\n", true, 1, 0, ",000\n"},
    {"5.5\n", true, 5, 0, ".5\n"},
    {"12abc\n", true, 12, 0, "abc\n"},
    {"12-5", true, 12, 0, "-5"},
    {"0000000000000000000000000042\n", true, 42, 0, "\n"},
    {"00000000000000009223372036854775807 ", true, kMax, 0, " "},
    // The bytes on either side of the digits are not digits.
    {"9/", true, 9, 0, "/"},
    {"9:", true, 9, 0, ":"},

    // No digits: 0 and the fail flag, the offending byte left for later.
    {"abc\n", true, 0, kFail, "abc\n"},
    {"/5\n", true, 0, kFail, "/5\n"},
    {":5\n", true, 0, kFail, ":5\n"},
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
  // Each case is read first, when the reader must fill its buffer, and after
  // the entry 1, when a whole read has brought the case's bytes already: the
  // reader takes an entry there that ends before the buffer's end in a way
  // of its own.
  for (const std::string_view before : {""sv, "1 "sv}) {
    for (const Feed& feed : kFeeds) {
      for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(testing::Message() << "input: \"" << escaped(before)
                                        << escaped(c.input) << "\", " << feed);
        const std::string input = std::string(before) + std::string(c.input);
        Reading reading(input, feed);
        std::int64_t entry = kUntouched;
        if (!before.empty()) {
          ASSERT_TRUE(reading.reader.read(entry));
          ASSERT_EQ(entry, 1);
          ASSERT_EQ(reading.reader.state(), 0U);
          entry = kUntouched;
        }
        EXPECT_EQ(reading.reader.read(entry), c.stored);
        EXPECT_EQ(entry, c.value);
        EXPECT_EQ(reading.reader.state(), c.flags);
        reading.reader.give_back();
        EXPECT_EQ(reading.system.unconsumed(), c.unread);
      }
    }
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
    // An entry ends at the first byte that is not a digit, which may begin
    // the next one.
    {"12-5 0", {12, -5, 0}},
    {"5+5+5", {5, 5, 5}},
    // Once a flag is set, no further entry comes, though one is there.
    {"12abc 5\n", {12, 0}},
    {"1 abc 2\n", {1, 0}},
    {"1 99999999999999999999 2\n", {1, kMax}},
    {"1 + 2\n", {1, 0}},
};

TEST(EntryReaderTest, ReadsEntriesInTurnUntilAFlagIsSet) {
  for (const Feed& feed : kFeeds) {
    for (const SequenceCase& c : kSequenceCases) {
      SCOPED_TRACE(testing::Message()
                   << "input: \"" << escaped(c.input) << "\", " << feed);
      Reading reading(c.input, feed);
      std::vector<std::int64_t> entries;
      for (std::int64_t entry = 0; reading.reader.read(entry);) {
        entries.push_back(entry);
      }
      EXPECT_EQ(entries, c.entries);
    }
  }
}

TEST(EntryReaderTest, RefusesEveryReadOnceAFlagIsSet) {
  // A flag from each way of setting one: no digits, the end, a read error.
  struct Refusal {
    std::string_view input;
    int error;  // of the first read
    unsigned flags;
  };
  for (const Refusal& c : {Refusal{"abc 5\n", 0, kFail}, Refusal{"42", 0, kEof},
                           Refusal{"5\n", EIO, kBad | kFail}}) {
    SCOPED_TRACE(testing::Message() << "input: \"" << escaped(c.input) << '"');
    Reading reading(c.input, {2, 1 << 16});
    ScriptedSystem& system = reading.system;
    EntryReader& reader = reading.reader;
    system.script_read(0, {.error = c.error});
    std::int64_t entry = kUntouched;
    (void)reader.read(entry);
    ASSERT_EQ(reader.state(), c.flags);

    const std::size_t calls = system.calls();
    const std::int64_t before = entry;
    EXPECT_FALSE(reader.read(entry));
    EXPECT_EQ(entry, before);
    EXPECT_EQ(reader.state(), c.flags | kFail);
    EXPECT_EQ(system.calls(), calls) << "a refused read called the system";
  }
}

struct ReadFaultCase {
  std::string_view what;
  std::string_view input;
  std::size_t chunk;
  std::size_t call;   // the first read that comes out as `fault`
  std::size_t calls;  // how many reads in a row do
  Fault fault;
  int wait_error;  // of the wait for a busy descriptor
  bool stored;
  std::int64_t value;
  unsigned flags;
  int reported;  // what error() says
  std::size_t waits;
  std::string_view unread;  // never read from the system
};

constexpr Fault kEio{.error = EIO};
constexpr Fault kEintr{.error = EINTR};
constexpr Fault kEagain{.error = EAGAIN};
constexpr Fault kEwouldblock{.error = EWOULDBLOCK};
constexpr Fault kOverstated{.overstated = 1 << 16};

const ReadFaultCase kReadFaultCases[] = {
    // A failed read stores nothing, even if digits came before it, and the
    // reader reads no more.
    {"before an entry", "42\n", 9, 0, 1, kEio, 0, false, kUntouched,
     kBad | kFail, EIO, 0, "42\n"},
    {"in white space", "  42\n", 1, 1, 1, kEio, 0, false, kUntouched,
     kBad | kFail, EIO, 0, " 42\n"},
    {"right after a sign", "-42\n", 1, 1, 1, kEio, 0, false, kUntouched,
     kBad | kFail, EIO, 0, "42\n"},
    {"right after a zero", "042\n", 1, 1, 1, kEio, 0, false, kUntouched,
     kBad | kFail, EIO, 0, "42\n"},
    {"inside an entry", "12\n", 1, 2, 1, kEio, 0, false, kUntouched,
     kBad | kFail, EIO, 0, "\n"},
    {"after the entry's end", "12\n", 3, 1, 1, kEio, 0, true, 12, 0, 0, 0, ""},
    // Once the input has ended, it is not read again: on a terminal that
    // read would wait for a second end.
    {"after the end, a sign read", "-", 9, 2, 1, kEio, 0, true, 0, kFail | kEof,
     0, 0, ""},
    {"after the end, a zero read", "0", 9, 2, 1, kEio, 0, true, 0, kEof, 0, 0,
     ""},
    // A system that says it read more than there was room for.
    {"that overstates its count", "12\n", 9, 0, 1, kOverstated, 0, false,
     kUntouched, kBad | kFail, EIO, 0, ""},
    // Interrupted and busy reads are made again, unseen by the caller; a busy
    // descriptor is waited for until it is readable.
    {"interrupted", "12\n", 1, 1, 1, kEintr, 0, true, 12, 0, 0, 0, ""},
    {"busy", "12\n", 1, 1, 1, kEagain, 0, true, 12, 0, 0, 1, ""},
    {"busy at the start", "12\n", 9, 0, 1, kEwouldblock, 0, true, 12, 0, 0, 1,
     ""},
    {"busy twice", "7\n", 1, 0, 2, kEagain, 0, true, 7, 0, 0, 2, ""},
    {"interrupted at the end", "7", 1, 1, 1, kEintr, 0, true, 7, kEof, 0, 0,
     ""},
    {"busy at the end", "7", 1, 1, 1, kEagain, 0, true, 7, kEof, 0, 1, ""},
    // A wait that fails is a read error of its own.
    {"busy, and the wait fails", "12\n", 1, 1, 1, kEagain, ENOMEM, false,
     kUntouched, kBad | kFail, ENOMEM, 1, "2\n"},
};

TEST(EntryReaderTest, ReportsAReadErrorAndGetsPastBusyAndInterruptedReads) {
  for (const ReadFaultCase& c : kReadFaultCases) {
    SCOPED_TRACE(testing::Message() << "read " << c.what);
    Reading reading(c.input, {c.chunk, 1 << 16});
    for (std::size_t call = c.call; call < c.call + c.calls; ++call) {
      reading.system.script_read(call, c.fault);
    }
    reading.system.script_wait(0, c.wait_error);
    std::int64_t entry = kUntouched;
    EXPECT_EQ(reading.reader.read(entry), c.stored);
    EXPECT_EQ(entry, c.value);
    EXPECT_EQ(reading.reader.state(), c.flags);
    EXPECT_EQ(reading.reader.error(), c.reported);
    EXPECT_EQ(reading.system.waits(),
              std::vector<Readiness>(c.waits, Readiness::kReadable));
    EXPECT_EQ(reading.system.unconsumed(), c.unread);
  }
}

TEST(EntryReaderTest, HandsTheBytesReadAheadBackOnce) {
  Reading reading("5 7 9\n");
  std::int64_t entry = kUntouched;
  ASSERT_TRUE(reading.reader.read(entry));
  reading.reader.give_back();
  EXPECT_EQ(reading.system.unconsumed(), " 7 9\n");
  reading.reader.give_back();
  EXPECT_EQ(reading.system.unconsumed(), " 7 9\n") << "handed back twice";
}

TEST(EntryReaderTest, RefusesABufferWithNoRoomForAByteAndTheStopMark) {
  for (const std::size_t size : {0U, 1U}) {
    SCOPED_TRACE(testing::Message() << "a buffer of " << size);
    ScriptedSystem system("5\n");
    std::vector<char> buffer(size + 1, kGuard);
    EntryReader reader(system, kStdin, std::span(buffer).first(size));
    std::int64_t entry = kUntouched;
    EXPECT_FALSE(reader.read(entry));
    EXPECT_EQ(entry, kUntouched);
    EXPECT_EQ(reader.state(), kBad | kFail);
    EXPECT_EQ(reader.error(), EINVAL);
    EXPECT_EQ(system.calls(), 0U);
    EXPECT_EQ(buffer.back(), kGuard) << "the reader wrote past its buffer";
  }
}

}  // namespace
}  // namespace numcheck
