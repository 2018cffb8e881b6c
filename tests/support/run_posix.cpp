// Runs the built numcheck as a child process, on POSIX systems.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "support/conversation.h"
#include "support/run.h"

namespace numcheck::test {

bool full_device_exists() { return access("/dev/full", W_OK) == 0; }

int run_on_files(std::FILE* in, std::FILE* out, std::FILE* err,
                 Redirect redirect, const std::string& arg,
                 milliseconds limit) {
  const pid_t pid = start_numcheck(
      [&] {
        // The files take descriptors 0, 1 and 2 first, so that each case below changes just the
        // one it names. A duplicate shares its file position with the original.
        dup2(fileno(in), 0);
        dup2(fileno(out), 1);
        dup2(fileno(err), 2);
        switch (redirect) {
          case Redirect::kNone:
            break;
          case Redirect::kStdoutFull:
            // This device can be opened, but every write to it fails with ENOSPC.
            dup2(open("/dev/full", O_WRONLY), 1);
            break;
          case Redirect::kStdoutClosed:
            close(1);
            break;
          case Redirect::kStdinDirectory:
            // A directory opens for reading, yet read on it fails with EISDIR.
            dup2(open("/", O_RDONLY | O_DIRECTORY), 0);
            break;
          case Redirect::kStdinClosed:
            close(0);
            break;
        }
      },
      arg);
  // The limit counts from here, once the child is started.
  return wait_for(pid, limit);
}

}  // namespace numcheck::test
