// The deadline of every test.

#ifndef NUMCHECK_TESTS_SUPPORT_DEADLINE_H
#define NUMCHECK_TESTS_SUPPORT_DEADLINE_H

#include <chrono>

namespace numcheck::test {

// Every test has a deadline, three times the tests' patience from its start:
// far beyond what any test needs on a sound program, as its own waits for a
// child end sooner. A test still running then is caught in a loop or a call
// of the test's own process that never returns, which no wait of its own
// can end: the test program says which test, ends every process that it
// started (support/descendants.h), and ends, with status 1, rather than hang
// until CTest's time limit.
//
// Installs the watch over every test that follows; the test programs' entry
// point calls it once.
void watch_deadlines();

// Moves the running test's deadline to `limit` from now, for a test whose
// sound run takes longer, such as one over gigabytes of input.
void extend_deadline(std::chrono::milliseconds limit);

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_DEADLINE_H
