// The entry reader alone, on input held in memory: what parsing costs when
// no system call is in the way.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "entry_reader.h"
#include "support/scripted_system.h"

namespace {

constexpr int kEntries = 100'000;

// Mixed signs and lengths, one entry a line, as a user or a script types them.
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
  return text;
}

// Reads every entry of `text`, as the dialogue would.
void read_all(benchmark::State& state, const std::string& text, int entries) {
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    numcheck::test::ScriptedSystem system(text);
    numcheck::EntryReader reader(system, numcheck::kStdin, buffer);
    std::int64_t entry = 0;
    while (reader.read(entry)) {
      benchmark::DoNotOptimize(entry);
    }
  }
  state.SetItemsProcessed(state.iterations() * entries);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

void BM_MixedEntries(benchmark::State& state) {
  static const std::string text = mixed_entries();
  read_all(state, text, kEntries);
}
BENCHMARK(BM_MixedEntries);

void BM_OneLongEntry(benchmark::State& state) {
  static const std::string text = std::string(1 << 20, '9') + '\n';
  read_all(state, text, 1);
}
BENCHMARK(BM_OneLongEntry);

}  // namespace

BENCHMARK_MAIN();
