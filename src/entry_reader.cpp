#include "entry_reader.h"

#include <cerrno>
#include <limits>

namespace numcheck {
namespace {

// Fixed classes, not <cctype>: those follow the locale.
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kMaxNegative = kMaxPositive + 1;

}  // namespace

int EntryReader::next() noexcept {
  // The program has one thread, so the stream needs no lock, and the unlocked
  // form is inlined: a large share of the time on long entries.
  const int c = getc_unlocked(in_);
  if (c == EOF) {
    if (std::ferror(in_) != 0) {
      error_ = errno;
      state_ |= kBad;
    } else {
      state_ |= kEof;
    }
  }
  return c;
}

bool EntryReader::read(std::int64_t& entry) noexcept {
  if (state_ != 0) {
    state_ |= kFail;
    return false;
  }
  if (tied_ != nullptr) {
    // A failure here is the writer's to see, at its own flush of the stream.
    (void)std::fflush(tied_);
  }

  int c = next();
  while (is_space(c)) {
    c = next();
  }
  if (c == EOF) {
    state_ |= kFail;
    return false;
  }

  const bool negative = c == '-';
  if (c == '-' || c == '+') {
    c = next();
  }

  // Each sign has its own limit, so the most negative value is an ordinary
  // magnitude and needs no special case.
  const std::uint64_t limit = negative ? kMaxNegative : kMaxPositive;
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  bool out_of_range = false;
  for (; is_digit(c); c = next()) {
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

  // The byte that ended the entry belongs to the next read. One byte of
  // push-back always succeeds.
  if (c != EOF) {
    (void)std::ungetc(c, in_);
  }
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

}  // namespace numcheck
