// Runs the built numcheck as a child process, on POSIX systems.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/conversation.h"
#include "support/files.h"
#include "support/run.h"

namespace numcheck::test {

const char* numcheck_path() { return NUMCHECK_BINARY; }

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
  Run run{contents(out), contents(err), status};
  for (std::FILE* file : {in, out, err}) {
    std::fclose(file);
  }
  return run;
}

}  // namespace numcheck::test
