// Starting the built numcheck as a child, and talking with it through pipes
// or a terminal, with a deadline on every wait.

#ifndef NUMCHECK_TESTS_SUPPORT_CONVERSATION_H
#define NUMCHECK_TESTS_SUPPORT_CONVERSATION_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "support/run.h"

namespace numcheck::test {

// Long enough for a line already written to arrive: how long to wait to see
// that nothing comes.
inline constexpr milliseconds kQuiet{200};

// Fails the test with the reason that errno gives for the call `what`, by a
// std::system_error, which GoogleTest reports.
[[noreturn]] void fail(const char* what);

// Starts the built numcheck with one argument, `arg`, if it is not empty.
// `setup` runs in the child just before the program starts, to arrange its
// descriptors and signals; SIGPIPE starts at its default action there,
// whatever ours is. Returns the child's pid.
pid_t start_numcheck(const std::function<void()>& setup,
                     const std::string& arg = {});

// Waits for `pid` to end, killing it once `limit` has run out, and with it
// its process group if it leads one. Returns the exit status, 128 + the
// signal that ended it, or -1 if it had to be killed. A wait that fails
// (no such child, or none at all) throws, with its reason.
int wait_for(pid_t pid, milliseconds limit = patience());

// Runs `command` with sh, in a process group of its own, its standard input
// on the null device unless `setup` (run in the child) arranges otherwise,
// and waits for it as wait_for does. Whatever the command started and left
// running is ended with it: nothing outlives the call. Returns as wait_for.
int run_shell(const std::string& command,
              const std::function<void()>& setup = {},
              milliseconds limit = patience());

// Whether strace is installed, for the tests that run numcheck under it. A
// look that cannot tell (a failed fork, a shell that does not start) throws,
// with what went wrong: a failure, not a reason to skip.
bool strace_installed();

// In a child: a write past `bytes` in any file ends the writer by SIGXFSZ,
// so that a run that writes without end stops at once.
void limit_file_size(std::size_t bytes);

// numcheck running with its standard input and output on our descriptors:
// two pipes, or a pseudo-terminal.
class Conversation {
 public:
  // `setup` runs in the child as in start_numcheck, after the pipes are set.
  static Conversation over_pipes(const std::function<void()>& setup = {});
  static Conversation on_terminal();

  Conversation(Conversation&& other) noexcept;
  Conversation& operator=(Conversation&&) = delete;
  ~Conversation();

  // Writes all of `bytes` to the child's input.
  void send(std::string_view bytes) const;
  // Reads the child's output until `expected` has come, and returns what
  // came: less if the output ends or `limit` runs out first, and no more than
  // the first byte that differs, as soon as it arrives.
  [[nodiscard]] std::string receive(std::string_view expected,
                                    milliseconds limit = patience()) const;
  // Waits for the child's next bytes, or the end of its output, and returns
  // the bytes: none at the end, or if `limit` ran out.
  [[nodiscard]] std::string next_bytes(milliseconds limit = patience()) const;
  // How many bytes of the child's output wait in the pipe, unread.
  [[nodiscard]] std::size_t unread_output() const;
  // Ends the child's input (pipes only: a terminal ends it with Ctrl-D).
  void close_input();
  // Stops reading the child's output, as a reader that went away.
  void close_output();
  // Waits for the child, then closes what is left of ours: see wait_for.
  int finish();

  [[nodiscard]] int input_fd() const { return input_; }
  [[nodiscard]] int output_fd() const { return output_; }

 private:
  Conversation(pid_t pid, int input, int output)
      : pid_(pid), input_(input), output_(output) {}

  pid_t pid_;
  int input_;   // the child's standard input, our end
  int output_;  // the child's standard output, our end
};

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_CONVERSATION_H
