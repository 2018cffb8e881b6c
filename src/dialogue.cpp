#include "dialogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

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

// Room in front of the verdict's text for the longest number,
// "-9223372036854775808": a sign and 19 digits, which go out in whole quads
// of digits (below), so that the longest line fits whole.
constexpr std::size_t kMostDigits =
    std::numeric_limits<std::int64_t>::digits10 + 1;
constexpr std::size_t kNumberRoom = 1 + kMostDigits;
static_assert(kNumberRoom >= 4 * ((kMostDigits + 3) / 4));
using VerdictBuffer = std::array<char, kNumberRoom + kIsNotTarget.size()>;
static_assert(std::string_view("-9223372036854775808 is not 5.\n").size() <=
              sizeof(VerdictBuffer));

// Static, not on the stack: numcheck must run on the smallest stacks. Zero
// at start, so it needs no constructor and no guard.
std::array<char, std::size_t{1} << 16> input_buffer;

// "0000" to "9999": a number goes out four digits at a time, with a
// quarter of the divisions that one digit at a time would take.
constexpr std::size_t kQuads = 10'000;
constexpr auto kDigitQuads = [] {
  std::array<char, 4 * kQuads> quads{};
  for (std::size_t i = 0; i < kQuads; ++i) {
    quads[4 * i] = static_cast<char>('0' + i / 1000);
    quads[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
    quads[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
    quads[4 * i + 3] = static_cast<char>('0' + i % 10);
  }
  return quads;
}();

// How many of the four digits of each quad are leading zeros, for the first
// quad of a number.
constexpr auto kLeadingZeros = [] {
  std::array<std::uint8_t, kQuads> zeros{};
  for (std::size_t i = 0; i < kQuads; ++i) {
    zeros[i] = i < 10 ? 3 : i < 100 ? 2 : i < 1000 ? 1 : 0;
  }
  return zeros;
}();

// Writes `magnitude` in decimal in front of `end`, without leading zeros,
// and returns where it begins.
char* put_decimal(std::uint64_t magnitude, char* end) {
  for (; magnitude >= kQuads; magnitude /= kQuads) {
    end -= 4;
    const auto quad = static_cast<std::size_t>(magnitude % kQuads);
    std::memcpy(end, &kDigitQuads[4 * quad], 4);
  }
  end -= 4;
  const auto first = static_cast<std::size_t>(magnitude);
  std::memcpy(end, &kDigitQuads[4 * first], 4);
  return end + kLeadingZeros[first];
}

// The verdict line for `entry`, built in `line`: the entry in plain decimal,
// whatever the locale, then whether it is the target. The digits are written
// from the last, in front of the text. Inline: it is built for every answer.
inline std::string_view verdict_line(std::int64_t entry, VerdictBuffer& line) {
  const std::string_view text = entry == kTarget ? kIsTarget : kIsNotTarget;
  char* const number_end = line.data() + kNumberRoom;
  std::memcpy(number_end, text.data(), text.size());
  // In unsigned arithmetic the most negative value has a magnitude too.
  const auto bits = static_cast<std::uint64_t>(entry);
  char* first = put_decimal(entry < 0 ? 0 - bits : bits, number_end);
  if (entry < 0) {
    *--first = '-';
  }
  return {first, static_cast<std::size_t>(number_end - first) + text.size()};
}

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
  VerdictBuffer line;  // not filled: each verdict writes the bytes it sends
  std::int64_t entry;  // only looked at after a read stored a value in it
  while (reader.read(entry) && entry != kExitValue) {
    if (!say(verdict_line(entry, line)) || !say(kPromptLine)) {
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
int run(Io& io) {
  EntryReader reader(io, kStdin, input_buffer);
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

int run_dialogue(SystemIo& io) { return run(io); }

int run_dialogue(PlatformIo& io) { return run(io); }

}  // namespace numcheck
