// The output ring with its threads held at chosen points: the writer thread wakes for a run
// while the producer writes inline, and the producer reuses the ring's slots before the writer
// goes on. Whatever the writer read of the producer's ends, it never writes a stretch that is
// in the file already: such a write would take the slots' new bytes into the file's past.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/output_ring.h"
#include "platform/ring_test_points.h"
#include "scratch_files.h"

namespace {

constexpr std::size_t RunSize = 4096;
constexpr std::size_t RingSize = 8 * RunSize;
// A hold that the other thread never releases (the step it waits for cannot come) lets go.
constexpr auto HoldAtMost = std::chrono::seconds(2);

// The order the test puts the threads' steps in, once armed.
struct Schedule {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Armed = false;
  int WriterPasses = 0;         // the writer's passes since arming
  bool InlinePublished = false;  // the producer's inline write is telling its end
  bool WriterTookEnds = false;   // the held pass of the writer has read the producer's ends
  bool SlotsReused = false;      // the producer has filled the ring's slots anew

  void WaitFor(std::unique_lock<std::mutex>& held, const bool& step) {
    Changed.wait_for(held, HoldAtMost, [&] { return step; });
  }
  void Mark(bool& step) {
    step = true;
    Changed.notify_all();
  }
};

Schedule TheSchedule;

}  // namespace

namespace platform {

// The writer's second pass after arming (the first writes the run handed over) waits until the
// producer's inline write tells its end, reads the ends then, and goes on only once the
// producer has reused the slots.
void RingTestPoint(RingPoint point) {
  Schedule& schedule = TheSchedule;
  std::unique_lock held(schedule.Lock);
  if (!schedule.Armed) return;
  switch (point) {
    case RingPoint::WriterTakesEnds:
      if (++schedule.WriterPasses == 2) schedule.WaitFor(held, schedule.InlinePublished);
      return;
    case RingPoint::InlineWritePublished:
      if (schedule.InlinePublished) return;
      schedule.Mark(schedule.InlinePublished);
      schedule.WaitFor(held, schedule.WriterTookEnds);
      return;
    case RingPoint::WriterTookEnds:
      if (schedule.WriterPasses != 2 || !schedule.InlinePublished || schedule.WriterTookEnds) return;
      schedule.Mark(schedule.WriterTookEnds);
      schedule.WaitFor(held, schedule.SlotsReused);
      return;
  }
}

}  // namespace platform

namespace {

class Stream {
 public:
  explicit Stream(platform::OutputRing& ring) : ring_(ring) {}

  // Puts the stream's next bytes up to end into the ring and commits them.
  platform::WriteOutcome PutAndCommit(std::uint64_t end, std::uint64_t inlineReach) {
    while (Bytes.size() < end) {
      const std::size_t start = Bytes.size();
      const std::size_t count = std::min<std::uint64_t>(end - start, RunSize - start % RunSize);
      std::string piece(count, static_cast<char>('a' + start / 1000 % 26));
      std::memcpy(ring_.SlotFor(start, count), piece.data(), count);
      Bytes += piece;
    }
    return ring_.CommitUpTo({end - 1, end}, inlineReach);
  }

  std::string Bytes;

 private:
  platform::OutputRing& ring_;
};

constexpr std::uint64_t WritesBehind = 0;
constexpr std::uint64_t WritesInline = ~std::uint64_t{0};

TEST(OutputRingRace, AWriterWokenWhileTheProducerWritesInlineNeverWritesThatStretchAgain) {
  ScratchDirectory scratch;
  const platform::OpenResult opened = platform::OpenLocked(scratch.Path(""), "out", platform::OpenAction::CreateOrReplace);
  ASSERT_EQ(opened.Status, platform::Success);
  std::vector<char> memory(RingSize);
  std::string expected;
  {
    platform::OutputRing ring(opened.Handle, memory.data(), RingSize, RunSize);
    Stream stream(ring);
    // Two runs to the writer, which then sleeps.
    ASSERT_EQ(stream.PutAndCommit(2 * RunSize, WritesBehind).Status, platform::Success);
    ASSERT_EQ(ring.Settle().Status, platform::Success);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
      std::lock_guard held(TheSchedule.Lock);
      TheSchedule.Armed = true;
    }
    // One more run to the writer; as it comes round again, the producer writes a stretch itself.
    ASSERT_EQ(stream.PutAndCommit(3 * RunSize, WritesBehind).Status, platform::Success);
    const std::uint64_t inlineEnd = 3 * RunSize + 1500;
    ASSERT_EQ(stream.PutAndCommit(inlineEnd, WritesInline).Status, platform::Success);
    // A whole ring more, so that every slot holds new bytes.
    for (std::uint64_t end = inlineEnd + 3000; end <= inlineEnd + RingSize; end += 3000) {
      ASSERT_EQ(stream.PutAndCommit(end, WritesInline).Status, platform::Success);
    }
    ASSERT_EQ(stream.PutAndCommit(inlineEnd + RingSize + 10, WritesInline).Status, platform::Success);
    {
      std::lock_guard held(TheSchedule.Lock);
      TheSchedule.Mark(TheSchedule.SlotsReused);
    }
    ASSERT_EQ(ring.Settle().Status, platform::Success);
    expected = stream.Bytes;
  }
  EXPECT_TRUE(TheSchedule.WriterTookEnds) << "the writer was held where it reads the producer's ends";
  const std::string written = ReadAll(scratch.Path("out"));
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t at = 0; at < written.size(); ++at) {
    ASSERT_EQ(written[at], expected[at]) << "first wrong byte at " << at;
  }
  EXPECT_EQ(platform::CloseFile(opened.Handle).Status, platform::Success);
}

}  // namespace
