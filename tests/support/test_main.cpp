// The test programs' entry point.

#include <gtest/gtest.h>

#include "support/deadline.h"

#ifndef _WIN32
#include <fcntl.h>

#include <csignal>
#endif

int main(int argc, char** argv) {
#ifndef _WIN32
  // Started with a standard descriptor closed, a test program would hand its
  // number out to its own pipes and files, which then land where a child's
  // standard streams are arranged: each is opened on the null device first.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      (void)open("/dev/null", O_RDWR);  // the lowest free number: fd
    }
  }
  // Ignored SIGCHLD, which a program passes on to what it starts, would let
  // the system reap our children unasked, and no wait would find them.
  std::signal(SIGCHLD, SIG_DFL);
#endif
  testing::InitGoogleTest(&argc, argv);
  numcheck::test::watch_deadlines();
  return RUN_ALL_TESTS();
}
