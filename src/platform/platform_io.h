// The platform's own system calls, behind the seam: all that differs
// between POSIX and Windows starts here.

#ifndef NUMCHECK_PLATFORM_PLATFORM_IO_H
#define NUMCHECK_PLATFORM_PLATFORM_IO_H

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <span>
#include <string_view>

#include "system_io.h"

namespace numcheck {

// The system calls of the platform that numcheck is built for, on descriptors
// it did not open: POSIX's, or on Windows the C runtime's, whose standard
// descriptors stay in text mode (a write turns each line feed into CR LF, and
// a read drops the CR of each CR LF pair). Final, and its write inline, so
// that the dialogue, which writes two lines per entry, calls the system
// directly; the other calls are in posix.cpp or windows.cpp beside this.
class PlatformIo final : public SystemIo {
 public:
  constexpr PlatformIo() = default;

  IoResult read(int fd, std::span<char> buffer) override;
  IoResult write(int fd, std::string_view bytes) override {
#ifdef _WIN32
    return result_of(::_write(fd, bytes.data(), clamped(bytes.size())));
#else
    // The whole line, as nearly always, is one comparison: the caller's
    // test of the result then comes to nothing.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    return static_cast<std::size_t>(n) == bytes.size()
               ? IoResult{bytes.size(), 0}
               : result_of(n);
#endif
  }
  int wait(int fd, Readiness readiness) override;
  int close(int fd) override;
  void unread(int fd, std::size_t count) override;

 private:
  // What one call returned: a count, or a negative number with errno set.
  template <typename Count>
  static IoResult result_of(Count n) {
    return n < 0 ? IoResult{0, errno}
                 : IoResult{static_cast<std::size_t>(n), 0};
  }

  // The C runtime takes an unsigned int count and returns an int: at most
  // INT_MAX bytes per call, so that a count never reads as an error.
  static unsigned clamped(std::size_t size) {
    return static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
  }
};

}  // namespace numcheck

#endif  // NUMCHECK_PLATFORM_PLATFORM_IO_H
