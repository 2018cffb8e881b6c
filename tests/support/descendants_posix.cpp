// A test program's descendants on POSIX systems, found through Linux's /proc;
// elsewhere they are not found, and a test past its deadline ends alone.

#include "support/descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace numcheck::test {
namespace {

// What each descendant carries in its environment, unless it clears it:
// this program's process ID.
constexpr const char* kMark = "NUMCHECK_TEST_PROGRAM";

std::string mark() {
  return std::string(kMark) + "=" + std::to_string(getpid());
}

// The whole of a file of /proc, or "" once its process has ended.
std::string read_proc(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return text;
  }
  char block[4096];
  for (ssize_t n = 0; (n = read(fd, block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

struct Process {
  pid_t pid;
  pid_t parent;
  bool running;  // not a zombie, which holds no file open
  bool marked;   // its environment holds our mark
};

// Every process that /proc lists but this one, with its parent and whether
// it bears the mark `marked`.
std::vector<Process> processes(const std::string& marked) {
  std::vector<Process> all;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return all;
  }
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == getpid()) {
      continue;
    }
    const std::string directory = "/proc/" + std::string(entry->d_name);
    const std::string stat = read_proc(directory + "/stat");
    // "pid (name) state parent ...": the name may hold any byte, a ')' too,
    // so the state follows the last one.
    const std::size_t name_end = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (name_end == std::string::npos ||
        std::sscanf(stat.c_str() + name_end + 1, " %c %d", &state, &parent) !=
            2) {
      continue;  // it has ended since
    }
    // Variables, each ended by a null byte.
    const std::string environment = '\0' + read_proc(directory + "/environ");
    all.push_back(
        {static_cast<pid_t>(pid), static_cast<pid_t>(parent),
         state != 'Z' && state != 'X',
         environment.find('\0' + marked + '\0') != std::string::npos});
  }
  closedir(proc);
  return all;
}

// The descendants of this process that still run: those whose parents lead
// to us, and those that bear our mark.
std::vector<pid_t> running_descendants() {
  const std::vector<Process> all = processes(mark());
  std::vector<pid_t> family{getpid()};
  for (std::size_t i = 0; i < family.size(); ++i) {
    for (const Process& process : all) {
      if (process.parent == family[i]) {
        family.push_back(process.pid);
      }
    }
  }
  std::vector<pid_t> running;
  for (const Process& process : all) {
    const bool ours = process.marked || std::find(family.begin(), family.end(),
                                                  process.pid) != family.end();
    if (ours && process.running) {
      running.push_back(process.pid);
    }
  }
  return running;
}

}  // namespace

void hold_descendants() {
  // Each descendant bears the mark, and one whose parent ends (as a daemon
  // leaves its own) comes to us rather than to init. qemu-user refuses the
  // latter: there the mark alone finds it, unless it clears its environment.
  setenv(kMark, std::to_string(getpid()).c_str(), 1);
#ifdef PR_SET_CHILD_SUBREAPER
  (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

void end_descendants() {
  // A killed process's children come to us, and a process may have forked
  // since the last look: the look is made again until no descendant runs.
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::vector<pid_t> running = running_descendants();
    if (running.empty() || std::chrono::steady_clock::now() > give_up) {
      break;
    }
    for (const pid_t pid : running) {
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Nor is any left behind as a zombie, for init to reap.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace numcheck::test
