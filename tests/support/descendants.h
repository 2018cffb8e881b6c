// Every process that a test program starts, and every one that those start
// in turn, held on to, so that a test past its deadline ends them all.

#ifndef NUMCHECK_TESTS_SUPPORT_DESCENDANTS_H
#define NUMCHECK_TESTS_SUPPORT_DESCENDANTS_H

namespace numcheck::test {

// Keeps every process that this program starts from now on within reach,
// wherever it goes: on Linux, each bears a mark in its environment, and one
// whose parent ends comes to us rather than to init (but under qemu-user,
// which refuses that: there the mark alone finds it, unless it clears its
// environment); on Windows, each belongs to a job that ends with this
// program. watch_deadlines() calls it once, before any test.
void hold_descendants();

// Ends every process that this program started, and theirs, in whatever
// process group or session they are, so that none keeps running, or keeps a
// pipe of CTest's open, once this program has ended. On Linux, ends them
// before it returns, within some seconds, and reaps each that is then its
// child: under qemu-user, which refuses to make this program their
// subreaper, an orphan has gone to init, which reaps it instead. On Windows,
// they end as this program does. On other POSIX systems it finds none, and
// this program ends alone.
void end_descendants();

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_DESCENDANTS_H
