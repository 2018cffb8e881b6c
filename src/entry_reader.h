#ifndef NUMCHECK_ENTRY_READER_H
#define NUMCHECK_ENTRY_READER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "system_io.h"

namespace numcheck {

// Flags of the input state. A read only ever adds flags; nothing clears them.
enum InputFlag : unsigned {
  kFail = 1U << 0,  // a read yielded no valid entry, or was refused
  kEof = 1U << 1,   // a read met the end of the input
  kBad = 1U << 2,   // the input could not be read
};

// Reads whole-number entries, one per call, from a descriptor.
class EntryReader {
 public:
  EntryReader(SystemIo& io, int fd) noexcept : io_(io), fd_(fd) {}

  // Reads the next entry into `entry`.
  //
  // Refused if a flag is already set: it adds kFail, makes no system call and
  // returns false with `entry` untouched. Otherwise it skips white space
  // (exactly 0x09-0x0D and 0x20), takes at most one '+' or '-' and then every
  // decimal digit. The first byte it does not take stays unread, so the next
  // read starts there. Then:
  //   - digits within range: stores the value, adds no flag;
  //   - no digits after the white space (and sign): stores 0, adds kFail;
  //   - beyond the int64 range: stores the limit of the entry's sign, adds
  //     kFail;
  //   - the input ends before anything but white space: stores nothing, adds
  //     kEof | kFail.
  // Meeting the end of the input after a sign or digit adds kEof as well.
  // A read error, even inside an entry, stores nothing and adds kBad | kFail;
  // error() tells why. The character classes are fixed: no locale changes
  // them. While the input has no byte ready, it waits.
  //
  // Returns true if it stored a value in `entry`.
  bool read(std::int64_t& entry) noexcept;

  // The flags that the reads so far have set.
  [[nodiscard]] unsigned state() const noexcept { return state_; }

  // The errno of the read error that set kBad; 0 before one.
  [[nodiscard]] int error() const noexcept { return error_; }

  // Hands the bytes read ahead of the last entry back to a seekable input,
  // so that whoever reads it next starts at the first byte not taken.
  void give_back() noexcept;

 private:
  // The next byte, left unconsumed, or EOF once the input has ended or
  // failed: that sets kEof or kBad.
  int peek() noexcept;

  SystemIo& io_;
  int fd_;
  unsigned state_ = 0;
  int error_ = 0;
  // Bytes read from the descriptor; those from next_ to end_ are not yet used.
  std::array<char, 1 << 16> buffer_;
  std::size_t next_ = 0;
  std::size_t end_ = 0;
};

}  // namespace numcheck

#endif  // NUMCHECK_ENTRY_READER_H
