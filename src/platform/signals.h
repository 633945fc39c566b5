// The process's signal policy (signal_table.h says what each signal does). Every signal whose
// default action ends the process gives the terminal back first and then ends it by that same
// signal; a suspend gives the terminal back while stopped. A hang-up is recorded (it closes the
// console at a prompt and is not taken otherwise), and so are a resize and a continue, which the
// waits redraw for. SIGPIPE and SIGXFSZ are ignored, so that a failed write is reported by the
// write. A signal that was ignored when the program started stays ignored.
//
// A signal that ends the process is acted on by a thread of its own, never inside a handler
// over the main thread's work: blocked on every other thread, it reaches that thread's wait
// (sigwaitinfo), which takes the run's hold (process.h) once the main thread waits outside the
// run (a read of an input, a wait for a key or for a resize, a console write), also where that
// wait never gives up for a caught signal; the main thread also ends the process itself at its
// safe points. Every value that a handler shares with another thread is a lock-free atomic.
#pragma once

namespace platform {

// Installs the handling above and starts the thread that acts on ending signals; the calling
// thread (the main thread) holds the run from here on. The descriptor it wakes waits through is
// opened here, so the standard streams must be in place first.
void SetUpSignals();

// A wait of the main thread outside the run, for as long as one lives: the thread that acts on
// ending signals may end the process meanwhile, and a signal that came during the wait ends it
// as the wait returns (a safe point). On any other thread, or once an end has begun, nothing.
class WaitingOutside {
 public:
  WaitingOutside();
  ~WaitingOutside();
  WaitingOutside(const WaitingOutside&) = delete;
  WaitingOutside& operator=(const WaitingOutside&) = delete;

 private:
  bool letGo_;
};

// While a file grows, a signal that ends the process waits for a safe point, where the file
// is brought up to date first: AtSafePoints from then on, AtOnce again afterwards (a signal
// that waited then acts). Gives the timing before.
enum class SignalTiming { AtOnce, AtSafePoints };
SignalTiming DeferEndingSignals(SignalTiming timing);

// What a handler does with a signal that ends the process (one sent to a single thread, or a
// fault signal sent by a process): records it and wakes the thread that acts on it; where none
// could be started, ends the process at once, or, while ending signals wait for safe points,
// leaves it for the next one. Async-signal-safe, on any thread.
void TakeEndingSignal(int signal);

// A safe point of a long copy: a terminating signal that waits for one ends the process
// here, once what was held back is in the files (SettleLast).
void TakeSafePoint();

bool HangUpSeen();

struct ConsoleSignals {
  bool Resized = false;
  bool Continued = false;
};
// The resizes and continues since the last call.
ConsoleSignals TakeConsoleSignals();
// Whether a resize or a continue waits to be taken.
bool ConsoleSignalsPending();
// Waits up to milliseconds for a resize or a continue; whether one waits to be taken.
bool AwaitConsoleSignal(int milliseconds);

// A descriptor that becomes readable when a hang-up, a resize or a continue arrives, so that a
// wait in poll wakes up for them; DrainWakeUps empties it.
int WakeUpDescriptor();
void DrainWakeUps();

}  // namespace platform
