#include "safe_io.h"

#include <cerrno>

namespace numcheck {
namespace {

// Makes `call` until it neither was interrupted nor found `fd` busy. Waiting
// instead of failing matters when another program left a shared descriptor
// non-blocking: it is not numcheck's to change back.
template <typename Call>
IoResult retried(SystemIo& io, int fd, Readiness readiness, Call call) {
  for (;;) {
    const IoResult result = call();
    if (result.error == EAGAIN || result.error == EWOULDBLOCK) {
      if (const int error = io.wait(fd, readiness); error != 0) {
        return {0, error};
      }
    } else if (result.error != EINTR) {
      return result;
    }
  }
}

}  // namespace

IoResult safe_read(SystemIo& io, int fd, std::span<char> buffer) {
  return retried(io, fd, Readiness::kReadable,
                 [&] { return io.read(fd, buffer); });
}

IoResult full_write(SystemIo& io, int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const IoResult result = retried(io, fd, Readiness::kWritable, [&] {
      return io.write(fd, bytes.substr(written));
    });
    if (result.error != 0) {
      return {written, result.error};
    }
    if (result.count == 0) {
      return {written, ENOSPC};  // taking nothing, it would take nothing again
    }
    written += result.count;
  }
  return {written, 0};
}

}  // namespace numcheck
