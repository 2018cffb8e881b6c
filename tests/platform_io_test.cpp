// The platform's own wait, on real descriptors: it must block until the
// descriptor is ready for the call it waits for, not spin, whatever the
// descriptor's number, and report a failure as its own errno.

#include "platform/platform_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "support/conversation.h"

namespace numcheck {
namespace {

using test::kQuiet;

// Where the end that is waited on sits. Each end of a pair of sockets is
// writable as well as readable, unlike a pipe's, so a wait that watched for
// the wrong one would end at once. A number from 256 up, or at the top of
// what a set holds, would be lost in a descriptor kept in 8 bits: its alias
// (the number modulo 256) is closed, so such a wait fails instead of hanging.
struct Place {
  const char* what;
  bool socket;
  int number;  // what the end is moved to; -1: where it was opened
};

const Place kPlaces[] = {
    {"a pipe", false, -1},
    {"a pair of sockets", true, -1},
    {"a pipe at descriptor 300", false, 300},
    {"a pipe at descriptor FD_SETSIZE - 1", false, FD_SETSIZE - 1},
};

// Two connected non-blocking descriptors, as `place` says, closed at the end
// of the test: bytes written to writer() are read from reader().
class Channel {
 public:
  explicit Channel(const Place& place) {
    if (place.socket) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends_), 0);
    } else {
      EXPECT_EQ(pipe(ends_), 0);
    }
    for (const int fd : ends_) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel() {
    close(ends_[0]);
    close(ends_[1]);
  }
  [[nodiscard]] int reader() const { return ends_[0]; }
  [[nodiscard]] int writer() const { return ends_[1]; }

  // Moves the reader (0) or the writer (1) to `number`, if it is not -1.
  void move(int end, int number) {
    if (number < 0) {
      return;
    }
    // A descriptor this high may be past the limit that the test starts with.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur <= static_cast<rlim_t>(number)) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, FD_SETSIZE);
      setrlimit(RLIMIT_NOFILE, &files);
    }
    ASSERT_EQ(fcntl(number % 256, F_GETFD), -1)
        << "descriptor " << number % 256 << " must be closed";
    ASSERT_EQ(dup2(ends_[end], number), number) << std::strerror(errno);
    close(ends_[end]);
    ends_[end] = number;
  }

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
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    Channel channel(place);
    ASSERT_NO_FATAL_FAILURE(channel.move(0, place.number));
    PlatformIo io;
    const Later writes([&] { ASSERT_EQ(write(channel.writer(), "7", 1), 1); });
    EXPECT_EQ(io.wait(channel.reader(), Readiness::kReadable), 0);
    EXPECT_TRUE(writes.done()) << "the wait ended before the input came";
  }
}

TEST(PlatformWaitTest, ReturnsOnlyOnceThereIsRoomToWrite) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    Channel channel(place);
    ASSERT_NO_FATAL_FAILURE(channel.move(1, place.number));
    if (place.socket) {
      // Something to read as well, which is not what the wait is for.
      ASSERT_EQ(write(channel.reader(), "7", 1), 1);
    }
    const char block[4096] = {};
    while (write(channel.writer(), block, sizeof block) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    PlatformIo io;
    const Later reads([&] {
      char drained[1 << 16];
      while (read(channel.reader(), drained, sizeof drained) > 0) {
      }
    });
    EXPECT_EQ(io.wait(channel.writer(), Readiness::kWritable), 0);
    EXPECT_TRUE(reads.done()) << "the wait ended while the output was full";
  }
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
  Channel channel(kPlaces[0]);
  const int closed = dup(channel.reader());
  close(closed);
  EXPECT_EQ(io.wait(closed, Readiness::kReadable), EBADF);
}

}  // namespace
}  // namespace numcheck
