// The platform's own wait, on real descriptors: it must block until the
// descriptor is ready for the call it waits for, not spin, whatever the
// descriptor's number, and report a failure as its own errno. A wait that
// blocks for good is made in a child process, which the test can end.

#include "platform/platform_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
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

// The platform's wait on `fd`, made in a child process, so that a wait that
// never returns fails the test instead of hanging it: the child ends with the
// wait's result, and is killed once the tests' patience runs out.
class WaitInChild {
 public:
  WaitInChild(int fd, Readiness readiness) {
    int waiting[2];
    if (pipe(waiting) != 0) {
      test::fail("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
      test::fail("fork");
    }
    if (pid_ == 0) {
      close(waiting[0]);
      // Says that the wait is about to begin, then waits.
      (void)!write(waiting[1], "w", 1);
      PlatformIo io;
      _exit(io.wait(fd, readiness));
    }
    close(waiting[1]);
    // However late the child runs, the test looks at it only once it waits.
    pollfd started{waiting[0], POLLIN, 0};
    EXPECT_EQ(poll(&started, 1, static_cast<int>(test::patience().count())), 1)
        << "the child never began to wait";
    close(waiting[0]);
  }
  WaitInChild(const WaitInChild&) = delete;
  WaitInChild& operator=(const WaitInChild&) = delete;
  ~WaitInChild() {
    if (!status_) {
      try {
        (void)finish(std::chrono::milliseconds(0));
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
    }
  }

  // Whether the wait has returned by now. The child stays to be waited for:
  // finish() tells how it ended.
  [[nodiscard]] bool returned() const {
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended,
               WEXITED | WNOHANG | WNOWAIT) != 0) {
      test::fail("look at the waiting child");
    }
    return ended.si_pid == pid_;
  }

  // The wait's result once it returns: 0, or the errno of its failure; -1 if
  // it has not returned within `limit`.
  [[nodiscard]] int finish(std::chrono::milliseconds limit = test::patience()) {
    if (!status_) {
      status_ = -1;  // first: a wait that fails is not made again at the end
      status_ = test::wait_for(pid_, limit);
    }
    return *status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// What a wait's result in a child says, for a failure's message.
std::string what_ended(int result) {
  return result > 128 ? "the wait ended its process by signal " +
                            std::to_string(result - 128)
                      : std::string(std::strerror(result));
}

TEST(PlatformWaitTest, ReturnsOnlyOnceThereIsSomethingToRead) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    Channel channel(place);
    ASSERT_NO_FATAL_FAILURE(channel.move(0, place.number));
    WaitInChild wait(channel.reader(), Readiness::kReadable);
    std::this_thread::sleep_for(kQuiet);
    ASSERT_FALSE(wait.returned())
        << "the wait returned while the pipe was empty";
    ASSERT_EQ(write(channel.writer(), "7", 1), 1);
    const int result = wait.finish();
    ASSERT_NE(result, -1) << "the wait did not return once the pipe held a "
                             "byte, within "
                          << test::patience().count() << " ms";
    EXPECT_EQ(result, 0) << what_ended(result);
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
    WaitInChild wait(channel.writer(), Readiness::kWritable);
    std::this_thread::sleep_for(kQuiet);
    ASSERT_FALSE(wait.returned())
        << "the wait returned while the pipe was full";
    char drained[1 << 16];
    while (read(channel.reader(), drained, sizeof drained) > 0) {
    }
    const int result = wait.finish();
    ASSERT_NE(result, -1) << "the wait did not return once the pipe had room, "
                             "within "
                          << test::patience().count() << " ms";
    EXPECT_EQ(result, 0) << what_ended(result);
  }
}

TEST(PlatformWaitTest, RefusesADescriptorItCannotWaitOn) {
  // A set of descriptors holds those below FD_SETSIZE alone.
  for (const int fd : {-1, FD_SETSIZE, FD_SETSIZE + 1}) {
    for (const Readiness readiness :
         {Readiness::kReadable, Readiness::kWritable}) {
      SCOPED_TRACE(testing::Message()
                   << "descriptor " << fd << ", waiting to "
                   << (readiness == Readiness::kReadable ? "read" : "write"));
      WaitInChild wait(fd, readiness);
      const int result = wait.finish();
      ASSERT_NE(result, -1) << "the wait on a descriptor it cannot wait on "
                               "did not return";
      EXPECT_EQ(result, EINVAL) << what_ended(result);
    }
  }
}

TEST(PlatformWaitTest, FailsWithItsOwnError) {
  Channel channel(kPlaces[0]);
  const int closed = dup(channel.reader());
  close(closed);
  WaitInChild wait(closed, Readiness::kReadable);
  const int result = wait.finish();
  ASSERT_NE(result, -1) << "the wait on a closed descriptor did not return";
  EXPECT_EQ(result, EBADF) << what_ended(result);
}

}  // namespace
}  // namespace numcheck
