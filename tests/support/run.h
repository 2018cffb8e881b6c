// Running the built numcheck to its end, on any platform.

#ifndef NUMCHECK_TESTS_SUPPORT_RUN_H
#define NUMCHECK_TESTS_SUPPORT_RUN_H

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace numcheck::test {

using std::chrono::milliseconds;

// How long any wait for the child may last: long enough for a loaded machine,
// so that only a hang fails the test, and no longer. Natively a line takes
// microseconds and a short run milliseconds; an emulator (qemu-user, or Wine,
// under which the Windows tests run) takes up to seconds to start a program
// and runs it many times slower, so it gets six times as long.
milliseconds patience();

// Where the built numcheck is.
const char* numcheck_path();

// How to start it: the program, behind the emulator that runs the target's
// programs where there is one. Ends in a null pointer, as exec wants it.
const char* const* numcheck_argv();

// The same as a shell command, each word quoted.
std::string numcheck_command();

// Where a finished run's standard streams were.
enum class Redirect {
  kNone,            // input from the given bytes, output and error captured
  kStdoutFull,      // standard output on /dev/full
  kStdoutClosed,    // standard output closed
  kStdinDirectory,  // standard input a directory
  kStdinClosed,     // standard input closed
};

// Whether the system has /dev/full, a device that is always full; on
// Windows only Wine has it.
bool full_device_exists();

// What a finished run left behind.
struct Run {
  std::string out;
  std::string err;
  int status;  // the exit status, 128 + the signal that ended it, or -1 if it
               // had to be killed when its time ran out
};

// Runs numcheck to its end on `input`, arranged as `redirect` says, with one
// argument, `arg`, if it is not empty; kills it once `limit` has run out.
Run run_numcheck(std::string_view input, Redirect redirect = Redirect::kNone,
                 const std::string& arg = {}, milliseconds limit = patience());

// The platform's part of run_numcheck: starts numcheck with these files as
// its standard streams, arranged as `redirect` says, and returns its status
// once it has ended, or -1 once `limit` has run out.
int run_on_files(std::FILE* in, std::FILE* out, std::FILE* err,
                 Redirect redirect, const std::string& arg, milliseconds limit);

}  // namespace numcheck::test

#endif  // NUMCHECK_TESTS_SUPPORT_RUN_H
