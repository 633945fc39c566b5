// The merge engine's settles. The line files register once (RegisterEngine) how the
// outputs whose writes run behind are settled: before anything can be seen from outside, what
// the engine holds back (the output's bytes that its writes have not yet put into the file) is
// brought into the file.
//
//   SettleBeforeRow  before a console row's bytes go out (the console). It may raise: a write
//                    that failed is told there, before anything that would come after it.
//   SettleLast       as the run ends: before a report is shown (the reports), before a
//                    terminating signal ends the process at a safe point (the signals), and
//                    at the end of the process (the process). It never raises; the hook runs
//                    once, and it may name the write that failed first for the report to tell
//                    in place of the failure raised. Then, every time it is called, the
//                    registered give-back runs: the space reserved ahead of the files still
//                    open is given back, so that a run ended even by SIGKILL while its report
//                    waits keeps only the space its data fills.
//
//
// The settles are the copy's thread's (the program's main thread), and SettleLast also that of
// the thread that holds the run as the process ends (process.h). This header includes nothing
// of the engine's parts, so that the console and the process's end reach the settles alone.
#pragma once

namespace platform {

using SettleHook = void (*)();

struct EngineHooks {
  SettleHook SettleBeforeRow;
  SettleHook SettleLast;
  SettleHook GiveBack;  // the space reserved ahead given back (files.h: GiveBackReserves)
};

// Registers the line files' settles; the same hooks again change nothing. Until then nothing
// is held back.
void RegisterEngine(const EngineHooks& hooks);

void SettleBeforeRow();
void SettleLast();

}  // namespace platform
