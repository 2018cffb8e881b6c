// The system calls on POSIX systems.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "system_io.h"

namespace numcheck {
namespace {

IoResult result_of(ssize_t n) {
  return n < 0 ? IoResult{0, errno} : IoResult{static_cast<std::size_t>(n), 0};
}

class PosixIo final : public SystemIo {
 public:
  IoResult read(int fd, std::span<char> buffer) override {
    return result_of(::read(fd, buffer.data(), buffer.size()));
  }

  IoResult write(int fd, std::string_view bytes) override {
    return result_of(::write(fd, bytes.data(), bytes.size()));
  }

  int wait(int fd, Readiness readiness) override {
    const short events = readiness == Readiness::kReadable ? POLLIN : POLLOUT;
    pollfd ready{fd, events, 0};
    // A hang-up or an error counts as ready: the next call reports it.
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
      return errno;
    }
    return 0;
  }

  int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

  void unread(int fd, std::size_t count) override {
    // Pipes and terminals cannot seek: what they gave is gone either way.
    (void)::lseek(fd, -static_cast<off_t>(count), SEEK_CUR);
  }
};

// Built before the program starts, with no guard and nothing to undo at exit.
constinit PosixIo io;

}  // namespace

SystemIo& platform_io() { return io; }

}  // namespace numcheck
