// Reads and whole writes that get past interrupted calls, busy descriptors
// and short writes.

#ifndef NUMCHECK_SAFE_IO_H
#define NUMCHECK_SAFE_IO_H

#include <span>
#include <string_view>

#include "always_inline.h"
#include "system_io.h"

namespace numcheck {

// Reads what `fd` has, up to the size of `buffer`, in one successful read: a
// read that a signal interrupted is made again, and a descriptor with no byte
// ready is waited for. Returns the bytes read (0 at the end of the input), or
// the first other error, with nothing read; EIO if the system said it read
// more than the buffer holds.
IoResult safe_read(SystemIo& io, int fd, std::span<char> buffer);

// The rest of full_write, after a first write that came out as `first`.
IoResult finish_write(SystemIo& io, int fd, std::string_view bytes,
                      IoResult first);

// Writes all of `bytes`: what a short write left goes in a further write, an
// interrupted write is made again, and a descriptor that cannot take bytes
// now is waited for. So it makes one write whenever the system takes it all.
// Returns the bytes written: all of them, or those written before the first
// other error, with that error (ENOSPC for a write that took nothing, EIO for
// one that said it took more than it was given).
//
// Inline, since every line goes through it: when the system takes the whole
// line, as it nearly always does, the write is all it costs.
// `Io` is SystemIo, or the platform's final class, whose write is then called
// directly.
template <typename Io>
NUMCHECK_ALWAYS_INLINE IoResult full_write(Io& io, int fd,
                                           std::string_view bytes) {
  const IoResult first = io.write(fd, bytes);
  // The error first: where the platform's write says it took the whole
  // line, both compilers then fold this test into that one comparison.
  return first.error == 0 && first.count == bytes.size()
             ? first
             : finish_write(io, fd, bytes, first);
}

}  // namespace numcheck

#endif  // NUMCHECK_SAFE_IO_H
