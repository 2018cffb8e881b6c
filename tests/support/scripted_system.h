// The scripted system: a stand-in for the system calls, in memory.

#ifndef NUMCHECK_TESTS_SUPPORT_SCRIPTED_SYSTEM_H
#define NUMCHECK_TESTS_SUPPORT_SCRIPTED_SYSTEM_H

#include <cstddef>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system_io.h"

namespace numcheck::test {

// How one scripted call comes out instead of doing all it was asked.
struct Fault {
  int error = 0;  // fails with this errno and moves nothing, if not 0
  std::size_t most = std::numeric_limits<std::size_t>::max();  // else
  std::size_t overstated = 0;  // said to have moved this many bytes more
};

// A stand-in for the system, in memory: standard input holds given bytes,
// what is written to each descriptor is kept, and any call can be scripted to
// fail, to find the descriptor busy or interrupted, or to come up short.
//
// A loop that calls the system without end must fail its test, not hang it:
// past a bound far beyond what any sound run on the input makes, every call
// fails (read and write with EIO, wait with EINVAL), nothing more is kept,
// and runaway() says so. A loop that goes on even then is ended by abort.
class ScriptedSystem final : public SystemIo {
 public:
  // Each read hands out at most `chunk` bytes of `input`, as a pipe that is
  // fed a few bytes at a time. The bytes of `input` must outlive the system.
  explicit ScriptedSystem(
      std::string_view input = {},
      std::size_t chunk = std::numeric_limits<std::size_t>::max())
      : input_(input),
        chunk_(chunk),
        // A sound run makes two calls per byte of input at the most (a read of
        // each byte, a line for each entry), and one for each scripted fault.
        bound_(kSpareCalls + 4 * input.size()) {}

  // Calls are counted from 0, reads on standard input, writes on each
  // descriptor of their own.
  void script_read(std::size_t call, Fault fault) { reads_[call] = fault; }
  void script_write(int fd, std::size_t call, Fault fault) {
    writes_[{fd, call}] = fault;
  }
  void script_close(int error) { close_error_ = error; }
  // Wait `call`, counted from 0, fails with `error`. A wait that does not fit
  // its descriptor (readable: standard input alone) fails with EBADF.
  void script_wait(std::size_t call, int error) { wait_errors_[call] = error; }

  IoResult read(int fd, std::span<char> buffer) override;
  IoResult write(int fd, std::string_view bytes) override;
  int wait(int fd, Readiness readiness) override;
  int close(int fd) override;
  void unread(int fd, std::size_t count) override;

  // What was written to `fd`.
  [[nodiscard]] std::string written(int fd) const;
  // The input not consumed: never read, or given back.
  [[nodiscard]] std::string_view unconsumed() const {
    return input_.substr(position_);
  }
  // Every call made so far, of any kind.
  [[nodiscard]] std::size_t calls() const { return calls_; }
  // The reads made so far.
  [[nodiscard]] std::size_t reads() const { return read_calls_; }
  // The writes made to `fd`.
  [[nodiscard]] std::size_t writes(int fd) const;
  // What each wait so far waited for, in turn.
  [[nodiscard]] const std::vector<Readiness>& waits() const { return waits_; }
  [[nodiscard]] bool closed(int fd) const { return closed_.contains(fd); }
  // What the calls past the bound were, or "" while they stayed within it.
  [[nodiscard]] const std::string& runaway() const { return runaway_; }

 private:
  static constexpr std::size_t kSpareCalls = 1000;

  // Counts a call of `kind` on `fd`, and tells whether it is past the bound.
  bool past_bound(const char* kind, int fd);

  std::string_view input_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  std::map<std::size_t, Fault> reads_;
  std::map<std::pair<int, std::size_t>, Fault> writes_;
  int close_error_ = 0;
  std::map<std::size_t, int> wait_errors_;

  std::size_t bound_;
  std::string runaway_;

  std::size_t calls_ = 0;
  std::size_t read_calls_ = 0;
  std::map<int, std::size_t> write_calls_;
  std::map<int, std::string> written_;
  std::vector<Readiness> waits_;
  std::set<int> closed_;
};

// Fills `buffer` with old entries, as a reader's buffer that was used before,
// so that a reader that trusted bytes it had not read would take them.
inline void fill_as_used(std::span<char> buffer) {
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = i % 2 == 0 ? ' ' : '7';
  }
}

}  // namespace numcheck::test

namespace numcheck {

// For failure messages.
inline std::ostream& operator<<(std::ostream& out, Readiness readiness) {
  return out << (readiness == Readiness::kReadable ? "readable" : "writable");
}

}  // namespace numcheck

#endif  // NUMCHECK_TESTS_SUPPORT_SCRIPTED_SYSTEM_H
