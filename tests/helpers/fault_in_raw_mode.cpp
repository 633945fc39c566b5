// A program that faults while the terminal is in raw mode, inside the trap, as the merge run
// would if it faulted. Its one argument says where:
//   main-thread    on the run's own thread, as at a prompt;
//   helper-thread  on a thread of the platform's own, as the writer or an open ahead would.
#include <cstdio>
#include <cstring>

#include "linefile/line_file.h"
#include "platform/console/terminal.h"
#include "platform/platform_threads.h"
#include "report/end_of_run.h"
#include "report/run_time.h"

namespace {

int* volatile NullPointer = nullptr;

__attribute__((no_sanitize("undefined"))) void FaultOnMainThread() {
  platform::EnterRawMode();
  *NullPointer = 1;
}

__attribute__((no_sanitize("undefined"))) void* FaultOnThisThread(void*) {
  *NullPointer = 1;
  return nullptr;
}

void FaultOnHelperThread() {
  platform::EnterRawMode();
  platform::ThreadId thread = 0;
  if (platform::StartThreadWithoutSignals(thread, FaultOnThisThread, nullptr, 64 * 1024)) platform::JoinThread(thread);
}

using FaultingRun = void (*)();

struct FaultPlace {
  const char* name;
  FaultingRun run;
};

constexpr FaultPlace FaultPlaces[] = {
    {"main-thread", FaultOnMainThread},
    {"helper-thread", FaultOnHelperThread},
};

// The run that faults where the argument names, or nullptr when it names none.
FaultingRun FaultingRunNamed(int argumentCount, char** arguments) {
  if (argumentCount != 2) return nullptr;
  for (const FaultPlace& place : FaultPlaces)
    if (std::strcmp(arguments[1], place.name) == 0) return place.run;
  return nullptr;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  FaultingRun run = FaultingRunNamed(argumentCount, arguments);
  if (run == nullptr) {
    std::fputs("usage: fault_in_raw_mode main-thread|helper-thread\n", stderr);
    return 2;
  }
  PresentationMode = true;
  RaiseIOFailures = true;
  StartRunTime(argumentCount, arguments);
  RunInTrap(run);
}
