// The child processes of the POSIX tests: numcheck, or a shell command,
// each waited for with a deadline.

#include "support/conversation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace numcheck::test {
namespace {

using Clock = std::chrono::steady_clock;

// The words that start numcheck with `arg`, if it is not empty; made before
// a fork, since the child may not allocate.
std::vector<const char*> numcheck_words(const std::string& arg) {
  std::vector<const char*> words;
  for (const char* const* word = numcheck_argv(); *word != nullptr; ++word) {
    words.push_back(*word);
  }
  if (!arg.empty()) {
    words.push_back(arg.c_str());
  }
  words.push_back(nullptr);
  return words;
}

// In the child: becomes numcheck, or ends with 127.
[[noreturn]] void exec_numcheck(const std::vector<const char*>& words) {
  execv(words[0], const_cast<char* const*>(words.data()));
  _exit(127);
}

// A pipe whose ends are closed in the programs that we start.
void make_pipe(int (&ends)[2]) {
  if (pipe(ends) != 0) {
    fail("pipe");
  }
  for (const int fd : ends) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// One read of at most `size` bytes from `fd`, once it has any before
// `deadline`: "" at the end, or when the deadline passes first.
std::string read_once(int fd, std::size_t size, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  pollfd ready{fd, POLLIN, 0};
  if (left.count() <= 0 ||
      poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
    return {};
  }
  char buffer[4096];
  const ssize_t n = read(fd, buffer, std::min(sizeof buffer, size));
  // 0 is the end, and a terminal says EIO once its other side has closed.
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      fail("write to numcheck");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

pid_t start_numcheck(const std::function<void()>& setup,
                     const std::string& arg) {
  const std::vector<const char*> words = numcheck_words(arg);
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    if (setup) {
      setup();
    }
    exec_numcheck(words);
  }
  return pid;
}

int wait_for(pid_t pid, milliseconds limit) {
  if (pid <= 0) {
    // waitpid and kill would take it for a group of processes, or all.
    throw std::invalid_argument("no child to wait for: pid " +
                                std::to_string(pid));
  }
  const auto deadline = Clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    if (ended < 0 && errno != EINTR) {
      fail("wait for a child");
    }
    if (Clock::now() > deadline) {
      kill(getpgid(pid) == pid ? -pid : pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
          fail("wait for a killed child");
        }
      }
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
}

int run_shell(const std::string& command, const std::function<void()>& setup,
              milliseconds limit) {
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    setpgid(0, 0);
    std::signal(SIGPIPE, SIG_DFL);
    const int null = open("/dev/null", O_RDONLY);
    if (null > 0) {
      dup2(null, 0);
      close(null);
    }
    if (setup) {
      setup();
    }
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set here as well, so that the group exists whichever runs first.
  setpgid(pid, pid);
  const int status = wait_for(pid, limit);
  // The group outlives its leader while any of it runs: a program that a
  // killed tracer let go, say.
  kill(-pid, SIGKILL);
  return status;
}

bool strace_installed() {
  // The shell's own word that it did not find strace is a status of its
  // own, which no failure to start it gives (that is 127, or a throw).
  constexpr int kNotFound = 3;
  const int status = run_shell("command -v strace >/dev/null 2>&1 || exit " +
                               std::to_string(kNotFound));
  if (status != 0 && status != kNotFound) {
    throw std::runtime_error("the look for strace ended with status " +
                             std::to_string(status));
  }
  return status == 0;
}

void limit_file_size(std::size_t bytes) {
  const rlimit most{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &most);
}

Conversation Conversation::over_pipes(const std::function<void()>& setup) {
  int to_child[2];
  int from_child[2];
  make_pipe(to_child);
  make_pipe(from_child);
  const pid_t pid = start_numcheck([&] {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    if (setup) {
      setup();
    }
  });
  close(to_child[0]);
  close(from_child[1]);
  return {pid, to_child[1], from_child[0]};
}

Conversation Conversation::on_terminal() {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
    fail("pseudo-terminal");
  }
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  const std::string name = ptsname(terminal);
  const std::vector<const char*> words = numcheck_words({});
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    // A session of its own, with the terminal as its controlling terminal,
    // as a login shell would start it.
    setsid();
    const int user_side = open(name.c_str(), O_RDWR);
#ifdef TIOCSCTTY
    ioctl(user_side, TIOCSCTTY, 0);
#endif
    for (int fd = 0; fd <= 2; ++fd) {
      dup2(user_side, fd);
    }
    exec_numcheck(words);
  }
  return {pid, terminal, dup(terminal)};
}

Conversation::Conversation(Conversation&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)) {}

Conversation::~Conversation() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // a test that stopped early: end the child now
    try {
      (void)finish();
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  close_fd(input_);
  close_fd(output_);
}

void Conversation::send(std::string_view bytes) const {
  write_all(input_, bytes);
}

std::string Conversation::receive(std::string_view expected,
                                  milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  std::string text;
  while (text.size() < expected.size()) {
    const std::size_t before = text.size();
    text += read_once(output_, expected.size() - before, deadline);
    if (text.size() == before) {
      break;
    }
    // Only the bytes just read: what came before them matched already.
    const auto differs =
        std::mismatch(text.begin() + static_cast<std::ptrdiff_t>(before),
                      text.end(),
                      expected.begin() + static_cast<std::ptrdiff_t>(before))
            .first;
    if (differs != text.end()) {
      text.erase(differs + 1, text.end());
      break;
    }
  }
  return text;
}

std::string Conversation::next_bytes(milliseconds limit) const {
  return read_once(output_, 4096, Clock::now() + limit);
}

std::size_t Conversation::unread_output() const {
  int count = 0;
  return ioctl(output_, FIONREAD, &count) == 0 ? static_cast<std::size_t>(count)
                                               : 0;
}

void Conversation::close_input() { close_fd(input_); }

void Conversation::close_output() { close_fd(output_); }

int Conversation::finish() {
  // Wait first: closing a terminal's master side would hang up on the child.
  const int status = wait_for(std::exchange(pid_, -1));
  close_fd(input_);
  close_fd(output_);
  return status;
}

}  // namespace numcheck::test
