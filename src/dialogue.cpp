#include "dialogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "entry_reader.h"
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

// The verdict line for an entry: the entry in plain decimal, whatever the
// locale, then whether it is the target.
class VerdictLine {
 public:
  explicit VerdictLine(std::int64_t entry) {
    char* end =
        std::to_chars(bytes_.data(), bytes_.data() + kDigits, entry).ptr;
    const std::string_view tail = entry == kTarget ? kIsTarget : kIsNotTarget;
    end = std::copy(tail.begin(), tail.end(), end);
    size_ = static_cast<std::size_t>(end - bytes_.data());
  }
  [[nodiscard]] std::string_view text() const { return {bytes_.data(), size_}; }

 private:
  // The sign and the digits of the longest, "-9223372036854775808".
  static constexpr std::size_t kDigits =
      std::numeric_limits<std::int64_t>::digits10 + 2;
  std::array<char, kDigits + kIsNotTarget.size()> bytes_{};
  std::size_t size_;
};

// How a dialogue ended: `failure` names what went wrong, as it is reported,
// and is null on a normal end.
struct Outcome {
  const char* failure;
  int error;  // errno of the failure
};

// Talks with the user until the dialogue ends, and says how it ended.
Outcome converse(SystemIo& io, EntryReader& reader) {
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
  std::int64_t entry;  // only looked at after a read stored a value in it
  while (reader.read(entry) && entry != kExitValue) {
    if (!say(VerdictLine(entry).text()) || !say(kPromptLine)) {
      return {"write error", error};
    }
  }
  if ((reader.state() & kBad) != 0) {
    return {"read error", reader.error()};
  }
  return {nullptr, 0};
}

}  // namespace

int run_dialogue(SystemIo& io) {
  EntryReader reader(io, kStdin);
  Outcome outcome = converse(io, reader);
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

}  // namespace numcheck
