// Before anything can be seen from outside, what the run holds back (the output's bytes that
// its writes have not yet put into the file) is brought into the file. Two hooks do it, each
// installed once at start-up by the entry; until then nothing is held back.
//
//   SettleBeforeRow  before a console row's bytes go out (the console). It may raise: a write
//                    that failed is told there, before anything that would come after it.
//   SettleLast       as the run ends: before a report is shown (the reports), before a
//                    terminating signal ends the process at a safe point (the signals), and
//                    at the end of the process (the process). It never raises; the hook runs
//                    once, and it may name the write that failed first for the report to tell
//                    in place of the failure raised. Then, every time it is called, the
//                    space reserved ahead of the files still open is given back (a hook that
//                    the file services install as they first reserve), so that a run ended
//                    even by SIGKILL while its report waits keeps only the space its data fills.
#pragma once

namespace platform {

using SettleHook = void (*)();

void InstallSettleHooks(SettleHook settleBeforeRow, SettleHook settleLast);

// The file services' give-back of the space they reserved, run after the last settle.
void InstallGiveBackAfterSettle(SettleHook giveBack);

void SettleBeforeRow();
void SettleLast();

}  // namespace platform
