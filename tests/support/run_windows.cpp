// Runs the built numcheck.exe as a child process, on Windows. It is started
// as a shell starts a program, with its standard handles and no C runtime
// descriptors passed on, so that it opens its standard streams in text mode.

#include <fcntl.h>
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "support/run.h"

namespace numcheck::test {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": error " + std::to_string(GetLastError()));
}

HANDLE inheritable(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE ||
      !SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    fail("handle for numcheck");
  }
  return handle;
}

HANDLE handle_of(std::FILE* file) {
  return inheritable(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

// A handle of our own on `path`; Wine finds Linux paths on its Z: drive.
HANDLE opened(const char* path, DWORD access, DWORD flags) {
  return inheritable(CreateFileA(path, access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, flags, nullptr));
}

// Starts numcheck on the given handles and waits for it, at most `limit`.
int run_with(HANDLE in, HANDLE out, HANDLE err, const std::string& arg,
             milliseconds limit) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::string command = std::string("\"") + numcheck_path() + "\"";
  if (!arg.empty()) {
    command += " " + arg;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    fail("start numcheck");
  }
  CloseHandle(process.hThread);
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess,
                          static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    return -1;
  }
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

bool full_device_exists() {
  const HANDLE full = CreateFileA("/dev/full", GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (full == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(full);
  return true;
}

int run_on_files(std::FILE* in, std::FILE* out, std::FILE* err,
                 Redirect redirect, const std::string& arg,
                 milliseconds limit) {
  HANDLE child_in = handle_of(in);
  HANDLE child_out = handle_of(out);
  HANDLE own = nullptr;  // a handle opened for this run alone
  switch (redirect) {
    case Redirect::kNone:
      break;
    case Redirect::kStdoutFull:
      child_out = own = opened("/dev/full", GENERIC_WRITE, 0);
      break;
    case Redirect::kStdoutClosed:
      child_out = nullptr;
      break;
    case Redirect::kStdinDirectory:
      child_in = own = opened("/", GENERIC_READ, FILE_FLAG_BACKUP_SEMANTICS);
      break;
    case Redirect::kStdinClosed:
      child_in = nullptr;
      break;
  }
  const int status = run_with(child_in, child_out, handle_of(err), arg, limit);
  if (own != nullptr) {
    CloseHandle(own);
  }
  return status;
}

}  // namespace numcheck::test
