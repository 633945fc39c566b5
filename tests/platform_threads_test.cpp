#include <sched.h>

#include <atomic>

#include <gtest/gtest.h>

#include "platform/platform_threads.h"

namespace {

std::atomic<bool> Released{false};

void* WaitUntilReleased(void*) {
  Released.wait(false);
  return nullptr;
}

// The opens ahead ask whether there is a processor for them once the output's writer may have
// been kept apart: the main thread's own processors were then its half, one of two, and a run
// whose first input was large opened none of the rest ahead.
TEST(ThreadsKeptApart, LeaveTheProgramItsProcessorsAsGiven) {
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &given)) CPU_SET(cpu, &two);
  }
  if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "one processor: nothing is kept apart";
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);

  platform::ThreadId thread = 0;
  ASSERT_TRUE(platform::StartThreadWithoutSignals(thread, WaitUntilReleased, nullptr, 64 * 1024));
  platform::KeepApart(thread);
  EXPECT_TRUE(platform::SeveralProcessors());

  Released = true;
  Released.notify_all();
  platform::JoinThread(thread);
  sched_setaffinity(0, sizeof given, &given);
}

}  // namespace
