// The entry reader: bytes from a descriptor to whole-number entries and a
// sticky input state. read() and its common case are here, inline, below
// the class.

#ifndef NUMCHECK_ENTRY_READER_H
#define NUMCHECK_ENTRY_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>

#include "always_inline.h"
#include "system_io.h"

namespace numcheck {

// Flags of the input state. A read only ever adds flags; nothing clears them.
enum InputFlag : unsigned {
  kFail = 1U << 0,  // a read yielded no valid entry, or was refused
  kEof = 1U << 1,   // a read met the end of the input
  kBad = 1U << 2,   // the input could not be read
};

// Reads whole-number entries, one per call, from a descriptor, through a
// buffer that the caller owns and that outlives the reader. A system read
// fills all of the buffer but its last byte, which is kept for a stop mark,
// so the buffer needs at least two bytes: with fewer, the reader starts with
// kBad set and error() EINVAL, and refuses every read.
class EntryReader {
 public:
  EntryReader(SystemIo& io, int fd, std::span<char> buffer) noexcept;

  // Reads the next entry into `entry`.
  //
  // Refused if a flag is already set: it adds kFail, makes no system call and
  // returns false with `entry` untouched. Otherwise it skips white space
  // (exactly 0x09-0x0D and 0x20), takes at most one '+' or '-' and then every
  // decimal digit. The first byte it does not take stays unread, so the next
  // read starts there. Then:
  //   - digits within range: stores the value, adds no flag;
  //   - no digits after the white space (and sign): stores 0, adds kFail;
  //   - beyond the int64 range: stores the limit of the entry's sign, adds
  //     kFail;
  //   - the input ends before anything but white space: stores nothing, adds
  //     kEof | kFail.
  // Meeting the end of the input after a sign or digit adds kEof as well.
  // A read error, even inside an entry, stores nothing and adds kBad | kFail;
  // error() tells why. Once kEof or kBad is set, the descriptor is not read
  // again. The character classes are fixed: no locale changes them. While
  // the input has no byte ready, it waits.
  //
  // Returns true if it stored a value in `entry`.
  bool read(std::int64_t& entry) noexcept;

  // The flags that the reads so far have set.
  [[nodiscard]] unsigned state() const noexcept { return state_; }

  // The errno of the failure that set kBad; 0 before one.
  [[nodiscard]] int error() const noexcept { return error_; }

  // Hands the bytes read ahead of the last entry back to a seekable input,
  // so that whoever reads it next starts at the first byte not taken. Once
  // handed back, they are no longer the reader's: a second call hands back
  // nothing.
  void give_back() noexcept;

 private:
  // Ends each scan of the bytes in the buffer: no byte class takes it. Where
  // the input holds the same byte, the scan finds it before the buffer's end.
  static constexpr char kStop = '\0';

  // The read of nearly every entry: at most nineteen digits, within range,
  // ending before the buffer's end. Takes it, stores it and returns true;
  // for any other input it takes nothing and returns false.
  bool take_entry_in_buffer(std::int64_t& entry) noexcept;

  // Any other read, from the start: one that fills the buffer again, or
  // ends in a failure. Returns as read() does.
  bool read_through_refills(std::int64_t& entry) noexcept;

  // Takes bytes while `takes` takes them, and returns whether it took any.
  template <typename Takes>
  bool skip(Takes takes) noexcept;

  // Adds the digits from `next` on to `magnitude`, as the digits that
  // follow it, unchecked, up to the first byte that is not one, which the
  // stop mark is not: returns where that byte is.
  static char* add_digits(char* next, std::uint64_t& magnitude) noexcept;

  // Takes every digit ahead, and adds them to `magnitude` as the digits that
  // follow it, unchecked: past kDigitsThatFit digits the sum may wrap.
  // Returns how many it took, but no more than kDigitsThatFit + 1, so that
  // the count cannot wrap either, on any word size.
  std::size_t take_digits(std::uint64_t& magnitude) noexcept;

  // The byte that ended the last scan, not taken; EOF once the input has
  // ended or failed.
  [[nodiscard]] int peek() const noexcept {
    return next_ != end_ ? static_cast<unsigned char>(*next_) : EOF;
  }

  // Reads more into the used-up buffer; false after setting kEof or kBad,
  // and at once if either is set.
  bool refill() noexcept;

  // Fixed classes, not <cctype>'s, which follow the locale. White space is
  // a set of bits, one per byte value up to the blank, so that a byte past the
  // blank, as every byte of an entry is, takes one comparison.
  static constexpr std::uint64_t kSpaces = 1ULL << ' ' | 1ULL << '\t' |
                                           1ULL << '\n' | 1ULL << '\v' |
                                           1ULL << '\f' | 1ULL << '\r';
  static bool is_space(unsigned char c) {
    return c <= ' ' && ((kSpaces >> c) & 1U) != 0;
  }
  static bool is_zero(unsigned char c) { return c == '0'; }

  static constexpr std::uint64_t kMaxPositive =
      std::numeric_limits<std::int64_t>::max();
  static constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;
  // Any nineteen digits fit in 64 unsigned bits, since 10^19 - 1 < 2^64; one
  // more significant digit is past either limit.
  static constexpr std::size_t kDigitsThatFit =
      std::numeric_limits<std::uint64_t>::digits10;

  SystemIo& io_;
  int fd_;
  // Bytes read from the descriptor; those from next_ to end_ are not yet
  // used, and kStop follows them.
  std::span<char> buffer_;
  char* next_;
  char* end_;
  unsigned state_ = 0;
  int error_ = 0;
};

// read() and its common case are inline: the dialogue reads an entry for
// every answer, and in one function with it the scan's state stays in
// registers.

NUMCHECK_ALWAYS_INLINE char* EntryReader::add_digits(
    char* next, std::uint64_t& magnitude) noexcept {
  for (;;) {
    // A word wide: one narrower than the sum costs clang a widening per
    // digit on a 64-bit CPU.
    const std::size_t digit =
        static_cast<unsigned char>(*next) - std::size_t{'0'};
    if (digit > 9) {
      return next;
    }
    magnitude = magnitude * 10 + digit;
    ++next;
  }
}

NUMCHECK_ALWAYS_INLINE bool EntryReader::take_entry_in_buffer(
    std::int64_t& entry) noexcept {
  // Each scan ends at a byte it does not take, at the latest the stop mark.
  char* next = next_;
  while (is_space(static_cast<unsigned char>(*next))) {
    ++next;
  }
  const char sign = *next;
  const bool negative = sign == '-';
  if (negative || sign == '+') {
    ++next;
  }
  const char* const digits = next;
  std::uint64_t magnitude = 0;
  next = add_digits(next, magnitude);
  // One to nineteen digits, zeros in front counted, cannot have wrapped.
  // An entry that runs to the buffer's end may go on in the next read.
  const auto count = static_cast<std::size_t>(next - digits);
  if (next == end_ || count - 1 >= kDigitsThatFit ||
      magnitude > (negative ? kMaxNegative : kMaxPositive)) {
    return false;
  }
  next_ = next;
  // Unsigned negation, then a modular conversion: exact for every magnitude
  // up to 2^63.
  entry = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

NUMCHECK_ALWAYS_INLINE bool EntryReader::read(std::int64_t& entry) noexcept {
  if (state_ != 0) {
    state_ |= kFail;
    return false;
  }
  return take_entry_in_buffer(entry) || read_through_refills(entry);
}

}  // namespace numcheck

#endif  // NUMCHECK_ENTRY_READER_H
