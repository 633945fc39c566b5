// The merge engine: everything of a merge that runs beside the copy, or ahead of or behind it.
// Its parts, each with its own contract:
//   opened_ahead.h   the inputs opened ahead of their turn by helper threads, with their first
//                    bytes; an input whose turn comes before a helper took it is opened by
//                    the thread that needs it.
//   output_ring.h    the output's ring, its commits (commit_queue.h) and its writer thread.
//   wake_word.h      how each of their threads waits: a short spin, then a sleep in the kernel
//                    until the word it waits on changes; never a yield.
//   platform_threads.h  their threads, and the processors that the program was given (taskset,
//                    cpusets, a control group's quota); no thread is held to a processor.
// With one processor no input is opened ahead, and where the system gives no thread the
// copy's own thread opens and writes everything itself: the same calls, one thread.
//
// The line files include this header alone. They register once (RegisterEngine) how the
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
//                    space reserved ahead of the files still open is given back, so that a run
//                    ended even by SIGKILL while its report waits keeps only the space its data
//                    fills.
//
// Which thread calls what: the registration, the settles and every operation of opened_ahead.h
// and output_ring.h are the copy's thread's (the program's main thread); SettleLast also runs
// where the process ends, on the thread that holds the run then (process.h: the thread that
// acts on an ending signal takes it while the main thread waits outside the run, and the main
// thread does not come back). The engine's own threads run inside it and call nothing from
// outside.
#pragma once

#include "platform/opened_ahead.h"
#include "platform/output_ring.h"
#include "platform/platform_threads.h"

namespace platform {

using SettleHook = void (*)();

struct EngineHooks {
  SettleHook SettleBeforeRow;
  SettleHook SettleLast;
};

// Registers the line files' settles; the same hooks again change nothing. Until then nothing
// is held back.
void RegisterEngine(const EngineHooks& hooks);

void SettleBeforeRow();
void SettleLast();

}  // namespace platform
