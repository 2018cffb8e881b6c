#include "entry_reader.h"

#include <cstdio>
#include <limits>

#include "safe_io.h"

namespace numcheck {
namespace {

// Fixed classes, not <cctype>: those follow the locale.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;

}  // namespace

int EntryReader::peek() noexcept {
  if (next_ == end_) {
    const IoResult result = safe_read(io_, fd_, buffer_);
    if (result.error != 0) {
      error_ = result.error;
      state_ |= kBad;
      return EOF;
    }
    if (result.count == 0) {
      state_ |= kEof;
      return EOF;
    }
    next_ = 0;
    end_ = result.count;
  }
  return static_cast<unsigned char>(buffer_[next_]);
}

bool EntryReader::read(std::int64_t& entry) noexcept {
  if (state_ != 0) {
    state_ |= kFail;
    return false;
  }

  // Each byte is looked at before it is taken: the one that ends the entry
  // stays in the buffer for the next read.
  int c = peek();
  while (is_space(c)) {
    ++next_;
    c = peek();
  }
  if (c == EOF) {
    state_ |= kFail;
    return false;
  }

  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    ++next_;
    c = peek();
  }

  // Each sign has its own limit, so the most negative value is an ordinary
  // magnitude and needs no special case.
  const std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  bool out_of_range = false;
  for (; is_digit(c); ++next_, c = peek()) {
    any_digit = true;
    if (out_of_range) {
      continue;  // the rest of the digits still belong to this entry
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the step, so the magnitude never wraps.
    if (magnitude > limit / 10 || magnitude * 10 > limit - digit) {
      out_of_range = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }

  // The entry may have gone on past the failed read: it is no entry at all.
  if ((state_ & kBad) != 0) {
    state_ |= kFail;
    return false;
  }
  if (!any_digit || out_of_range) {
    state_ |= kFail;
  }
  if (out_of_range) {
    magnitude = limit;
  }
  // Unsigned negation, then a modular conversion: exact for every magnitude
  // up to 2^63.
  entry = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

void EntryReader::give_back() noexcept {
  if (end_ > next_) {
    io_.unread(fd_, end_ - next_);
    next_ = end_;
  }
}

}  // namespace numcheck
