#include "platform/output_ring.h"

#include <algorithm>

#include "platform/ring_test_points.h"

namespace platform {
namespace {

// The writer's stack: it makes a few system calls and nothing else. A thread's default stack
// (8 MiB of address space) may not fit where the address space is limited.
constexpr std::size_t WriterStackSize = 256 * 1024;

constexpr WriteOutcome Written = Done;

}  // namespace

OutputRing::OutputRing(FileHandle handle, char* memory, std::size_t size, std::size_t runSize)
    : handle_(handle), memory_(memory), size_(size), runSize_(runSize) {
  ReserveAhead(handle_);
}

OutputRing::~OutputRing() {
  if (!threadStarted_) return;
  WaitUntilIdle();
  stopping_.store(true, std::memory_order_release);
  producerSignal_.Bump();
  JoinThread(thread_);
}

char* OutputRing::SlotFor(std::uint64_t start, std::size_t count) {
  const std::uint64_t end = start + count;
  if (end > size_) {
    const std::uint64_t needed = end - size_;
    const auto reusable = [&] {
      RetireWritten();
      return commits_.RetiredEnd() >= needed;
    };
    // The commit that frees the slot may lie beyond the whole runs handed over.
    if (!reusable()) HandOver(committed_);
    WaitForWriter(reusable);
  }
  return memory_ + start % size_;
}

WriteOutcome OutputRing::CommitUpTo(const Commit& commit, std::uint64_t inlineReach) {
  PushCommit(commit);
  committed_ = commit.End;
  if (Failed()) return failure_;
  if (committed_ - settledAt_ < inlineReach || !EnsureWriter()) return WriteCommittedNow();
  const std::uint64_t wholeRuns = committed_ / runSize_ * runSize_;
  HandOver(wholeRuns);
  return Written;
}

WriteOutcome OutputRing::Settle() {
  settledAt_ = committed_;
  return WriteCommittedNow();
}

// A run that failed on the writer thread is written again here, as its commits' own writes,
// the first time the producer looks: the writer writes nothing after its failure.
bool OutputRing::Failed() {
  if (!failed_ && writerFailed_.load(std::memory_order_acquire)) {
    FailAndWriteAgain(writerFailure_.From, writerFailure_.RunEnd, writerFailure_.Result);
  }
  return failed_;
}

// A run's write from from failed: the run is written again as its commits' own writes, and
// their outcome is the failure that every later step gives.
void OutputRing::FailAndWriteAgain(std::uint64_t from, std::uint64_t runEnd, const WriteResult& failure) {
  RetireWritten();
  failure_ = WriteAgainAsCommitted(from, runEnd, failure);
  failed_ = true;
}

// The producer writes what is committed and not yet in the file, once the writer is idle.
WriteOutcome OutputRing::WriteCommittedNow() {
  WaitUntilIdle();
  if (Failed()) return failure_;
  return WriteInline(FileEnd(), committed_);
}

WriteOutcome OutputRing::WriteInline(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return Written;
  const WriteResult result = WriteReserved(from, to);
  if (result.Status != Success) {
    FailAndWriteAgain(from, to, result);
    return failure_;
  }
  inlineEnd_.store(to, std::memory_order_release);
  RING_TEST_POINT(InlineWritePublished);
  return Written;
}

// The commits' own writes from the start of the one that holds the first byte the failed write
// (from from) did not put in the file (held), up to the end of the commit that holds the run's
// last byte. Each goes from where the file ended before it: what the failed write put beyond
// that is written again. Where one of them fails too, the failure lasts, and the file holds
// what their writes would have put there, and at least what the failed write keeps. Where none
// does, the failed write was the one that failed: the file is cut back to what it keeps.
WriteOutcome OutputRing::WriteAgainAsCommitted(std::uint64_t from, std::uint64_t to, const WriteResult& failure) {
  std::uint64_t held = from + failure.Written;
  std::uint64_t before = commits_.RetiredEnd();
  commits_.VisitInFlight([&](const Commit& commit) {
    for (const std::uint64_t end : {commit.PieceStart, commit.End}) {
      if (end <= held) before = std::max(before, end);
    }
    return commit.End <= held;
  });
  // Where the failed write's failure leaves the file, whether it passes or lasts: a write that
  // got bytes in, or met a full disk's end, keeps every byte before held (as their write that
  // holds held would, on that disk); any other was refused whole, and leaves the file where
  // their writes before it ended.
  const bool keepsWhatGotIn = failure.Written > 0 || failure.Status == DiskFull;
  const std::uint64_t failedEnd = keepsWhatGotIn ? held : before;
  WriteOutcome outcome = failure;  // written again whole: the first write's failure stands
  bool lasted = false;
  commits_.VisitInFlight([&](const Commit& commit) {
    for (const std::uint64_t end : {commit.PieceStart, commit.End}) {
      if (end <= before) continue;
      const WriteResult result = WriteStretch(before, end);
      if (result.Status != Success) {
        if (result.Written == 0 && held > before) CutFileAt(handle_, std::max(before, failedEnd));
        outcome = result;
        lasted = true;
        return false;
      }
      held = std::max(held, end);
      before = end;
    }
    return held < to;
  });
  if (!lasted) CutFileAt(handle_, failedEnd);
  return outcome;
}

// The file holds the stream up to the further of the two sides' writes; the writer's end is
// loaded with acquire, so that what the file holds up to there is seen too.
std::uint64_t OutputRing::FileEnd() const {
  return std::max(written_.load(std::memory_order_acquire), inlineEnd_.load(std::memory_order_relaxed));
}

void OutputRing::RetireWritten() { commits_.RetireUpTo(FileEnd()); }

void OutputRing::PushCommit(const Commit& commit) {
  WaitForWriter([&] {
    RetireWritten();
    return !commits_.Full();
  });
  if (!commits_.Full()) commits_.Push(commit);  // full only after a failure: nothing more is written
}

// Hands the stream up to end to the writer, where that is more than it has or the file holds.
// Nothing is handed over after a failure: the writer is idle when an inline write fails, and
// writes nothing more.
void OutputRing::HandOver(std::uint64_t end) {
  if (failed_ || end <= FileEnd() || end <= handed_.load(std::memory_order_relaxed)) return;
  handed_.store(end, std::memory_order_release);
  producerSignal_.Bump();
}

void OutputRing::WaitUntilIdle() {
  WaitForWriter([&] { return FileEnd() >= handed_.load(std::memory_order_relaxed); });
}

// Waits until condition holds or a write has failed; returns at once without a writer thread.
// A run that failed on the writer is written again before the wait returns, while the ring's
// slots still hold its bytes.
template <class Condition>
void OutputRing::WaitForWriter(Condition condition) {
  if (!threadStarted_) return;
  for (;;) {
    const std::uint32_t seen = writerSignal_.Load();
    if (condition() || Failed()) return;
    writerSignal_.WaitWhile(seen);
  }
}

// Whether the writer thread runs: it is started, once, the first time whole runs would go to
// it. Where settles all come close together (many small inputs) none is ever needed and the
// process stays one thread: while no other thread shares its descriptors, the kernel takes no
// reference on the open file at each call on one, which shows on every input's open, lock,
// read and close.
bool OutputRing::EnsureWriter() {
  if (threadTried_) return threadStarted_;
  threadTried_ = true;
  threadStarted_ = StartThreadWithoutSignals(thread_, WriterMain, this, WriterStackSize);
  return threadStarted_;
}

void* OutputRing::WriterMain(void* ring) {
  static_cast<OutputRing*>(ring)->RunWriter();
  return nullptr;
}

// The writer thread: each run from the file's end up to the next run's start, or to the
// handed end, as it comes. A failed run is left for the producer, and the thread writes
// nothing more until it is stopped.
void OutputRing::RunWriter() {
  std::uint64_t written = 0;  // what written_ holds: only this thread stores it
  bool failed = false;        // what writerFailed_ holds
  for (;;) {
    const std::uint32_t seen = producerSignal_.Load();
    RING_TEST_POINT(WriterTakesEnds);
    // handed_ first: the inline end loaded after it is at least the one stored before it.
    const std::uint64_t handed = handed_.load(std::memory_order_acquire);
    const std::uint64_t from = std::max(written, inlineEnd_.load(std::memory_order_acquire));
    RING_TEST_POINT(WriterTookEnds);
    if (handed > from && !failed) {
      const std::uint64_t to = std::min(handed, (from / runSize_ + 1) * runSize_);
      const WriteResult result = WriteReserved(from, to);
      if (result.Status != Success) {
        writerFailure_ = {result, from, to};
        failed = true;  // after a failure, what is handed over is dropped
        writerFailed_.store(true, std::memory_order_release);
        writerSignal_.Bump();
        continue;
      }
      written = to;
      written_.store(to, std::memory_order_release);
      writerSignal_.Bump();
      continue;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    producerSignal_.WaitWhile(seen);
  }
}

WriteResult OutputRing::WriteReserved(std::uint64_t from, std::uint64_t to) {
  ExtendReserve(handle_, to);
  return WriteStretch(from, to);
}

WriteResult OutputRing::WriteStretch(std::uint64_t from, std::uint64_t to) {
  const std::size_t start = from % size_;
  const auto count = static_cast<std::size_t>(to - from);
  const std::size_t first = std::min(count, size_ - start);
  return WriteAllAt(handle_, from, {memory_ + start, first}, {memory_, count - first});
}

}  // namespace platform
