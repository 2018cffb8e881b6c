// Differential fuzzing of the entry reader against the standard library's own
// extraction of a long long in the classic locale, which follows the same
// rules: skipped white space, sign, digits, clamping, flags and push-back.
// The first byte sets how many bytes each read of the input hands over and,
// with its high bit, gives the reader a buffer of a few bytes, so that
// entries meet the buffer's end and its stop mark everywhere. Its next bit
// chooses when the reader hands back what it read ahead: after every read,
// so that each read starts with a refill and takes the general path, or
// once at the end, so that entries already in the buffer take the common
// case.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ios>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "entry_reader.h"
#include "support/scripted_system.h"

namespace {

// Stands in both destinations before each read, to show which one was written.
constexpr std::int64_t kUnwritten = 0x5EED5EED5EED5EED;

void check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "entry reader and model differ in: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t chunk = data[0] == 0 ? size : data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  numcheck::test::ScriptedSystem system(bytes, chunk);
  std::vector<char> buffer((data[0] & 0x80) != 0 ? 2 + data[0] % 8 : 1 << 16);
  numcheck::EntryReader reader(system, numcheck::kStdin, buffer);
  std::istringstream model(bytes);
  model.imbue(std::locale::classic());
  const bool give_back_each_read = (data[0] & 0x40) == 0;

  // Asked of the buffer, since the stream answers -1 once it has failed.
  const auto check_unread = [&] {
    reader.give_back();
    check(bytes.size() - system.unconsumed().size() ==
              static_cast<std::size_t>(
                  model.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in)),
          "the bytes left unread");
  };

  for (bool stored = true; stored;) {
    std::int64_t ours = kUnwritten;
    long long theirs = kUnwritten;
    stored = reader.read(ours);
    model >> theirs;

    const unsigned state = reader.state();
    check(ours == theirs, "the value stored");
    check(((state & numcheck::kFail) != 0) == model.fail(), "the fail flag");
    check(((state & numcheck::kEof) != 0) == model.eof(), "the eof flag");
    check((state & numcheck::kBad) == 0 && !model.bad(), "the bad flag");
    if (give_back_each_read) {
      check_unread();
    }
  }
  check_unread();
  return 0;
}
