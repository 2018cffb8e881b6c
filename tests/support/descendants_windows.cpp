// A test program's descendants on Windows: a job holds them all.

#include "support/descendants.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace numcheck::test {

void hold_descendants() {
  // Every process started from this one joins its job, and the system ends
  // them all when the job's last handle, ours, closes at our end.
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr &&
      (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                sizeof limits) ||
       !AssignProcessToJobObject(job, GetCurrentProcess()))) {
    CloseHandle(job);
  }
}

void end_descendants() {
  // Nothing before the end: the job ends them as this program ends. Ending
  // the job from here would end this program with them, which Wine then
  // reports as status 0, a pass.
}

}  // namespace numcheck::test
