// The dialogue: the greeting, a verdict and the prompt for each entry, and
// the one report of a failure.

#include "dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "always_inline.h"
#include "entry_reader.h"
#include "platform/platform_io.h"
#include "safe_io.h"

namespace numcheck {
namespace {

constexpr std::string_view kGreetingLine = "Wonder if a number is 5?\n";
constexpr std::string_view kPromptLine =
    "Enter the number to check, or 0 to exit.\n";
constexpr std::string_view kIsTarget = " is 5.\n";
constexpr std::string_view kIsNotTarget = " is not 5.\n";

constexpr std::int64_t kTarget = 5;
constexpr std::int64_t kExitValue = 0;

// The longest number that a verdict line holds.
constexpr std::string_view kLongestNumber = "-9223372036854775808";

// "00" to "99": a number goes out two digits at a time, with half the
// divisions that one digit at a time would take.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the two digits of `n`, below 100, in front of `end`, and returns
// where they begin.
NUMCHECK_ALWAYS_INLINE char* put_two(std::uint32_t n, char* end) {
  end -= 2;
  // Not memcpy, which _FORTIFY_SOURCE=3 makes a checked call wherever it
  // cannot tell the room left in front of `end`.
  std::copy_n(kDigitPairs.data() + std::size_t{2} * n, 2, end);
  return end;
}

// Writes `magnitude` in decimal in front of `end`, without leading zeros,
// and returns where it begins.
NUMCHECK_ALWAYS_INLINE char* put_decimal(std::uint64_t magnitude, char* end) {
  // Dividing 64 bits takes twice the instructions of dividing 32: one 64-bit
  // division takes off the lowest eight digits at a time, which, like the
  // last eight or fewer (the most significant), are split in 32 bits. The
  // eight are split as four pairs in a row, with no loop left for the
  // optimiser to unroll or not.
  while (magnitude >= 100'000'000) {
    const auto eight = static_cast<std::uint32_t>(magnitude % 100'000'000);
    magnitude /= 100'000'000;
    const std::uint32_t low = eight % 10000;
    const std::uint32_t high = eight / 10000;
    end = put_two(low % 100, end);
    end = put_two(low / 100, end);
    end = put_two(high % 100, end);
    end = put_two(high / 100, end);
  }
  auto rest = static_cast<std::uint32_t>(magnitude);
  while (rest >= 100) {
    const std::uint32_t quotient = rest / 100;
    end = put_two(rest - quotient * 100, end);
    rest = quotient;
  }
  if (rest >= 10) {
    return put_two(rest, end);
  }
  *--end = static_cast<char>('0' + rest);
  return end;
}

// A verdict line: room for the longest number, then `text`, which is
// written once, since from one answer to the next only the number changes.
class VerdictLine {
 public:
  explicit VerdictLine(std::string_view text) : text_size_(text.size()) {
    std::memcpy(number_end(), text.data(), text.size());
  }

  // The line for `entry`: the entry in plain decimal, whatever the locale,
  // then the text. Inline: it is built for every answer.
  NUMCHECK_ALWAYS_INLINE std::string_view with(std::int64_t entry) {
    // In unsigned arithmetic the most negative value has a magnitude too.
    const auto bits = static_cast<std::uint64_t>(entry);
    char* first = put_decimal(entry < 0 ? 0 - bits : bits, number_end());
    if (entry < 0) {
      *--first = '-';
    }
    return {first, static_cast<std::size_t>(number_end() - first) + text_size_};
  }

 private:
  char* number_end() { return bytes_.data() + kLongestNumber.size(); }

  // Not filled in front of the text: each answer writes the number it sends.
  std::array<char, kLongestNumber.size() + kIsNotTarget.size()> bytes_;
  std::size_t text_size_;
};

// How a dialogue ended: `failure` names what went wrong, as it is reported,
// and is null on a normal end.
struct Outcome {
  const char* failure;
  int error;  // errno of the failure
};

// Talks with the user until the dialogue ends, and says how it ended.
template <typename Io>
Outcome converse(Io& io, EntryReader& reader) {
  // Each line leaves whole, so no output is ever held back while the reader
  // waits. A failed write stops the dialogue at once: the lines that would
  // follow would be lost as well, and on endless input it would never end.
  int error = 0;
  const auto say = [&](std::string_view line) {
    error = full_write(io, kStdout, line).error;
    return error == 0;
  };
  if (!say(kGreetingLine) || !say(kPromptLine)) {
    return {"write error", error};
  }
  VerdictLine is_target(kIsTarget);
  VerdictLine is_not_target(kIsNotTarget);
  std::int64_t entry;  // only looked at after a read stored a value in it
  while (reader.read(entry) && entry != kExitValue) {
    VerdictLine& verdict = entry == kTarget ? is_target : is_not_target;
    if (!say(verdict.with(entry)) || !say(kPromptLine)) {
      return {"write error", error};
    }
  }
  if ((reader.state() & kBad) != 0) {
    return {"read error", reader.error()};
  }
  return {nullptr, 0};
}

// Runs the dialogue on the standard descriptors through `io`, reports a
// failure, and returns the exit status.
template <typename Io>
int run(Io& io, InputBuffer& input) {
  EntryReader reader(io, kStdin, input);
  Outcome outcome = converse(io, reader);
  // Whatever ended the dialogue, the input it did not use belongs to
  // whoever reads next.
  reader.give_back();
  if (outcome.failure == nullptr) {
    // Closing is the last chance to learn that output was lost.
    const int error = io.close(kStdout);
    if (error == 0) {
      return 0;
    }
    outcome = {"write error", error};
  }
  std::array<char, 256> message{};
  const int size =
      std::snprintf(message.data(), message.size(), "numcheck: %s: %s\n",
                    outcome.failure, std::strerror(outcome.error));
  // If even this fails, the exit status still tells.
  (void)full_write(io, kStderr,
                   {message.data(), std::min(static_cast<std::size_t>(size),
                                             message.size() - 1)});
  return 1;
}

}  // namespace

int run_dialogue(SystemIo& io, InputBuffer& input) { return run(io, input); }

int run_dialogue(PlatformIo& io, InputBuffer& input) { return run(io, input); }

}  // namespace numcheck
