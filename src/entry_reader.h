#ifndef NUMCHECK_ENTRY_READER_H
#define NUMCHECK_ENTRY_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>

#include "system_io.h"

namespace numcheck {

// Flags of the input state. A read only ever adds flags; nothing clears them.
enum InputFlag : unsigned {
  kFail = 1U << 0,  // a read yielded no valid entry, or was refused
  kEof = 1U << 1,   // a read met the end of the input
  kBad = 1U << 2,   // the input could not be read
};

// Reads whole-number entries, one per call, from a descriptor, through a
// buffer that the caller owns and that outlives the reader. The buffer holds
// at least two bytes: a read takes up to all but one, and the last byte of
// what was read is followed by a stop mark.
class EntryReader {
 public:
  EntryReader(SystemIo& io, int fd, std::span<char> buffer) noexcept
      : io_(io), fd_(fd), buffer_(buffer) {
    *end_ = kStop;
  }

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
  // error() tells why. The character classes are fixed: no locale changes
  // them. While the input has no byte ready, it waits.
  //
  // Returns true if it stored a value in `entry`.
  bool read(std::int64_t& entry) noexcept;

  // The flags that the reads so far have set.
  [[nodiscard]] unsigned state() const noexcept { return state_; }

  // The errno of the read error that set kBad; 0 before one.
  [[nodiscard]] int error() const noexcept { return error_; }

  // Hands the bytes read ahead of the last entry back to a seekable input,
  // so that whoever reads it next starts at the first byte not taken.
  void give_back() noexcept;

 private:
  // Ends the scan of the bytes in the buffer: no byte class takes it. Where
  // the input holds the same byte, the scan finds it before the buffer's end.
  static constexpr char kStop = '\0';

  // Takes bytes while `accepts` takes them, and returns how many it took.
  // `stop` becomes the first byte it did not take, which stays unread, or
  // EOF once the input has ended or failed.
  template <typename Accepts>
  std::size_t take_while(Accepts accepts, int& stop) noexcept;

  // Reads more into the used-up buffer; false after setting kEof or kBad.
  bool refill() noexcept;

  // A fixed class, not <cctype>'s, which follows the locale.
  static bool is_space(int c) {
    return c == ' ' || static_cast<unsigned>(c - '\t') <= '\r' - '\t';
  }

  static constexpr std::uint64_t kMaxPositive =
      std::numeric_limits<std::int64_t>::max();
  static constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;
  // Any nineteen digits fit in 64 unsigned bits, since 10^19 - 1 < 2^64; one
  // more significant digit is past either limit.
  static constexpr std::size_t kMostDigits =
      std::numeric_limits<std::uint64_t>::digits10;

  SystemIo& io_;
  int fd_;
  // Bytes read from the descriptor; those from next_ to end_ are not yet
  // used, and kStop follows them.
  std::span<char> buffer_;
  char* next_ = buffer_.data();
  char* end_ = buffer_.data();
  unsigned state_ = 0;
  int error_ = 0;
};

// Inline, like the scan below: the dialogue reads an entry for every answer,
// and in one function with it the scan's state stays in registers.
template <typename Accepts>
std::size_t EntryReader::take_while(Accepts accepts, int& stop) noexcept {
  std::size_t taken = 0;
  for (;;) {
    // The bytes in the buffer go by in this tight loop, which the stop mark
    // ends: only at the buffer's end is there more to do. It runs on a copy
    // of next_, which the compiler can keep in a register.
    char* next = next_;
    while (accepts(static_cast<unsigned char>(*next))) {
      ++next;
    }
    taken += static_cast<std::size_t>(next - next_);
    next_ = next;
    if (next_ != end_) {
      stop = static_cast<unsigned char>(*next_);
      return taken;
    }
    if (!refill()) {
      stop = EOF;
      return taken;
    }
  }
}

inline bool EntryReader::read(std::int64_t& entry) noexcept {
  if (state_ != 0) {
    state_ |= kFail;
    return false;
  }

  // Each byte is looked at before it is taken: the one that ends the entry
  // stays in the buffer for the next read.
  int c = EOF;
  take_while(is_space, c);
  if (c == EOF) {
    state_ |= kFail;
    return false;
  }
  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    ++next_;
    take_while([](int) { return false; }, c);
  }
  // Leading zeros change neither the value nor how many digits are left
  // before the limit.
  const bool any_zero = take_while([](int b) { return b == '0'; }, c) != 0;
  // The digits are summed unchecked and the range is tested once, at the
  // end: past nineteen digits the sum may wrap, but then it is out of range
  // whatever it holds.
  std::uint64_t magnitude = 0;
  const std::size_t digits = take_while(
      [&magnitude](int b) {
        const unsigned digit = static_cast<unsigned>(b) - '0';
        if (digit > 9) {
          return false;
        }
        magnitude = magnitude * 10 + digit;
        return true;
      },
      c);

  // The entry may have gone on past the failed read: it is no entry at all.
  if ((state_ & kBad) != 0) {
    state_ |= kFail;
    return false;
  }
  // Each sign has its own limit, so the most negative value is an ordinary
  // magnitude and needs no special case.
  const std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  if (digits > kMostDigits || magnitude > limit) {
    magnitude = limit;
    state_ |= kFail;
  } else if (!any_zero && digits == 0) {
    state_ |= kFail;
  }
  // Unsigned negation, then a modular conversion: exact for every magnitude
  // up to 2^63.
  entry = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

}  // namespace numcheck

#endif  // NUMCHECK_ENTRY_READER_H
