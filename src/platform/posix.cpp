// The system calls on POSIX systems.

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_io.h"

namespace numcheck {

IoResult PlatformIo::read(int fd, std::span<char> buffer) {
  return result_of(::read(fd, buffer.data(), buffer.size()));
}

int PlatformIo::wait(int fd, Readiness readiness) {
  // select, not poll: some systems' poll does not take terminals. It blocks
  // without a time limit; a hang-up or an error counts as ready, and the next
  // call reports it. A set holds descriptors below FD_SETSIZE alone: past
  // it, FD_SET would write beyond the set.
  if (fd < 0 || fd >= FD_SETSIZE) {
    return EINVAL;
  }
  // C libraries compute with the descriptor in types of their own: glibc in
  // a long, musl in an unsigned long. A small unsigned number converts to
  // either without a change of sign.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<unsigned short>(fd), &set);
  const bool readable = readiness == Readiness::kReadable;
  if (::select(fd + 1, readable ? &set : nullptr, readable ? nullptr : &set,
               nullptr, nullptr) < 0 &&
      errno != EINTR) {
    return errno;
  }
  return 0;
}

int PlatformIo::close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

void PlatformIo::unread(int fd, std::size_t count) {
  // Pipes and terminals cannot seek: what they gave is gone either way.
  (void)::lseek(fd, -static_cast<off_t>(count), SEEK_CUR);
}

}  // namespace numcheck
