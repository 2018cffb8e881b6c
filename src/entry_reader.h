#ifndef NUMCHECK_ENTRY_READER_H
#define NUMCHECK_ENTRY_READER_H

#include <cstdint>
#include <cstdio>

namespace numcheck {

// Flags of the input state. A read only ever adds flags; nothing clears them.
enum InputFlag : unsigned {
  kFail = 1U << 0,  // a read yielded no valid entry, or was refused
  kEof = 1U << 1,   // a read met the end of the input
  kBad = 1U << 2,   // the input could not be read
};

// Reads whole-number entries, one per call, from a stdio stream.
class EntryReader {
 public:
  // `in` is the source of entries. `tied`, if not null, is flushed before
  // each read that starts with a clear input state, so that a prompt written
  // there is on screen before the reader waits for the answer.
  EntryReader(std::FILE* in, std::FILE* tied) noexcept : in_(in), tied_(tied) {}

  // Reads the next entry into `entry`.
  //
  // Refused if a flag is already set: it adds kFail, consumes nothing, flushes
  // nothing and returns false with `entry` untouched. Otherwise it flushes the
  // tied stream, skips white space (exactly 0x09-0x0D and 0x20), takes at most
  // one '+' or '-' and then every decimal digit. The first byte it does not
  // take is pushed back, so the next read starts there. Then:
  //   - digits within range: stores the value, adds no flag;
  //   - no digits after the white space (and sign): stores 0, adds kFail;
  //   - beyond the int64 range: stores the limit of the entry's sign, adds
  //     kFail;
  //   - the input ends before anything but white space: stores nothing, adds
  //     kEof | kFail.
  // Meeting the end of the input after a sign or digit adds kEof as well.
  // A read error stores nothing and adds kBad | kFail; error() tells why.
  // The character classes are fixed: no locale changes them.
  //
  // Returns true if it stored a value in `entry`.
  bool read(std::int64_t& entry) noexcept;

  // The flags that the reads so far have set.
  [[nodiscard]] unsigned state() const noexcept { return state_; }

  // The errno of the read error that set kBad; 0 before one.
  [[nodiscard]] int error() const noexcept { return error_; }

 private:
  // Consumes the next byte. At the end of the input, or on an error, it sets
  // kEof or kBad and returns EOF.
  int next() noexcept;

  std::FILE* in_;
  std::FILE* tied_;
  unsigned state_ = 0;
  int error_ = 0;
};

}  // namespace numcheck

#endif  // NUMCHECK_ENTRY_READER_H
