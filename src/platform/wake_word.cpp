#include "platform/wake_word.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace platform {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "the kernel waits on the word itself");

// The word's address as the kernel takes it.
std::uint32_t* KernelWord(const std::atomic<std::uint32_t>& word) {
  return reinterpret_cast<std::uint32_t*>(const_cast<std::atomic<std::uint32_t>*>(&word));
}

// Sleeps while the word holds seen; returns at a wake, a signal or a change already made.
void SleepWhile(const std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, KernelWord(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeAllOn(const std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, KernelWord(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// One step of a spin: tells the processor that this is a wait, which leaves its core's other
// thread the room and saves power.
void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void WakeWord::Store(std::uint32_t value) {
  value_.store(value, std::memory_order_seq_cst);
  WakeSleepers();
}

void WakeWord::Bump() {
  value_.fetch_add(1, std::memory_order_seq_cst);
  WakeSleepers();
}

std::uint32_t WakeWord::Exchange(std::uint32_t value) {
  const std::uint32_t held = value_.exchange(value, std::memory_order_seq_cst);
  WakeSleepers();
  return held;
}

bool WakeWord::CompareExchange(std::uint32_t& expected, std::uint32_t desired) {
  if (!value_.compare_exchange_strong(expected, desired, std::memory_order_seq_cst)) return false;
  WakeSleepers();
  return true;
}

void WakeWord::WakeSleepers() {
  if (sleepers_.load(std::memory_order_seq_cst) != 0) WakeAllOn(value_);
}

std::uint32_t WakeWord::WaitWhile(std::uint32_t seen) const {
  std::uint32_t value = value_.load(std::memory_order_acquire);
  if (value != seen) return value;
  const auto sleepFrom = std::chrono::steady_clock::now() + SpinBeforeSleep;
  do {
    for (int step = 0; step < 64 && value == seen; ++step) {
      Relax();
      value = value_.load(std::memory_order_acquire);
    }
  } while (value == seen && std::chrono::steady_clock::now() < sleepFrom);
  if (value != seen) return value;
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  for (value = value_.load(std::memory_order_seq_cst); value == seen; value = value_.load(std::memory_order_seq_cst)) {
    SleepWhile(value_, seen);
  }
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
  return value;
}

}  // namespace platform
