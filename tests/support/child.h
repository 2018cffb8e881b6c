#ifndef NUMCHECK_TESTS_SUPPORT_CHILD_H
#define NUMCHECK_TESTS_SUPPORT_CHILD_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace numcheck::test {

using std::chrono::milliseconds;

// How long any wait for the child may last: long enough for a loaded machine,
// short enough that a hang fails the test instead of stalling it.
inline constexpr milliseconds kPatience{60'000};

// `bytes` in C notation, for failure messages: "\t7\x85\n".
std::string escaped(std::string_view bytes);

// A temporary file that holds `bytes`, positioned at its start.
std::FILE* file_holding(std::string_view bytes);

// The bytes of `file` from its position to its end.
std::string rest_of(std::FILE* file);

// All the bytes of `file`, whoever wrote them.
std::string contents(std::FILE* file);

// Where the built numcheck is.
const char* numcheck_path();

// Starts the built numcheck with one argument, `arg`, if it is not empty.
// `setup` runs in the child just before the program starts, to arrange its
// descriptors and signals; SIGPIPE starts at its default action there,
// whatever ours is. Returns the child's pid.
pid_t start_numcheck(const std::function<void()>& setup,
                     const std::string& arg = {});

// Waits for `pid` to end, killing it once `patience` has run out. Returns the
// exit status, 128 + the signal that ended it, or -1 if it had to be killed.
int wait_for(pid_t pid, milliseconds patience = kPatience);

// Where a finished run's standard streams were.
enum class Redirect {
  kNone,            // input from the given bytes, output and error captured
  kStdoutFull,      // standard output on /dev/full
  kStdoutClosed,    // standard output closed
  kStdinDirectory,  // standard input a directory
  kStdinClosed,     // standard input closed
};

// What a finished run left behind.
struct Run {
  std::string out;
  std::string err;
  int status;  // as wait_for returns it
};

// Runs numcheck to its end on `input`, arranged as `redirect` says.
Run run_numcheck(std::string_view input, Redirect redirect = Redirect::kNone,
                 const std::string& arg = {});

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
  // Reads the child's output until `size` bytes have come, the output ends,
  // or `patience` runs out, and returns what came.
  [[nodiscard]] std::string receive(std::size_t size,
                                    milliseconds patience = kPatience) const;
  // Ends the child's input (pipes only: a terminal ends it with Ctrl-D).
  void close_input();
  // Stops reading the child's output, as a reader that went away.
  void close_output();
  // Waits for the child, then closes what is left of ours: see wait_for.
  int finish();

  [[nodiscard]] int input_fd() const { return input_; }

 private:
  Conversation(pid_t pid, int input, int output)
      : pid_(pid), input_(input), output_(output) {}

  pid_t pid_;
  int input_;   // the child's standard input, our end
  int output_;  // the child's standard output, our end
};

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_CHILD_H
