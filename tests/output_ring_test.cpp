// The output ring's own promises, on real files: what it writes lands in order and in place,
// the first failure stops every later write and is what every later wait gives, waits for what
// is already written come back at once, and a ring ends also after a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "platform/files.h"
#include "platform/output_ring.h"
#include "scratch_files.h"

namespace {

constexpr std::size_t RunSize = 4096;
constexpr std::size_t RingSize = 8 * RunSize;
constexpr std::size_t Slot = 1024;  // the producer fills the ring a slot at a time

// A stream of letters, cut into commits every few slots, as the block rules commit.
struct Stream {
  std::string Bytes;
  std::vector<platform::Commit> Commits;
};

Stream MakeStream(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Stream stream;
  for (std::size_t i = 0; i < length; ++i) stream.Bytes += static_cast<char>('a' + random() % 26);
  for (std::uint64_t end = 0; end < length;) {
    const std::uint64_t next = std::min<std::uint64_t>(length, end + Slot + random() % (3 * Slot));
    stream.Commits.push_back({next - 1 - random() % 200 % (next - end), next});
    end = next;
  }
  return stream;
}

// The file's bytes against the stream's, told by their lengths and the first that differs.
void ExpectSameBytes(const std::string& written, const std::string& expected) {
  EXPECT_EQ(written.size(), expected.size());
  const auto differ = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  EXPECT_EQ(differ.first, written.end()) << "first wrong byte at " << differ.first - written.begin();
}
class Producer {
 public:
  explicit Producer(platform::FileHandle handle)
      : memory_(RingSize), ring_(handle, memory_.data(), RingSize, RunSize) {}

  // Puts the stream's bytes up to the commit's end into the ring a slot at a time, then commits.
  platform::WriteOutcome Commit(const Stream& stream, const platform::Commit& commit, std::uint64_t inlineReach) {
    while (put_ < commit.End) {
      const std::size_t count = std::min<std::uint64_t>(Slot - put_ % Slot, commit.End - put_);
      std::memcpy(ring_.SlotFor(put_, count), stream.Bytes.data() + put_, count);
      put_ += count;
    }
    return ring_.CommitUpTo(commit, inlineReach);
  }

  platform::OutputRing& Ring() { return ring_; }

 private:
  std::vector<char> memory_;
  platform::OutputRing ring_;
  std::uint64_t put_ = 0;
};

// Inline writes the whole stream with the producer's own writes; BehindInlineBehind hands the
// first and last thirds over to the writer thread and writes the middle third inline while the
// thread is alive, as large inputs, then many small ones, then large ones again do.
enum class Writes { BehindTheCopy, Inline, BehindInlineBehind };

std::uint64_t InlineReachFor(Writes how, std::size_t commit, std::size_t commits) {
  const bool inlineNow = how == Writes::Inline || (how == Writes::BehindInlineBehind && commit * 3 / commits == 1);
  return inlineNow ? ~std::uint64_t{0} : 0;
}

struct Case {
  const char* Name;
  Writes How;
  std::size_t Length;
  std::uint64_t Limit;  // 0: none
};

TEST(OutputRing, KeepsItsPromises) {
  const Case cases[] = {
      {"many runs behind the copy", Writes::BehindTheCopy, 40 * RingSize + 123, 0},
      {"written inline", Writes::Inline, 5 * RingSize + 7, 0},
      {"a failure far behind the producer's end", Writes::BehindTheCopy, 20 * RingSize, 3 * RingSize + 1000},
      {"a failure inside the first run", Writes::BehindTheCopy, 4 * RingSize, 100},
      {"a failure of an inline write", Writes::Inline, 4 * RingSize, RingSize + 5},
      {"inline writes between hand-overs", Writes::BehindInlineBehind, 30 * RingSize + 11, 0},
      {"a failure of an inline write between hand-overs", Writes::BehindInlineBehind, 30 * RingSize, 14 * RingSize + 3},
      {"a failure behind the copy after inline writes", Writes::BehindInlineBehind, 30 * RingSize, 25 * RingSize + 9},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    ScratchDirectory scratch;
    const platform::OpenResult opened =
        platform::OpenLocked(scratch.Path(""), "out", platform::OpenAction::CreateOrReplace);
    ASSERT_EQ(opened.Status, platform::Success);
    const Stream stream = MakeStream(test.Length, static_cast<unsigned>(test.Length));
    {
      FileSizeLimit limit(test.Limit > 0 ? test.Limit : RLIM_INFINITY);
      Producer producer(opened.Handle);
      platform::Code first = platform::Success;
      for (std::size_t index = 0; index < stream.Commits.size(); ++index) {
        const platform::WriteOutcome outcome = producer.Commit(
            stream, stream.Commits[index], InlineReachFor(test.How, index, stream.Commits.size()));
        // Once a write failed, every later step gives that failure, and nothing more is
        // written where it could be.
        if (first != platform::Success) {
          EXPECT_EQ(outcome.Status, first);
        }
        if (first == platform::Success && outcome.Status != platform::Success) {
          first = outcome.Status;
          limit.Lift();
        }
      }
      const platform::WriteOutcome settled = producer.Ring().Settle();
      limit.Lift();
      // What is written already is waited for at once, and the failure stays what it was.
      EXPECT_EQ(producer.Ring().Settle().Status, settled.Status);
      producer.Ring().SlotFor(0, Slot);
      if (test.Limit == 0) {
        EXPECT_EQ(settled.Status, platform::Success);
        ExpectSameBytes(ReadAll(scratch.Path("out")), stream.Bytes);
      } else {
        EXPECT_EQ(settled.Status, platform::DiskFull);
        EXPECT_TRUE(producer.Ring().Failed());
        // The bytes up to the limit, in place, and no write after the failure.
        ExpectSameBytes(ReadAll(scratch.Path("out")), stream.Bytes.substr(0, test.Limit));
      }
    }  // the ring ends, also after a failure
    EXPECT_EQ(platform::CloseFile(opened.Handle).Status, platform::Success);
  }
}

}  // namespace
