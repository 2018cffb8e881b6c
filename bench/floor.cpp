// The floor for numcheck's speed: the same output, two write calls per entry,
// and nothing else. Input is read in large blocks and split at white space;
// entries are copied, not parsed, and every one is answered as not 5.

#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kGreeting = "Wonder if a number is 5?\n";
constexpr std::string_view kPrompt =
    "Enter the number to check, or 0 to exit.\n";
constexpr std::string_view kVerdict = " is not 5.\n";
constexpr std::size_t kLongest = 32;  // longer entries are cut

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void put(std::string_view text) { (void)!write(1, text.data(), text.size()); }

// Answers one entry; returns false at the entry 0.
bool answer(std::string_view entry) {
  if (entry == "0") {
    return false;
  }
  std::array<char, kLongest + kVerdict.size()> line{};
  const std::size_t length = std::min(entry.size(), kLongest);
  std::memcpy(line.data(), entry.data(), length);
  std::memcpy(line.data() + length, kVerdict.data(), kVerdict.size());
  put({line.data(), length + kVerdict.size()});
  put(kPrompt);
  return true;
}

}  // namespace

int main() {
  put(kGreeting);
  put(kPrompt);
  static std::array<char, 1 << 16> block;
  std::size_t kept = 0;  // the start of an entry cut by the block's end
  for (;;) {
    const ssize_t n = read(0, block.data() + kept, block.size() - kept);
    const std::size_t end = kept + (n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (!is_space(block[i])) {
        continue;
      }
      if (i > start && !answer({block.data() + start, i - start})) {
        return 0;
      }
      start = i + 1;
    }
    if (n <= 0) {
      if (end > start) {
        answer({block.data() + start, end - start});
      }
      return 0;
    }
    kept = std::min(end - start, kLongest);
    std::memmove(block.data(), block.data() + start, kept);
  }
}
