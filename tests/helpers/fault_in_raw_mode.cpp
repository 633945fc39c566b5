// A program that faults while the terminal is in raw mode, inside the trap, as the merge run
// would if it faulted at a prompt.
#include "linefile/line_file.h"
#include "platform/console/terminal.h"
#include "report/end_of_run.h"
#include "report/run_time.h"

namespace {

int* volatile NullPointer = nullptr;

__attribute__((no_sanitize("undefined"))) void FaultInRawMode() {
  platform::EnterRawMode();
  *NullPointer = 1;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  PresentationMode = true;
  RaiseIOFailures = true;
  StartRunTime(argumentCount, arguments);
  RunInTrap(FaultInRawMode);
}
