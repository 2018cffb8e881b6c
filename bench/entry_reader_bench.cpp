// The entry reader alone, on input held in memory: what parsing costs when
// no system call is in the way.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "entry_reader.h"
#include "support/scripted_system.h"

namespace {

constexpr int kEntries = 100'000;

// Mixed signs and lengths, one entry per line, as a user or a script types
// them, then the 0 that ends the dialogue.
std::string mixed_entries() {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<int> length(1, 18);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> sign(0, 9);
  std::string text;
  for (int i = 0; i < kEntries; ++i) {
    const int s = sign(random);
    text += s < 3 ? "-" : s < 4 ? "+" : "";
    text += static_cast<char>('1' + digit(random) % 9);
    for (int n = length(random); n > 1; --n) {
      text += static_cast<char>('0' + digit(random));
    }
    text += '\n';
  }
  return text + "0\n";
}

// Whether any run stopped short, which makes the program's status 1.
bool stopped_short = false;

// Reads the entries of `text` as the dialogue does, until one is 0 or none
// comes. A pass counts only if it answered `answers` entries and left just
// `left` of the input unread: a reader that stops early is fast, and its
// figure would say nothing.
void read_all(benchmark::State& state, const std::string& text, int answers,
              std::string_view left) {
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    numcheck::test::ScriptedSystem system(text);
    numcheck::EntryReader reader(system, numcheck::kStdin, buffer);
    std::int64_t entry = 0;
    int answered = 0;
    while (reader.read(entry) && entry != 0) {
      benchmark::DoNotOptimize(entry);
      ++answered;
    }
    reader.give_back();
    if (answered != answers || system.unconsumed() != left) {
      stopped_short = true;
      const std::string why =
          "stopped short: answered " + std::to_string(answered) + " of " +
          std::to_string(answers) + " entries, and left " +
          std::to_string(system.unconsumed().size()) + " bytes unread, not " +
          std::to_string(left.size());
      state.SkipWithError(why.c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * answers);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

void BM_MixedEntries(benchmark::State& state) {
  static const std::string text = mixed_entries();
  // Every entry, then the final 0, which leaves its line end.
  read_all(state, text, kEntries, "\n");
}
BENCHMARK(BM_MixedEntries);

void BM_OneLongEntry(benchmark::State& state) {
  static const std::string text = std::string(1 << 20, '9') + "\n0\n";
  // Out of range: answered with the limit, and no entry is read after it.
  read_all(state, text, 1, "\n0\n");
}
BENCHMARK(BM_OneLongEntry);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return stopped_short ? 1 : 0;
}
