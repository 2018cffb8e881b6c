// The retry and wait loops behind safe_read and full_write.

#include "safe_io.h"

#include <cerrno>

namespace numcheck {
namespace {

// Whether a call that came out as `result` is to be made again: it was
// interrupted, or it found `fd` busy and `fd` has become ready since. Waiting
// instead of failing matters when another program left a shared descriptor
// non-blocking: it is not numcheck's to change back. A failed wait becomes
// the call's error.
bool again(SystemIo& io, int fd, Readiness readiness, IoResult& result) {
  if (result.error == EAGAIN || result.error == EWOULDBLOCK) {
    result.error = io.wait(fd, readiness);
    return result.error == 0;
  }
  return result.error == EINTR;
}

}  // namespace

IoResult safe_read(SystemIo& io, int fd, std::span<char> buffer) {
  IoResult result;
  do {
    result = io.read(fd, buffer);
  } while (again(io, fd, Readiness::kReadable, result));
  if (result.error == 0 && result.count > buffer.size()) {
    return {0, EIO};  // more than there was room for: nothing to trust
  }
  return result;
}

IoResult finish_write(SystemIo& io, int fd, std::string_view bytes,
                      IoResult first) {
  std::size_t written = 0;
  for (IoResult result = first;;) {
    if (result.error == 0 && result.count > bytes.size() - written) {
      // More than it was given: what did go out cannot be known.
      return {written, EIO};
    }
    if (result.error == 0 && result.count != 0) {
      written += result.count;
    } else if (!again(io, fd, Readiness::kWritable, result)) {
      // Taking nothing, it would take nothing again.
      return {written, result.error != 0 ? result.error : ENOSPC};
    }
    if (written == bytes.size()) {
      return {written, 0};
    }
    result = io.write(fd, {bytes.data() + written, bytes.size() - written});
  }
}

}  // namespace numcheck
