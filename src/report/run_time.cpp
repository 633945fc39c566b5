/*
 * Start-up puts the reporting path in place step by step, and RunInTrap then performs the run
 * behind it. Control does not come back from RunInTrap: both ways out of the trap finish in
 * EndRun, one by way of a report and one directly.
 */
#include "report/run_time.h"

#include <cstring>

#include "platform/console/console.h"
#include "platform/console/message_box.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"
#include "report/end_of_run.h"
#include "report/memory_pool.h"
#include "report/trap.h"

namespace {

void EndRunClosed() { EndRun(0); }

bool AnyRedirection(int argumentCount, char** arguments) {
  for (int i = 1; i < argumentCount; ++i) {
    if (std::strpbrk(arguments[i], "|><") != nullptr) return true;
  }
  return false;
}

}  // namespace

void StartRunTime(int argumentCount, char** arguments) {
  platform::GuardStandardStreams();
  EndOfRunProc = ExitProcessStep;
  platform::ResetFloatingPoint();
  if (AnyRedirection(argumentCount, arguments)) platform::SoundBell();
  platform::ChooseBoxCharacters();
  if (!ReserveMemoryPool()) ReportRuntimeError(PoolStatus);
  platform::SetUpConsole(EndRunClosed);
  platform::SetUpSignals();  // once the console can give the terminal back
}

void RunInTrap(void (*run)()) {
  TrapRecord trap;
  if (const Exception* failure = ArmTrap(trap, run)) {
    // Disarmed before the report, so that a failure raised while reporting is reported at once,
    // not thrown towards a guarded call that is over.
    DisarmTrap(trap);
    ReportFailure(*failure);
  }
  DisarmTrap(trap);
  EndRun(0);
}
