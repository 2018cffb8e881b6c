// The dialogue: entries to lines, error reports and the exit status.

#ifndef NUMCHECK_DIALOGUE_H
#define NUMCHECK_DIALOGUE_H

#include <array>
#include <cstddef>

#include "system_io.h"

namespace numcheck {

// What the dialogue reads its input through: a block of this size a read.
using InputBuffer = std::array<char, std::size_t{1} << 16>;

// Runs the whole dialogue on the standard descriptors: the greeting and the
// prompt, then, for each entry read up to the entry 0, its verdict and the
// prompt again. Each line goes to the system whole, in one write whenever the
// system takes it all, before the next read waits for input. It reads
// through `input`, whose contents it may change at will.
//
// It also ends when the input yields no further entry (the input ended, or
// the last entry had no digits, ran out of range or ran into the end), after
// a read error, and at the first failed write; nothing more is written then.
// A write the system refused partway leaves the part it took. On a normal end
// it closes standard output, so that a late write error is seen too.
//
// Returns the exit status: 0 on a normal end; 1 after a read or write error,
// which it reports as one line on standard error.
int run_dialogue(SystemIo& io, InputBuffer& input);

class PlatformIo;
// The same, on the platform's own calls, made directly.
int run_dialogue(PlatformIo& io, InputBuffer& input);

}  // namespace numcheck

#endif  // NUMCHECK_DIALOGUE_H
