#ifndef NUMCHECK_DIALOGUE_H
#define NUMCHECK_DIALOGUE_H

#include <cstdio>

namespace numcheck {

// Runs the whole dialogue: the greeting and the prompt on `out`, then, for
// each entry read from `in` up to the entry 0, its verdict and the prompt
// again. Every line reaches the system before the next read waits for input.
//
// It also ends when `in` yields no further entry (the input ended, or the
// last entry had no digits, ran out of range or ran into the end), after a
// read error, and at the first failed write; nothing more is written then.
// On a normal end it closes `out`, so that a late write error is seen too.
//
// Returns the exit status: 0 on a normal end; 1 after a read or write error,
// which it reports as one line on `err`.
int run_dialogue(std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace numcheck

#endif  // NUMCHECK_DIALOGUE_H
