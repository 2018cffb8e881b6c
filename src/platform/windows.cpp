// The system calls on Windows, on the C runtime's descriptors. Both standard
// descriptors stay in text mode: a write turns each line feed into CR LF, and
// a read drops the CR of each CR LF pair.

#include <io.h>
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "system_io.h"

namespace numcheck {
namespace {

IoResult result_of(int n) {
  return n < 0 ? IoResult{0, errno} : IoResult{static_cast<std::size_t>(n), 0};
}

// The C runtime counts in unsigned int.
unsigned clamped(std::size_t size) {
  return static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
}

class WindowsIo final : public SystemIo {
 public:
  IoResult read(int fd, std::span<char> buffer) override {
    return result_of(::_read(fd, buffer.data(), clamped(buffer.size())));
  }

  IoResult write(int fd, std::string_view bytes) override {
    return result_of(::_write(fd, bytes.data(), clamped(bytes.size())));
  }

  int wait(int /*fd*/, Readiness /*readiness*/) override {
    // The C runtime has no non-blocking descriptors and no poll: should a
    // call ever ask to be tried again, pausing is all there is to do.
    ::Sleep(1);
    return 0;
  }

  int close(int fd) override { return ::_close(fd) == 0 ? 0 : errno; }

  void unread(int /*fd*/, std::size_t /*count*/) override {
    // In text mode the bytes read are not the bytes of the file, so no
    // offset can be worked out from them: the read-ahead stays consumed.
  }
};

// Built before the program starts, with no guard and nothing to undo at exit.
constinit WindowsIo io;

}  // namespace

SystemIo& platform_io() { return io; }

}  // namespace numcheck
