// The platform's own wait, on real descriptors: it must block until the
// descriptor is ready, not spin, and report a failure as its own errno.

#include "platform/platform_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "support/conversation.h"

namespace numcheck {
namespace {

using test::kQuiet;

// A pipe whose ends are both non-blocking, closed at the end of the test.
class NonBlockingPipe {
 public:
  NonBlockingPipe() {
    EXPECT_EQ(pipe(ends_), 0);
    for (const int fd : ends_) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  NonBlockingPipe(const NonBlockingPipe&) = delete;
  NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
  ~NonBlockingPipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  [[nodiscard]] int reader() const { return ends_[0]; }
  [[nodiscard]] int writer() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

// Runs `action` on another thread after a pause, and tells whether it ran.
class Later {
 public:
  template <typename Action>
  explicit Later(Action action)
      : thread_([this, action] {
          std::this_thread::sleep_for(kQuiet);
          done_ = true;  // before the action, which may end the wait at once
          action();
        }) {}
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;
  ~Later() { thread_.join(); }
  [[nodiscard]] bool done() const { return done_; }

 private:
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

TEST(PlatformWaitTest, ReturnsOnlyOnceThereIsSomethingToRead) {
  NonBlockingPipe pipe;
  PlatformIo io;
  const Later writes([&] { ASSERT_EQ(write(pipe.writer(), "7", 1), 1); });
  EXPECT_EQ(io.wait(pipe.reader(), Readiness::kReadable), 0);
  EXPECT_TRUE(writes.done()) << "the wait ended before the input came";
}

TEST(PlatformWaitTest, ReturnsOnlyOnceThereIsRoomToWrite) {
  NonBlockingPipe pipe;
  const char block[4096] = {};
  while (write(pipe.writer(), block, sizeof block) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  PlatformIo io;
  const Later reads([&] {
    char drained[1 << 16];
    while (read(pipe.reader(), drained, sizeof drained) > 0) {
    }
  });
  EXPECT_EQ(io.wait(pipe.writer(), Readiness::kWritable), 0);
  EXPECT_TRUE(reads.done()) << "the wait ended while the pipe was full";
}

TEST(PlatformWaitTest, RefusesADescriptorItCannotWaitOn) {
  // A set of descriptors holds those below FD_SETSIZE alone.
  PlatformIo io;
  for (const int fd : {-1, FD_SETSIZE, FD_SETSIZE + 1}) {
    SCOPED_TRACE(testing::Message() << "descriptor " << fd);
    EXPECT_EQ(io.wait(fd, Readiness::kReadable), EINVAL);
    EXPECT_EQ(io.wait(fd, Readiness::kWritable), EINVAL);
  }
}

TEST(PlatformWaitTest, FailsWithItsOwnError) {
  PlatformIo io;
  NonBlockingPipe pipe;
  const int closed = dup(pipe.reader());
  close(closed);
  EXPECT_EQ(io.wait(closed, Readiness::kReadable), EBADF);
}

}  // namespace
}  // namespace numcheck
