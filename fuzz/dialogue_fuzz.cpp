// Fuzzing of the whole dialogue: arbitrary input, and one fault in the system
// calls, checked against a small model of what the user must be shown. The
// model reads entries with the standard library's extraction of a long long
// in the classic locale, and ends and fails by numcheck's rules: the end of
// the input or an entry that reads as 0 ends it with status 0; a failed read
// or write, or a failed close of the output, is reported once, with status
// 1, after exactly the output that went before it.
//
// The first four bytes are the schedule: how many bytes each read hands over
// (0: all), the kind of fault, the call it hits, and a detail (which error,
// or how short a write is). The rest is the input.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "dialogue.h"
#include "support/scripted_system.h"

namespace {

using numcheck::kStderr;
using numcheck::kStdout;
using numcheck::test::Fault;
using numcheck::test::ScriptedSystem;

enum class Kind {
  kNone,
  kWriteError,
  kShortWrite,
  kShortWriteThenError,
  kWriteInterrupted,
  kWriteBusy,
  kReadError,
  kReadInterrupted,
  kReadBusy,
  kCloseError,
  kCount,
};

constexpr int kErrors[] = {EIO, ENOSPC, EPIPE, EFBIG, EBADF};
// The most that the entry reader asks one read for: its buffer but the stop
// mark.
constexpr std::size_t kLargestRead = sizeof(numcheck::InputBuffer) - 1;
constexpr long long kUnwritten = 0x5EED5EED5EED5EED;
const std::string kPrompt = "Enter the number to check, or 0 to exit.\n";

struct Outcome {
  std::string out;
  std::string err;
  int status;
};

std::string error_line(const char* failure, int error) {
  return std::string("numcheck: ") + failure + ": " + std::strerror(error) +
         "\n";
}

// The model's dialogue: the lines written, and whether a read failed first.
struct Dialogue {
  std::vector<std::string> lines{"Wonder if a number is 5?\n", kPrompt};
  bool read_failed = false;
};

// The dialogue on `input`, when the read that first looks at input position
// `failing_read` fails (never, if it is past the end).
Dialogue model(const std::string& input, std::size_t failing_read) {
  Dialogue dialogue;
  std::istringstream in(input);
  in.imbue(std::locale::classic());
  for (;;) {
    long long entry = kUnwritten;
    in >> entry;
    // How far the extraction looked: to the end, or to the byte it left.
    const std::size_t seen =
        in.eof() ? input.size()
                 : static_cast<std::size_t>(
                       in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
    if (failing_read <= seen) {
      dialogue.read_failed = true;
      return dialogue;
    }
    // Only a failed extraction of nothing but white space leaves the value;
    // every other failure stores 0 or a limit.
    const bool stored = !(in.fail() && entry == kUnwritten);
    if (!stored || entry == 0) {
      return dialogue;
    }
    dialogue.lines.push_back(std::to_string(entry) +
                             (entry == 5 ? " is 5.\n" : " is not 5.\n"));
    dialogue.lines.push_back(kPrompt);
    if (!in.good()) {
      return dialogue;  // every read after a flag is refused
    }
  }
}

std::string joined(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < std::min(count, lines.size()); ++i) {
    text += lines[i];
  }
  return text;
}

void check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "dialogue and model differ in: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 4) {
    return 0;
  }
  const std::string input(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::size_t chunk = std::min<std::size_t>(
      data[0] == 0 ? std::max<std::size_t>(input.size(), 1) : data[0],
      kLargestRead);
  const auto kind =
      static_cast<Kind>(data[1] % static_cast<unsigned>(Kind::kCount));
  const std::size_t call = data[2];
  const std::uint8_t detail = data[3];
  const int error = kErrors[detail % std::size(kErrors)];

  ScriptedSystem system(input, chunk);
  // Read `call` is made to look at the bytes from call * chunk on, or at the
  // end of the input, if the read before it still found bytes.
  std::size_t failing_read = std::string::npos;
  if (kind == Kind::kReadError &&
      (call == 0 || (call - 1) * chunk < input.size())) {
    failing_read = std::min(call * chunk, input.size());
  }
  const Dialogue dialogue = model(input, failing_read);
  const std::size_t lines = dialogue.lines.size();
  Outcome expected{joined(dialogue.lines, lines), "", 0};
  std::size_t extra_writes = 0;

  switch (kind) {
    case Kind::kNone:
    case Kind::kCount:
      break;
    case Kind::kWriteError:
      system.script_write(kStdout, call, {.error = error});
      if (call < lines) {
        expected = {joined(dialogue.lines, call),
                    error_line("write error", error), 1};
      }
      break;
    case Kind::kShortWrite:
      if (call < lines) {
        const std::size_t most = detail % dialogue.lines[call].size();
        system.script_write(kStdout, call, {.most = most});
        if (most == 0) {
          expected = {joined(dialogue.lines, call),
                      error_line("write error", ENOSPC), 1};
        } else {
          extra_writes = 1;
        }
      }
      break;
    case Kind::kShortWriteThenError:
      if (call < lines) {
        const std::size_t most = 1 + detail % (dialogue.lines[call].size() - 1);
        system.script_write(kStdout, call, {.most = most});
        system.script_write(kStdout, call + 1, {.error = error});
        expected = {
            joined(dialogue.lines, call) + dialogue.lines[call].substr(0, most),
            error_line("write error", error), 1};
      }
      break;
    case Kind::kWriteInterrupted:
    case Kind::kWriteBusy:
      system.script_write(kStdout, call,
                          {.error = kind == Kind::kWriteBusy ? EAGAIN : EINTR});
      extra_writes = call < lines ? 1 : 0;
      break;
    case Kind::kReadError:
      system.script_read(call, {.error = error});
      if (dialogue.read_failed) {
        expected = {expected.out, error_line("read error", error), 1};
      }
      break;
    case Kind::kReadInterrupted:
    case Kind::kReadBusy:
      system.script_read(call,
                         {.error = kind == Kind::kReadBusy ? EAGAIN : EINTR});
      break;
    case Kind::kCloseError:
      system.script_close(error);
      expected = {expected.out, error_line("write error", error), 1};
      break;
  }

  // Shared by every run, so that each starts on the bytes the last one left.
  static numcheck::InputBuffer buffer;
  const int status = numcheck::run_dialogue(system, buffer);
  check(system.runaway().empty(), system.runaway().c_str());
  check(system.written(kStdout) == expected.out, "standard output");
  check(system.written(kStderr) == expected.err, "standard error");
  check(status == expected.status, "the exit status");
  if (expected.status == 0) {
    check(system.writes(kStdout) == lines + extra_writes, "one write per line");
    check(system.closed(kStdout), "closing standard output");
  }
  return 0;
}
