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
// The line files include this header alone; their one registration with the engine, and the
// settles that it runs, are in engine_settles.h.
//
// Which thread calls what: the registration, the settles and every operation of opened_ahead.h
// and output_ring.h are the copy's thread's (the program's main thread); SettleLast also runs
// where the process ends, on the thread that holds the run then (process.h: the thread that
// acts on an ending signal takes it while the main thread waits outside the run, and the main
// thread does not come back). The engine's own threads run inside it and call nothing from
// outside.
#pragma once

#include "platform/engine_settles.h"
#include "platform/opened_ahead.h"
#include "platform/output_ring.h"
#include "platform/platform_threads.h"
