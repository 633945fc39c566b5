// A word that one thread waits on until another changes it: the wait spins a short while and
// then sleeps in the kernel (a futex) until the word changes; it never yields the processor to
// whoever else runs there. A change wakes the sleepers only where there are some, so that a
// hand-over that nobody sleeps on costs no system call.
//
// Any thread may store, change and wait. A wait returns once it sees a value other than the
// one it was given; the change that it sees was made with release and is seen with acquire.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

// How long a wait spins before it sleeps. A hand-over between two threads that both run
// comes within a few microseconds; a waiter that slept is woken again in tens of them, and on
// a processor shared with other work only at the scheduler's next turn. A longer spin only
// burns processor time where the other side is off its processor.
inline constexpr std::chrono::microseconds SpinBeforeSleep{20};

class WakeWord {
 public:
  explicit WakeWord(std::uint32_t value = 0) : value_(value) {}
  WakeWord(const WakeWord&) = delete;
  WakeWord& operator=(const WakeWord&) = delete;

  std::uint32_t Load() const { return value_.load(std::memory_order_acquire); }
  // Stores, and wakes the waiters.
  void Store(std::uint32_t value);
  // Adds one, and wakes the waiters.
  void Bump();
  // Stores value, and wakes the waiters: the value it held.
  std::uint32_t Exchange(std::uint32_t value);
  // Stores desired where the word holds expected, and wakes the waiters; false (expected then
  // holding what the word held) where it held something else.
  bool CompareExchange(std::uint32_t& expected, std::uint32_t desired);
  // Stores without waking: for a word that nobody waits on yet.
  void StoreQuietly(std::uint32_t value) { value_.store(value, std::memory_order_relaxed); }

  // Waits until the word holds something other than seen, and gives it.
  std::uint32_t WaitWhile(std::uint32_t seen) const;

 private:
  void WakeSleepers();

  // Every change and the look at sleepers_ after it are sequentially consistent, as are a
  // waiter's count and its look at the word after it: either the change sees the sleeper or
  // the sleeper sees the change.
  std::atomic<std::uint32_t> value_;
  mutable std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace platform
