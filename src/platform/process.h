// The process: its floating-point environment and its end. The end of the process happens
// here only. Its standard streams are in standard_streams.h.
#pragma once

#include <cstdint>

namespace platform {

// All floating-point exceptions masked, round to nearest.
void ResetFloatingPoint();

// How the terminal is given back (raw mode left, cursor shown): the console registers it when
// it is set up, with the signal that ends or stops the process (0 for an exit). giveBack is
// async-signal-safe, for a suspend and the ends from a signal handler; atSafePoint is for the
// ends where no paint is under way (an exit, an end at a safe point), and may give the screen
// back from its model.
void SetTerminalGiveBack(void (*giveBack)(int signal), void (*atSafePoint)(int signal));
void GiveBackTerminal(int signal);

// The run's hold: whoever holds it may paint, settle the files and end the process. The main
// thread takes it once (HoldTheRun) and lets go of it only while it waits outside the run
// (signals.h: WaitingOutside); the thread that acts on ending signals takes it there
// (TakeTheRun) and keeps it to the end. Once an end of the process has begun, nobody lets go
// of it any more, so that nothing else runs into that end.
void HoldTheRun();
// Lets go of the hold where the calling thread holds it and no end has begun; whether it did.
bool LetGoOfTheRun();
// Waits for the hold and takes it, for the calling thread.
void TakeTheRun();

// Whether a stop by a terminal's signal (SIGTSTP) would be discarded by the kernel: the process
// group is orphaned, as where no shell with job control started the program (the command of a
// tmux pane, `script -c`). Async-signal-safe.
bool StopWouldBeDiscarded();

// Ends the process with the status, after the last settle (SettleLast, which also gives back
// the space reserved for files being written) and the terminal given back.
[[noreturn]] void ExitProcess(std::uint32_t status);

// Settles last (SettleLast) and gives the terminal back, then ends the process by the signal's
// own default action. Async-signal-safe: called from signal handlers.
[[noreturn]] void EndBySignal(int signal);

// As EndBySignal, by the thread that holds the run, where no paint is under way: the screen is
// given back from its model where the terminal may have moved what was painted last.
[[noreturn]] void EndBySignalAtSafePoint(int signal);

// Gives the terminal back, then ends the process by the signal's own default action, settling
// nothing: for a processor fault on a thread of the platform's own, while the thread that runs
// the program may be in the middle of the writes. Async-signal-safe.
[[noreturn]] void EndByFaultOffTheMainThread(int signal);

// Stops the process by the signal's default action (a suspend); returns once continued, with
// the signal's handler as it was. Async-signal-safe.
void StopBySignal(int signal);

}  // namespace platform
