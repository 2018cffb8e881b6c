#include "dialogue.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "entry_reader.h"

namespace numcheck {
namespace {

constexpr std::string_view kGreeting = "Wonder if a number is 5?";
constexpr std::string_view kPrompt = "Enter the number to check, or 0 to exit.";
constexpr std::string_view kIsTarget = " is 5.";
constexpr std::string_view kIsNotTarget = " is not 5.";

constexpr std::int64_t kTarget = 5;
constexpr std::int64_t kExitValue = 0;

// How a dialogue ended: `failure` names what went wrong, as it is reported,
// and is null on a normal end.
struct Outcome {
  const char* failure;
  int error;  // errno of the failure
};

Outcome write_error() { return {"write error", errno}; }

// Writes `text`, `tail` and a line feed, then flushes: the line leaves in one
// write, before the dialogue waits for the next entry. Returns false if any
// step failed.
bool write_line(std::FILE* out, std::string_view text,
                std::string_view tail = "") {
  return std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
         std::fwrite(tail.data(), 1, tail.size(), out) == tail.size() &&
         std::putc('\n', out) != EOF && std::fflush(out) == 0;
}

// Writes the verdict line for `entry`: the entry in plain decimal, whatever
// the locale, then whether it is the target.
bool write_verdict(std::FILE* out, std::int64_t entry) {
  // The digits of the longest, "-9223372036854775808", and its sign.
  std::array<char, std::numeric_limits<std::int64_t>::digits10 + 2> digits{};
  const char* end =
      std::to_chars(digits.data(), digits.data() + digits.size(), entry).ptr;
  return write_line(out, {digits.data(), end},
                    entry == kTarget ? kIsTarget : kIsNotTarget);
}

// Talks with the user until the dialogue ends, and says how it ended.
Outcome converse(EntryReader& reader, std::FILE* out) {
  // A failed write stops the dialogue at once: the lines that would follow
  // would be lost as well, and on endless input it would never end.
  if (!write_line(out, kGreeting) || !write_line(out, kPrompt)) {
    return write_error();
  }
  std::int64_t entry;  // only looked at after a read stored a value in it
  while (reader.read(entry) && entry != kExitValue) {
    if (!write_verdict(out, entry) || !write_line(out, kPrompt)) {
      return write_error();
    }
  }
  if ((reader.state() & kBad) != 0) {
    return {"read error", reader.error()};
  }
  return {nullptr, 0};
}

}  // namespace

int run_dialogue(std::FILE* in, std::FILE* out, std::FILE* err) {
  EntryReader reader(in, out);
  Outcome outcome = converse(reader, out);
  // Closing is the last chance to learn that output was lost.
  if (outcome.failure == nullptr && std::fclose(out) != 0) {
    outcome = write_error();
  }
  if (outcome.failure == nullptr) {
    return 0;
  }
  // If even this fails, the exit status still tells.
  (void)std::fprintf(err, "numcheck: %s: %s\n", outcome.failure,
                     std::strerror(outcome.error));
  return 1;
}

}  // namespace numcheck
