// A program that faults on a thread of the platform's own while the terminal is in raw mode,
// inside the trap, as the merge run would if its writer or an open ahead faulted.
#include "linefile/line_file.h"
#include "platform/console/terminal.h"
#include "platform/quiet_thread.h"
#include "report/end_of_run.h"
#include "report/run_time.h"

namespace {

int* volatile NullPointer = nullptr;

__attribute__((no_sanitize("undefined"))) void* Fault(void*) {
  *NullPointer = 1;
  return nullptr;
}

void FaultOnHelperThread() {
  platform::EnterRawMode();
  platform::ThreadId thread = 0;
  if (platform::StartQuietThread(thread, Fault, nullptr, 64 * 1024)) platform::JoinQuietThread(thread);
}

}  // namespace

int main(int argumentCount, char** arguments) {
  PresentationMode = true;
  RaiseIOFailures = true;
  StartRunTime(argumentCount, arguments);
  RunInTrap(FaultOnHelperThread);
}
