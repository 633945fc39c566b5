#include "platform/quiet_thread.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <type_traits>

#include "platform/signal_table.h"

namespace platform {

static_assert(std::is_same_v<pthread_t, ThreadId>, "a thread is kept as an unsigned long");

bool StartQuietThread(ThreadId& thread, void* (*entry)(void*), void* argument, std::size_t stackSize) {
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

void JoinQuietThread(ThreadId thread) { pthread_join(thread, nullptr); }

}  // namespace platform
