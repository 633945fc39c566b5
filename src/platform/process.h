// The process: its floating-point environment and its end. The end of the process happens
// here only. Its standard streams are in standard_streams.h.
#pragma once

#include <cstdint>

namespace platform {

// All floating-point exceptions masked, round to nearest.
void ResetFloatingPoint();

// How the terminal is given back (raw mode left, cursor shown): the console registers it when
// it is set up. Both ends of the process below and a suspend call it, with the signal that ends
// or stops the process (0 for an exit). Async-signal-safe.
void SetTerminalGiveBack(void (*giveBack)(int signal));
void GiveBackTerminal(int signal);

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

// Gives the terminal back, then ends the process by the signal's own default action, settling
// nothing: for a processor fault on a thread of the platform's own, while the thread that runs
// the program may be in the middle of the writes. Async-signal-safe.
[[noreturn]] void EndByFaultOffTheMainThread(int signal);

// Stops the process by the signal's default action (a suspend); returns once continued, with
// the signal's handler as it was. Async-signal-safe.
void StopBySignal(int signal);

}  // namespace platform
