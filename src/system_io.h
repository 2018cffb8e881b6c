// The seam between numcheck and the system: the calls it makes, which the
// platform makes for the program and tests script at will.

#ifndef NUMCHECK_SYSTEM_IO_H
#define NUMCHECK_SYSTEM_IO_H

#include <cstddef>
#include <span>
#include <string_view>

namespace numcheck {

inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// What one call did: `error` is 0 and `count` the bytes moved (0 from a read:
// the end of the input), or `error` is the errno of its failure.
struct IoResult {
  std::size_t count;
  int error;
};

// What a descriptor is waited for.
enum class Readiness { kReadable, kWritable };

// The system calls that numcheck makes, on descriptors it did not open. The
// program uses the platform's (PlatformIo); tests stand in for the system to
// make any call fail, stall or come up short.
class SystemIo {
 public:
  SystemIo(const SystemIo&) = delete;
  SystemIo& operator=(const SystemIo&) = delete;

  // One read into `buffer`, as the system's read: at most its size. A count
  // above that is an error to the callers (safe_io.h), never an index.
  virtual IoResult read(int fd, std::span<char> buffer) = 0;
  // One write of `bytes`, as the system's write: it may take fewer, never
  // more; a count above the size is an error to the callers.
  virtual IoResult write(int fd, std::string_view bytes) = 0;
  // Blocks until `fd` is ready; returns 0, or the errno of the failure:
  // EINVAL for a descriptor that the platform cannot wait on.
  virtual int wait(int fd, Readiness readiness) = 0;
  // Returns 0, or the errno of the failure.
  virtual int close(int fd) = 0;
  // Moves a seekable input back over `count` bytes that were read but not
  // used, for whoever reads it next. Does nothing where that cannot be done.
  virtual void unread(int fd, std::size_t count) = 0;

 protected:
  // Never deleted through this interface: so the program needs neither a
  // virtual destructor nor the C++ runtime's operator delete.
  constexpr SystemIo() = default;
  ~SystemIo() = default;
};

}  // namespace numcheck

#endif  // NUMCHECK_SYSTEM_IO_H
