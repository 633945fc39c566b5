#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/process.h"
#include "platform/signal_table.h"

namespace platform {
namespace {

// The pipe that wakes a waiting poll, and what the handlers record for the main thread.
int WakeUpPipe[2] = {-1, -1};
volatile sig_atomic_t Deferred = 0;
volatile sig_atomic_t PendingEnd = 0;
volatile sig_atomic_t HungUp = 0;
volatile sig_atomic_t Resized = 0;
volatile sig_atomic_t Continued = 0;

void WakeUp() {
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(WakeUpPipe[1], &byte, 1);  // a full pipe already wakes the wait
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

// Suspend: the terminal back while stopped; the wait enters raw mode again when continued. A
// stop that the kernel would discard changes nothing.
void OnSuspend(int) {
  const int savedErrno = errno;
  if (!StopWouldBeDiscarded()) {
    GiveBackTerminal(SIGTSTP);
    StopBySignal(SIGTSTP);
  }
  errno = savedErrno;
}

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

// A signal that was ignored when the program started stays ignored, but for those that the
// program must see (a resize, a continue) or must not die of (SIGPIPE, SIGXFSZ). While ending
// signals are deferred they wait for a safe point; the processor faults, the fault handler's
// while a trap is armed, never wait.
void SetUpSignals() {
  if (WakeUpPipe[0] < 0) {
    // Without the pipe the wait polls the input alone, and a signal still interrupts that poll.
    [[maybe_unused]] const int made = pipe2(WakeUpPipe, O_CLOEXEC | O_NONBLOCK);
  }
  for (const SignalRule& rule : SignalTable) {
    switch (rule.Action) {
      case SignalAction::Ignore: Handle(rule.Signal, SIG_IGN); break;
      case SignalAction::End: HandleUnlessIgnored(rule.Signal, TakeEndingSignal); break;
      case SignalAction::Fault: HandleUnlessIgnored(rule.Signal, EndBySignal); break;
      case SignalAction::HangUp: HandleUnlessIgnored(rule.Signal, OnHangUp); break;
      case SignalAction::Suspend: HandleUnlessIgnored(rule.Signal, OnSuspend); break;
      case SignalAction::Resize: Handle(rule.Signal, OnResize); break;
      case SignalAction::Continue: Handle(rule.Signal, OnContinue); break;
    }
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) HandleUnlessIgnored(signal, TakeEndingSignal);
}

void TakeEndingSignal(int signal) {
  if (!Deferred) EndBySignal(signal);
  if (PendingEnd == 0) PendingEnd = signal;
}

SignalTiming DeferEndingSignals(SignalTiming timing) {
  const SignalTiming before = Deferred ? SignalTiming::AtSafePoints : SignalTiming::AtOnce;
  Deferred = timing == SignalTiming::AtSafePoints;
  if (!Deferred && PendingEnd != 0) EndBySignal(PendingEnd);
  return before;
}

void TakeSafePoint() {
  if (PendingEnd == 0) return;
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

bool AwaitConsoleSignal(int milliseconds) {
  if (!ConsoleSignalsPending() && WakeUpPipe[0] >= 0) {
    struct pollfd waiting = {WakeUpPipe[0], POLLIN, 0};
    poll(&waiting, 1, milliseconds);
    DrainWakeUps();
  }
  return ConsoleSignalsPending();
}

int WakeUpDescriptor() { return WakeUpPipe[0]; }

void DrainWakeUps() {
  char bytes[64];
  while (read(WakeUpPipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace platform
