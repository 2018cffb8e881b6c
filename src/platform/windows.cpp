// The system calls on Windows, on the C runtime's descriptors.

#include <io.h>
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cerrno>

#include "platform/platform_io.h"

namespace numcheck {

IoResult PlatformIo::read(int fd, std::span<char> buffer) {
  return result_of(::_read(fd, buffer.data(), clamped(buffer.size())));
}

int PlatformIo::wait(int /*fd*/, Readiness /*readiness*/) {
  // The C runtime has no non-blocking descriptors and no poll: should a call
  // ever ask to be tried again, pausing is all there is to do.
  ::Sleep(1);
  return 0;
}

int PlatformIo::close(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

void PlatformIo::unread(int /*fd*/, std::size_t /*count*/) {
  // In text mode the bytes read are not the bytes of the file, so no offset
  // can be worked out from them: the read-ahead stays consumed.
}

}  // namespace numcheck
