// The scripted system: a stand-in for the system calls, in memory.

#include "scripted_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace numcheck::test {
namespace {

// The fault scripted for `call`, or none.
template <typename Key>
Fault fault_for(const std::map<Key, Fault>& script, const Key& call) {
  // A call with no script gets a default Fault: no error, no cap on its bytes and nothing
  // overstated.
  const auto found = script.find(call);
  return found == script.end() ? Fault{} : found->second;
}

}  // namespace

bool ScriptedSystem::past_bound(const char* kind, int fd) {
  // Calls that fail count too. For 10 bytes of input the bound is 1000 + 4 * 10 = 1040: call 1041
  // is the first to be refused, and call 2081 aborts.
  if (++calls_ <= bound_) {
    return false;
  }
  if (runaway_.empty()) {
    runaway_ =
        "more than " + std::to_string(bound_) +
        " system calls for an input of " + std::to_string(input_.size()) +
        " bytes, the first past them a " + kind + " on descriptor " +
        std::to_string(fd) + ": a loop that calls the system without end";
  } else if (calls_ > 2 * bound_) {
    // The loop takes no failure for an answer: only ending the test ends it.
    std::fprintf(stderr, "%s, and failing them all did not end it\n",
                 runaway_.c_str());
    std::abort();
  }
  return true;
}

IoResult ScriptedSystem::read(int fd, std::span<char> buffer) {
  if (past_bound("read", fd)) {
    return {0, EIO};
  }
  // A read refused here takes no number, so the scripted faults stay with the reads that follow.
  if (fd != kStdin || closed(fd)) {
    return {0, EBADF};
  }
  // A read that fails by script uses up its number, so a retry meets the next entry.
  const Fault fault = fault_for(reads_, read_calls_++);
  if (fault.error != 0) {
    return {0, fault.error};
  }
  // With 7 bytes of input and chunks of 4, reads give 4, 3 and then 0, the end of input. The
  // position never passes the input's size, so the difference cannot wrap.
  const std::size_t n =
      std::min({buffer.size(), chunk_, fault.most, input_.size() - position_});
  std::memcpy(buffer.data(), input_.data() + position_, n);
  position_ += n;
  return {n + fault.overstated, 0};
}

IoResult ScriptedSystem::write(int fd, std::string_view bytes) {
  if (past_bound("write", fd)) {
    return {0, EIO};
  }
  if (fd == kStdin || closed(fd)) {
    return {0, EBADF};
  }
  // Each descriptor has its own count, which starts at 0 on first use.
  const Fault fault = fault_for(writes_, std::pair{fd, write_calls_[fd]++});
  if (fault.error != 0) {
    return {0, fault.error};
  }
  // A cap below the size makes a short write: just the first bytes are kept, and the caller must
  // write the rest.
  const std::size_t n = std::min(bytes.size(), fault.most);
  written_[fd].append(bytes.substr(0, n));
  return {n + fault.overstated, 0};
}

int ScriptedSystem::wait(int fd, Readiness readiness) {
  if (past_bound("wait", fd)) {
    return EINVAL;
  }
  // The size before the push is this wait's number, counted from 0; waits that fail below are
  // recorded too.
  const auto found = wait_errors_.find(waits_.size());
  waits_.push_back(readiness);
  if ((fd == kStdin) != (readiness == Readiness::kReadable) || closed(fd)) {
    return EBADF;
  }
  return found == wait_errors_.end() ? 0 : found->second;
}

int ScriptedSystem::close(int fd) {
  if (past_bound("close", fd)) {
    return EIO;
  }
  if (closed(fd)) {
    return EBADF;
  }
  // The descriptor counts as closed even when the scripted error is returned, so a second close
  // gets EBADF.
  closed_.insert(fd);
  return close_error_;
}

void ScriptedSystem::unread(int fd, std::size_t count) {
  if (past_bound("give-back", fd)) {
    return;
  }
  if (fd == kStdin) {
    // Giving back more than was read stops at the input's start.
    position_ -= std::min(count, position_);
  }
}

std::string ScriptedSystem::written(int fd) const {
  const auto found = written_.find(fd);
  return found == written_.end() ? std::string() : found->second;
}

std::size_t ScriptedSystem::writes(int fd) const {
  const auto found = write_calls_.find(fd);
  return found == write_calls_.end() ? 0 : found->second;
}

}  // namespace numcheck::test
