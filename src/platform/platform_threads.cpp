#include "platform/platform_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <type_traits>

#include "platform/signal_table.h"

namespace platform {

static_assert(std::is_same_v<pthread_t, ThreadId>, "a thread is kept as an unsigned long");

bool StartThreadWithoutSignals(ThreadId& thread, void* (*entry)(void*), void* argument, std::size_t stackSize) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
  // The thread inherits the signal mask of its maker: every signal blocked while it is made,
  // but the processor faults, which a blocked signal would leave to the kernel's default
  // action, with the terminal still in raw mode.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  for (const SignalRule& rule : SignalTable) {
    if (rule.Action == SignalAction::Fault) sigdelset(&all, rule.Signal);
  }
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&thread, &attributes, entry, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

void JoinThread(ThreadId thread) { pthread_join(thread, nullptr); }

namespace {

// The processors that the program's main thread may run on, as the first look found them: before
// it kept any thread apart, which narrows its own to its half.
const cpu_set_t& ProcessorsAllowed() {
  static const cpu_set_t allowed = [] {
    cpu_set_t processors;
    if (sched_getaffinity(0, sizeof processors, &processors) != 0) CPU_ZERO(&processors);
    return processors;
  }();
  return allowed;
}

// The processors that the thread which keeps others apart may run on, as the first look found
// them, split: its own half (holding the one it ran on), and the other half for every thread
// kept apart from it. No half for the others where it may run on one processor only.
struct ProcessorHalves {
  cpu_set_t Mine;
  cpu_set_t Theirs;
};

ProcessorHalves SplitProcessors() {
  ProcessorHalves halves;
  CPU_ZERO(&halves.Mine);
  CPU_ZERO(&halves.Theirs);
  const cpu_set_t& allowed = ProcessorsAllowed();
  if (CPU_COUNT(&allowed) < 2) return halves;
  const int current = sched_getcpu();
  // The caller is one thread; the others (helpers, a writer) get the larger half of an odd count.
  int mineLeft = CPU_COUNT(&allowed) / 2;
  if (current >= 0 && CPU_ISSET(current, &allowed)) {
    CPU_SET(current, &halves.Mine);
    --mineLeft;
  }
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || cpu == current) continue;
    if (mineLeft > 0) {
      CPU_SET(cpu, &halves.Mine);
      --mineLeft;
    } else {
      CPU_SET(cpu, &halves.Theirs);
    }
  }
  return halves;
}

}  // namespace

bool SeveralProcessors() { return CPU_COUNT(&ProcessorsAllowed()) >= 2; }

void KeepApart(ThreadId thread, unsigned share, unsigned shares) {
  static const ProcessorHalves halves = SplitProcessors();
  if (static_cast<unsigned>(CPU_COUNT(&halves.Theirs)) < shares) return;
  cpu_set_t taken;
  CPU_ZERO(&taken);
  unsigned index = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &halves.Theirs) && index++ % shares == share) CPU_SET(cpu, &taken);
  }
  // A half the system refuses leaves both threads where the system puts them, as before.
  if (pthread_setaffinity_np(thread, sizeof taken, &taken) == 0) sched_setaffinity(0, sizeof halves.Mine, &halves.Mine);
}

}  // namespace platform
