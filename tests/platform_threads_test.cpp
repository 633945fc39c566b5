#include <pthread.h>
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

// Threads held each to one processor waited for it while other work kept it busy: a thread of
// the platform's runs wherever its maker may, and the program counts every processor given.
TEST(PlatformThreads, RunOnEveryProcessorThatTheProgramWasGiven) {
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  EXPECT_GE(platform::ProcessorsGiven(), 1u);
  EXPECT_LE(platform::ProcessorsGiven(), static_cast<unsigned>(CPU_COUNT(&given)));

  platform::ThreadId thread = 0;
  ASSERT_TRUE(platform::StartThreadWithoutSignals(thread, WaitUntilReleased, nullptr, 64 * 1024));
  cpu_set_t its;
  ASSERT_EQ(pthread_getaffinity_np(thread, sizeof its, &its), 0);
  EXPECT_TRUE(CPU_EQUAL(&its, &given));
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_TRUE(CPU_EQUAL(&mine, &given));

  Released = true;
  Released.notify_all();
  platform::JoinThread(thread);
}

}  // namespace
