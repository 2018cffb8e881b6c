// The watch over every test's deadline: a thread that ends the test program
// when the running test overstays it.

#include "support/deadline.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "support/descendants.h"
#include "support/run.h"

namespace numcheck::test {
namespace {

using Clock = std::chrono::steady_clock;

// The running test and its deadline, watched by a thread of its own. Made
// once and never destroyed, since the thread waits on it to the end.
class Watch {
 public:
  Watch() {
    std::thread([this] { run(); }).detach();
  }

  // Starts the deadline of `test`, or stops watching for "".
  void start(std::string test, std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    test_ = std::move(test);
    restart(limit);
  }

  void extend(std::chrono::milliseconds limit) {
    const std::lock_guard lock(mutex_);
    restart(limit);
  }

 private:
  // With the lock held.
  void restart(std::chrono::milliseconds limit) {
    limit_ = limit;
    deadline_ = Clock::now() + limit;
    changed_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (test_.empty()) {
        changed_.wait(lock);
      } else if (Clock::now() < deadline_) {
        changed_.wait_until(lock, deadline_);
      } else {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "%s did not end within %lld s: a loop or a call in the "
                     "test's own process never returned\n",
                     test_.c_str(),
                     static_cast<long long>(limit_.count() / 1000));
        std::fflush(stderr);
        // What the test started would live on, and might hold CTest's pipe
        // open until CTest's own limit: it ends first. The lock stays held
        // to the end: a test that returns meanwhile waits for it in
        // OnTestEnd, so the program cannot go on to end as a pass.
        end_descendants();
        std::_Exit(1);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string test_;  // the running test, or "" between tests
  std::chrono::milliseconds limit_{};
  Clock::time_point deadline_;
};

Watch* watch = nullptr;

class Watchdog final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    watch->start(std::string(test.test_suite_name()) + "." + test.name(),
                 3 * patience());
  }
  // Waits for the watch's lock: once a deadline has passed, for good.
  void OnTestEnd(const testing::TestInfo& /*test*/) override {
    watch->start({}, {});
  }
};

}  // namespace

void watch_deadlines() {
  hold_descendants();
  watch = new Watch;
  // GoogleTest owns its listeners.
  testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
}

void extend_deadline(std::chrono::milliseconds limit) {
  if (watch != nullptr) {
    watch->extend(limit);
  }
}

}  // namespace numcheck::test
