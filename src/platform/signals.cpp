#include "platform/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/process.h"
#include "platform/platform_threads.h"
#include "platform/signal_table.h"

namespace platform {
namespace {

// The pipe that wakes a waiting poll, and what the handlers record: for the main thread, and
// the ending signal for the thread that acts on it. A handler runs on whichever thread the
// signal reaches (a fault signal sent to a thread of the platform's own).
int WakeUpPipe[2] = {-1, -1};
std::atomic<bool> Deferred{false};  // stored by the thread that holds the run
std::atomic<int> PendingEnd{0};
std::atomic<bool> HungUp{false};
std::atomic<bool> Resized{false};
std::atomic<bool> Continued{false};
std::atomic<unsigned> Continues{0};  // every continue, also the ones already taken
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free,
              "the handlers store them");

// The ending signals, blocked on every thread, so that the kernel hands each to the wait of the
// thread that acts on them and no handler runs over the main thread's work. Their handlers run
// only for a signal sent to one thread, or where that thread could not be started. Its stack
// holds the last settle and the screen's paint.
constexpr std::size_t ActingStackSize = 256 * 1024;
sigset_t EndingSignals;
int WakeSignal = 0;  // one of them, which a handler sends to the acting thread to wake it
ThreadId ActingThread = 0;
std::atomic<bool> ActingThreadRuns{false};

// Waits for an ending signal, then for the main thread to wait outside the run, and ends the
// process by the first ending signal there.
void* ActOnEndingSignals(void*) {
  for (;;) {
    const int signal = sigwaitinfo(&EndingSignals, nullptr);
    if (signal <= 0) continue;
    int none = 0;
    PendingEnd.compare_exchange_strong(none, signal);
    TakeTheRun();
    EndBySignalAtSafePoint(PendingEnd.load());
  }
}

// Blocked on the main thread before the thread starts, so that none is missed in between.
void StartActingThread() {
  if (ActingThreadRuns.load() || WakeSignal == 0) return;
  pthread_sigmask(SIG_BLOCK, &EndingSignals, nullptr);
  const bool started = StartThreadWithoutSignals(ActingThread, ActOnEndingSignals, nullptr, ActingStackSize);
  ActingThreadRuns.store(started);
  if (!started) pthread_sigmask(SIG_UNBLOCK, &EndingSignals, nullptr);
}

void WakeUp() {
  const int savedErrno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(WakeUpPipe[1], &byte, 1);  // a full pipe already wakes the wait
  errno = savedErrno;
}

void OnHangUp(int) {
  HungUp.store(true);
  WakeUp();
}

void OnResize(int) {
  Resized.store(true);
  WakeUp();
}

void OnContinue(int) {
  Continues.fetch_add(1);
  Continued.store(true);
  WakeUp();
}

// Suspend: the terminal back while stopped; the wait enters raw mode again when continued. A
// stop that the kernel would discard changes nothing, and so does one whose continue came while
// the terminal was given back (fg typed at once): one continue always resumes.
void OnSuspend(int) {
  const int savedErrno = errno;
  if (!StopWouldBeDiscarded()) {
    const unsigned continuesBefore = Continues.load();
    GiveBackTerminal(SIGTSTP);
    if (Continues.load() == continuesBefore) StopBySignal(SIGTSTP);
    // Continued: recorded here too, before the work that the stop interrupted goes on, whenever
    // the continue's own handler runs.
    Continued.store(true);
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

void HandleEnding(int signal) {
  if (IgnoredAtStart(signal)) return;
  Handle(signal, TakeEndingSignal);
  sigaddset(&EndingSignals, signal);
  if (WakeSignal == 0) WakeSignal = signal;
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
  sigemptyset(&EndingSignals);
  for (const SignalRule& rule : SignalTable) {
    switch (rule.Action) {
      case SignalAction::Ignore: Handle(rule.Signal, SIG_IGN); break;
      case SignalAction::End: HandleEnding(rule.Signal); break;
      case SignalAction::Fault: HandleUnlessIgnored(rule.Signal, EndBySignal); break;
      case SignalAction::HangUp: HandleUnlessIgnored(rule.Signal, OnHangUp); break;
      case SignalAction::Suspend: HandleUnlessIgnored(rule.Signal, OnSuspend); break;
      case SignalAction::Resize: Handle(rule.Signal, OnResize); break;
      case SignalAction::Continue: Handle(rule.Signal, OnContinue); break;
    }
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) HandleEnding(signal);
  HoldTheRun();
  StartActingThread();
}

WaitingOutside::WaitingOutside() : letGo_(LetGoOfTheRun()) {}

WaitingOutside::~WaitingOutside() {
  if (!letGo_) return;
  TakeTheRun();
  if (const int signal = PendingEnd.load(); signal != 0) EndBySignalAtSafePoint(signal);
}

void TakeEndingSignal(int signal) {
  int none = 0;
  PendingEnd.compare_exchange_strong(none, signal);
  if (ActingThreadRuns.load()) {
    pthread_kill(ActingThread, WakeSignal);
    return;
  }
  if (!Deferred.load()) EndBySignal(signal);
}

SignalTiming DeferEndingSignals(SignalTiming timing) {
  const SignalTiming before = Deferred.load() ? SignalTiming::AtSafePoints : SignalTiming::AtOnce;
  Deferred.store(timing == SignalTiming::AtSafePoints);
  if (timing == SignalTiming::AtOnce) TakeSafePoint();
  return before;
}

void TakeSafePoint() {
  if (const int signal = PendingEnd.load(); signal != 0) EndBySignalAtSafePoint(signal);
}

bool HangUpSeen() { return HungUp.load(); }

ConsoleSignals TakeConsoleSignals() { return {Resized.exchange(false), Continued.exchange(false)}; }

bool ConsoleSignalsPending() { return Resized.load() || Continued.load(); }

bool AwaitConsoleSignal(int milliseconds) {
  if (!ConsoleSignalsPending() && WakeUpPipe[0] >= 0) {
    struct pollfd waiting = {WakeUpPipe[0], POLLIN, 0};
    {
      WaitingOutside outside;
      poll(&waiting, 1, milliseconds);
    }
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
