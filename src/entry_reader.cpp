// The entry reader's calls on the system: filling its buffer, and handing
// back what it read ahead.

#include "entry_reader.h"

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

bool EntryReader::refill() noexcept {
  // On a terminal, a read after the end would wait for a second end.
  if ((state_ & (kEof | kBad)) != 0) {
    return false;
  }
  next_ = buffer_.data();
  end_ = next_;
  *end_ = kStop;
  const IoResult result =
      safe_read(io_, fd_, buffer_.first(buffer_.size() - 1));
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
