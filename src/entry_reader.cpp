// The entry reader's general read, which fills the buffer again wherever a
// scan meets its end, and its calls on the system: filling the buffer, and
// handing back what it read ahead.

#include "entry_reader.h"

#include <algorithm>
#include <cerrno>

#include "safe_io.h"

namespace numcheck {

EntryReader::EntryReader(SystemIo& io, int fd, std::span<char> buffer) noexcept
    : io_(io),
      fd_(fd),
      buffer_(buffer),
      next_(buffer.data()),
      end_(buffer.data()) {
  if (buffer.size() < 2) {
    // No room for a byte and the stop mark after it.
    state_ = kBad;
    error_ = EINVAL;
  } else {
    *end_ = kStop;
  }
}

// Each scan goes through the bytes in the buffer in a tight loop that the
// stop mark ends, on a copy of next_ that the compiler can keep in a
// register: only at the buffer's end is there more to do.

template <typename Takes>
bool EntryReader::skip(Takes takes) noexcept {
  bool took = false;
  do {
    char* next = next_;
    while (takes(static_cast<unsigned char>(*next))) {
      ++next;
    }
    took = took || next != next_;
    next_ = next;
  } while (next_ == end_ && refill());
  return took;
}

std::size_t EntryReader::take_digits(std::uint64_t& magnitude) noexcept {
  std::size_t taken = 0;
  do {
    char* const next = add_digits(next_, magnitude);
    taken = std::min(taken + static_cast<std::size_t>(next - next_),
                     kDigitsThatFit + 1);
    next_ = next;
  } while (next_ == end_ && refill());
  return taken;
}

bool EntryReader::read_through_refills(std::int64_t& entry) noexcept {
  // Each byte is looked at before it is taken: the one that ends the entry
  // stays in the buffer for the next read.
  skip(is_space);
  const int first = peek();
  if (first == EOF) {
    state_ |= kFail;
    return false;
  }
  const bool negative = first == '-';
  if (first == '-' || first == '+') {
    ++next_;
  }
  // Leading zeros change neither the value nor how many digits are left
  // before the limit, but they are digits: the entry is a number.
  const bool any_zero = skip(is_zero);
  // The digits are summed unchecked and the range is tested once, at the
  // end: past nineteen digits the sum may wrap, but then it is out of range
  // whatever it holds.
  std::uint64_t magnitude = 0;
  const std::size_t digits = take_digits(magnitude);

  // The entry may have gone on past the failed read: it is no entry at all.
  // Only a scan that ran to the buffer's end read, so only one can have
  // failed.
  if (next_ == end_ && (state_ & kBad) != 0) {
    state_ |= kFail;
    return false;
  }
  // Each sign has its own limit, so the most negative value is an ordinary
  // magnitude and needs no special case.
  const std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  if (digits > kDigitsThatFit || magnitude > limit) {
    magnitude = limit;
    state_ |= kFail;
  } else if (digits == 0 && !any_zero) {
    state_ |= kFail;
  }
  entry = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

bool EntryReader::refill() noexcept {
  // On a terminal, a read after the end would wait for a second end.
  if ((state_ & (kEof | kBad)) != 0) {
    return false;
  }
  next_ = buffer_.data();
  end_ = next_;
  *end_ = kStop;
  // All but the room for the stop mark, which the constructor saw to. Not
  // first(), whose check, with the C++ library's assertions on, calls into
  // the C++ runtime: the program loads the C library alone.
  const IoResult result =
      safe_read(io_, fd_, {buffer_.data(), buffer_.size() - 1});
  if (result.error != 0) {
    error_ = result.error;
    state_ |= kBad;
    return false;
  }
  if (result.count == 0) {
    state_ |= kEof;
    return false;
  }
  end_ += result.count;
  *end_ = kStop;
  return true;
}

void EntryReader::give_back() noexcept {
  if (end_ != next_) {
    io_.unread(fd_, static_cast<std::size_t>(end_ - next_));
    next_ = end_;
  }
}

}  // namespace numcheck
