// The error trap: the one place where failures end up. The entry arms one trap around the
// whole merge run; a failure raised by code (RaiseFailure) or a processor fault abandons the
// run and comes back to the trap, which gives it to the entry for its two reports. One trap
// is armed at a time: processor faults have one handler and one place to resume.
#pragma once

#include <exception>

#include "report/end_of_run.h"
#include "report/failures.h"

struct TrapRecord {
  const Exception* PendingFailure = nullptr;  // the failure on its way to this trap
  std::exception_ptr RaisedFailure;           // keeps a failure raised by code alive
};

// Arms the trap and performs guarded inside it. Gives nullptr when guarded completed, and
// the failure that reached the trap otherwise; nothing between the point of failure and the
// trap runs any clean-up. The trap stays registered until DisarmTrap. Arming a second trap
// while one is armed is a fault of the program, which ends it at once (abort).
const Exception* ArmTrap(TrapRecord& trap, void (*guarded)());

// Removes the trap: failures raised from here on are reported at once, and processor faults
// meet the system's own handling.
void DisarmTrap(TrapRecord& trap);

bool TrapIsArmed();

// Hands a failure to the armed trap; with no trap armed it is reported at once.
template <class Kind>
[[noreturn]] void RaiseFailure(const Kind& failure) {
  if (!TrapIsArmed()) ReportFailure(failure);
  throw failure;
}
