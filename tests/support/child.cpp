/*
 * Runs numcheck as a child process, either to its end with temporary files as its standard
 * streams, or step by step over two pipes or a pseudo-terminal. Each way forks and then replaces
 * the child with the program; an exec that fails shows up as exit status 127. Both ways collect
 * the child through wait_for, which bounds the wait with a deadline. A Conversation owns the pid
 * and our descriptors until finish() has reaped the child and closed them.
 */
#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace numcheck::test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so call it right after the failed call, before anything else can change the value.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child: becomes numcheck, or ends with 127.
[[noreturn]] void exec_numcheck(const std::string& arg) {
  if (arg.empty()) {
    execl(NUMCHECK_BINARY, "numcheck", nullptr);
  } else {
    execl(NUMCHECK_BINARY, "numcheck", arg.c_str(), nullptr);
  }
  // Reached only if execl failed. _exit skips the exit handlers and stdio buffers copied from the
  // test process.
  _exit(127);
}

void close_fd(int& fd) {
  if (fd >= 0) {
    close(fd);
    // With -1 stored, a second close does nothing, rather than closing a descriptor that has since
    // reused the number.
    fd = -1;
  }
}

std::string read_some(int fd, std::size_t size, milliseconds patience) {
  // One deadline covers the whole loop, so output that trickles in cannot extend the wait: each
  // poll gets only the time left.
  const auto deadline = Clock::now() + patience;
  std::string text;
  while (text.size() < size) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 ||
        poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    char buffer[4096];
    // Never takes more than was asked for, so later output stays for the next call: a size of 5000
    // allows 4096 bytes at first, then 904.
    const ssize_t n =
        read(fd, buffer, std::min(sizeof buffer, size - text.size()));
    if (n <= 0) {
      break;  // the end, or EIO once a terminal's other side has closed
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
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

std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\t':
        text += "\\t";
        break;
      case '\n':
        text += "\\n";
        break;
      case '\r':
        text += "\\r";
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          // Room for the backslash, the x, two digits and the final null: byte 0x85 becomes \x85.
          char code[5];
          std::snprintf(code, sizeof code, "\\x%02X", byte);
          text += code;
        } else {
          text += c;
        }
    }
  }
  return text;
}

std::FILE* file_holding(std::string_view bytes) {
  std::FILE* file = std::tmpfile();
  // The flush matters because a child reads through the descriptor and cannot see our stdio
  // buffer; the seek puts the offset it will share back at 0.
  if (file == nullptr ||
      std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    fail("temporary file");
  }
  return file;
}

std::string rest_of(std::FILE* file) {
  std::string text;
  for (int c = std::getc(file); c != EOF; c = std::getc(file)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

const char* numcheck_path() { return NUMCHECK_BINARY; }

std::string contents(std::FILE* file) {
  std::rewind(file);
  return rest_of(file);
}

pid_t start_numcheck(const std::function<void()>& setup,
                     const std::string& arg) {
  const pid_t pid = fork();
  if (pid < 0) {
    fail("fork");
  }
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so it is reset here, before setup, which may
    // still change it.
    std::signal(SIGPIPE, SIG_DFL);
    if (setup) {
      setup();
    }
    exec_numcheck(arg);
  }
  return pid;
}

int wait_for(pid_t pid, milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so that no zombie is left.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  // A child ended by SIGPIPE (13) gives 141, for example.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

Run run_numcheck(std::string_view input, Redirect redirect,
                 const std::string& arg) {
  std::FILE* in = file_holding(input);
  std::FILE* out = file_holding({});
  std::FILE* err = file_holding({});
  const pid_t pid = start_numcheck(
      [&] {
        dup2(fileno(in), 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        // Runs after the three dup2 calls, so a special case replaces the stream set above.
        switch (redirect) {
          case Redirect::kNone:
            break;
          case Redirect::kStdoutFull:
            dup2(open("/dev/full", O_WRONLY), 1);
            break;
          case Redirect::kStdoutClosed:
            close(1);
            break;
          case Redirect::kStdinDirectory:
            dup2(open("/", O_RDONLY | O_DIRECTORY), 0);
            break;
          case Redirect::kStdinClosed:
            close(0);
            break;
        }
      },
      arg);
  const int status = wait_for(pid);
  // The files are read only after the child has ended, when its output is complete.
  Run run{contents(out), contents(err), status};
  for (std::FILE* file : {in, out, err}) {
    std::fclose(file);
  }
  return run;
}

Conversation Conversation::over_pipes(const std::function<void()>& setup) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const pid_t pid = start_numcheck([&] {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    if (setup) {
      setup();
    }
  });
  // If we kept the child's ends open, receive() would never see the end of the output, as we would
  // hold a writer ourselves.
  close(to_child[0]);
  close(from_child[1]);
  return {pid, to_child[1], from_child[0]};
}

Conversation Conversation::on_terminal() {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) {
    fail("forkpty");
  }
  if (pid == 0) {
    exec_numcheck({});
  }
  // The duplicate gives input and output separate descriptors, each closed on its own.
  return {pid, terminal, dup(terminal)};
}

// The source is left with -1 throughout, so its destructor neither kills the child nor closes the
// descriptors.
Conversation::Conversation(Conversation&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)) {}

Conversation::~Conversation() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);  // a test that stopped early: end the child now
    finish();
  }
}

void Conversation::send(std::string_view bytes) const {
  write_all(input_, bytes);
}

std::string Conversation::receive(std::size_t size,
                                  milliseconds patience) const {
  return read_some(output_, size, patience);
}

void Conversation::close_input() { close_fd(input_); }

void Conversation::close_output() { close_fd(output_); }

int Conversation::finish() {
  // Wait first: closing a terminal's master side would hang up on the child.
  const int status = wait_for(pid_);
  // Tells the destructor that the child is already reaped: its pid may by then belong to another
  // process.
  pid_ = -1;
  close_fd(input_);
  close_fd(output_);
  return status;
}

}  // namespace numcheck::test
