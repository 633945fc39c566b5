/*
 * Turns signals into flags that ordinary code collects when it is ready. The hang-up, resize and
 * continue handlers set a flag and write a byte to a pipe, which wakes a wait on its read end. An
 * ending signal goes to EndBySignal in the handler or, while deferred, leaves its number for
 * TakeSafePoint or for the switch back to AtOnce. SetUpSignals comes first, since it makes the
 * pipe and installs the handlers.
 */
#include "platform/console/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/before_seen.h"
#include "platform/console/terminal.h"
#include "platform/process.h"

namespace platform {
namespace {

// Signals whose default action ends the process. While they are deferred they wait for a
// safe point; the processor faults, the fault handler's while a trap is armed, never wait.
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGXCPU, SIGSTKFLT};
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int IgnoredSignals[] = {SIGPIPE, SIGXFSZ};

volatile sig_atomic_t Deferred = 0;
// The first ending signal that came while deferred, 0 for none. Later ones do not replace it:
// SIGINT, then SIGTERM, ends as SIGINT.
volatile sig_atomic_t PendingEnd = 0;
volatile sig_atomic_t HungUp = 0;
volatile sig_atomic_t Resized = 0;
volatile sig_atomic_t Continued = 0;
int WakeUpPipe[2] = {-1, -1};

void WakeUp() {
  // The handler may interrupt code that has yet to read errno after a failed call.
  const int savedErrno = errno;
  const char byte = 0;
  static_cast<void>(write(WakeUpPipe[1], &byte, 1));  // a full pipe already wakes the wait
  errno = savedErrno;
}

void OnHangUp(int) {
  HungUp = 1;
  WakeUp();
}

void OnResize(int) {
  Resized = 1;
  WakeUp();
}

void OnContinue(int) {
  Continued = 1;
  WakeUp();
}

void OnEndingSignal(int signal) {
  if (!Deferred) EndBySignal(signal);
  if (PendingEnd == 0) PendingEnd = signal;
}

// Suspend: the terminal back while stopped; the wait enters raw mode again when continued.
void OnSuspend(int) {
  const int savedErrno = errno;
  RestoreTerminal();
  StopBySignal(SIGTSTP);
  errno = savedErrno;
}

// Passing no new action only reads the current one. A signal ignored from the start, as nohup does
// with SIGHUP, thus stays ignored.
bool IgnoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);  // no SA_RESTART: a waiting poll wakes up
}

void HandleUnlessIgnored(int signal, void (*handler)(int)) {
  if (!IgnoredAtStart(signal)) Handle(signal, handler);
}

}  // namespace

void SetUpSignals() {
  // Non-blocking at both ends: a handler never waits on a full pipe, and DrainWakeUps stops at an
  // empty one.
  if (WakeUpPipe[0] < 0) static_cast<void>(pipe2(WakeUpPipe, O_CLOEXEC | O_NONBLOCK));
  for (const int signal : IgnoredSignals) Handle(signal, SIG_IGN);
  for (const int signal : EndingSignals) HandleUnlessIgnored(signal, OnEndingSignal);
  for (const int signal : FaultSignals) HandleUnlessIgnored(signal, EndBySignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) HandleUnlessIgnored(signal, OnEndingSignal);
  HandleUnlessIgnored(SIGHUP, OnHangUp);
  HandleUnlessIgnored(SIGTSTP, OnSuspend);
  Handle(SIGWINCH, OnResize);
  Handle(SIGCONT, OnContinue);
}

SignalTiming DeferEndingSignals(SignalTiming timing) {
  const SignalTiming before = Deferred ? SignalTiming::AtSafePoints : SignalTiming::AtOnce;
  Deferred = timing == SignalTiming::AtSafePoints;
  // Deferred is cleared before PendingEnd is read, so a signal arriving between the two ends the
  // process from its handler and is not left waiting.
  if (!Deferred && PendingEnd != 0) EndBySignal(PendingEnd);
  return before;
}

void TakeSafePoint() {
  if (PendingEnd == 0) return;
  BeforeSeen(SeenBy::TerminatingSignal);
  EndBySignal(PendingEnd);
}

bool HangUpSeen() { return HungUp != 0; }

ConsoleSignals TakeConsoleSignals() {
  ConsoleSignals taken{Resized != 0, Continued != 0};
  Resized = 0;
  Continued = 0;
  return taken;
}

bool ConsoleSignalsPending() { return Resized != 0 || Continued != 0; }

int WakeUpDescriptor() { return WakeUpPipe[0]; }

void DrainWakeUps() {
  char bytes[64];
  // With 100 bytes waiting, the reads take 64 and 36; the next fails on the empty pipe and ends
  // the loop.
  while (read(WakeUpPipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace platform
