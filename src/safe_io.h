#ifndef NUMCHECK_SAFE_IO_H
#define NUMCHECK_SAFE_IO_H

#include <span>
#include <string_view>

#include "system_io.h"

namespace numcheck {

// Reads what `fd` has, up to the size of `buffer`, in one successful read: a
// read that a signal interrupted is made again, and a descriptor with no byte
// ready is waited for. Returns the bytes read (0 at the end of the input), or
// the first other error, with nothing read.
IoResult safe_read(SystemIo& io, int fd, std::span<char> buffer);

// Writes all of `bytes`: what a short write left goes in a further write, an
// interrupted write is made again, and a descriptor that cannot take bytes
// now is waited for. So it makes one write whenever the system takes it all.
// Returns the bytes written: all of them, or those written before the first
// other error, with that error (ENOSPC for a write that took nothing).
IoResult full_write(SystemIo& io, int fd, std::string_view bytes);

}  // namespace numcheck

#endif  // NUMCHECK_SAFE_IO_H
