#include "platform/output_ring.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <type_traits>

namespace platform {
namespace {

static_assert(std::is_same_v<pthread_t, unsigned long>, "the ring keeps its thread as an unsigned long");

// The writer's stack: it makes a few system calls and nothing else. A thread's default stack
// (8 MiB of address space) may not fit where the address space is limited.
constexpr std::size_t WriterStackSize = 256 * 1024;

// Sleeps until the counter moves from seen; a side that wakes the other bumps it first.
void WaitForChange(const std::atomic<std::uint32_t>& signal, std::uint32_t seen) {
  signal.wait(seen, std::memory_order_acquire);
}

void Bump(std::atomic<std::uint32_t>& signal) {
  signal.fetch_add(1, std::memory_order_release);
  signal.notify_all();
}

}  // namespace

OutputRing::OutputRing(FileHandle handle, char* memory, std::size_t size, std::size_t runSize)
    : handle_(handle), memory_(memory), size_(size), runSize_(runSize) {
  ReserveAhead(handle_);
}

OutputRing::~OutputRing() {
  if (!threadStarted_) return;
  WaitUntilIdle();
  stopping_.store(true, std::memory_order_release);
  Bump(producerSignal_);
  pthread_join(thread_, nullptr);
}

char* OutputRing::SlotFor(std::uint64_t start, std::size_t count) {
  const std::uint64_t end = start + count;
  if (end > size_) {
    const std::uint64_t needed = end - size_;
    const auto reusable = [&] { return lastTakenEnd_.load(std::memory_order_acquire) >= needed; };
    // The commit that frees the slot may lie beyond the whole runs handed over.
    if (!reusable() && committed_ > handed_.load(std::memory_order_relaxed)) HandOver(committed_);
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
  if (wholeRuns > handed_.load(std::memory_order_relaxed)) HandOver(wholeRuns);
  return {Success, ""};
}

WriteOutcome OutputRing::Settle() {
  settledAt_ = committed_;
  return WriteCommittedNow();
}

// The producer writes what is committed and not yet written, once the writer is idle.
WriteOutcome OutputRing::WriteCommittedNow() {
  WaitUntilIdle();
  if (Failed()) return failure_;
  return WriteRun(written_.load(std::memory_order_relaxed), committed_);
}

// Whether the writer thread runs: it is started, once, the first time whole runs would go to
// it. Where settles all come close together (many small inputs) none is ever needed and the
// process stays one thread: while no other thread shares its descriptors, the kernel takes no
// reference on the open file at each call on one, which shows on every input's open, lock,
// read and close.
bool OutputRing::EnsureWriter() {
  if (threadTried_) return threadStarted_;
  threadTried_ = true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, std::max<std::size_t>(WriterStackSize, PTHREAD_STACK_MIN));
  // The thread inherits the signal mask of its maker: every signal blocked while it is made,
  // so that signals reach the producer alone.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  threadStarted_ = pthread_create(&thread_, &attributes, WriterMain, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return threadStarted_;
}

void* OutputRing::WriterMain(void* ring) {
  static_cast<OutputRing*>(ring)->RunWriter();
  return nullptr;
}

// The writer thread: each run from the written end up to the next run's start, or to the
// handed end, as it comes.
void OutputRing::RunWriter() {
  for (;;) {
    const std::uint32_t seen = producerSignal_.load(std::memory_order_acquire);
    const std::uint64_t handed = handed_.load(std::memory_order_acquire);
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (handed > written && !Failed()) {
      WriteRun(written, std::min(handed, (written / runSize_ + 1) * runSize_));
      Bump(writerSignal_);
      continue;
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    WaitForChange(producerSignal_, seen);  // after a failure, what is handed over is dropped
  }
}

WriteOutcome OutputRing::WriteRun(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return {Success, ""};
  ExtendReserve(handle_, to);
  const WriteResult result = WriteStretch(from, to);
  if (result.Status != Success) return WriteAgainAsCommitted(from + result.Written, to, {result.Status, LastReason()});
  Advance(to);
  return {Success, ""};
}

// Each commit that [from, to) holds bytes of, as its committer's two writes, up to the end of
// the commit that holds the run's last byte. Each goes from where the file ended before it:
// what whole runs wrote beyond that is written again.
WriteOutcome OutputRing::WriteAgainAsCommitted(std::uint64_t from, std::uint64_t to, WriteOutcome failure) {
  std::uint64_t held = from;  // what the file holds now
  std::uint64_t before = lastTakenEnd_.load(std::memory_order_relaxed);
  const std::size_t pushed = commitsPushed_.load(std::memory_order_acquire);
  for (std::size_t index = commitsTaken_.load(std::memory_order_relaxed); index < pushed && held < to; ++index) {
    const Commit& commit = commits_[index % CommitRoom];
    for (const std::uint64_t end : {commit.PieceStart, commit.End}) {
      if (end <= before) continue;
      const WriteResult result = WriteStretch(before, end);
      if (result.Status != Success) {
        if (result.Written == 0 && held > before) CutFileAt(handle_, before);
        Fail({result.Status, LastReason()});
        return failure_;
      }
      held = std::max(held, end);
      before = end;
    }
  }
  Fail(failure);  // written again whole: the first write's failure stands
  return failure_;
}

// [from, to) of the stream in one system write, also where it wraps round the ring's end.
WriteResult OutputRing::WriteStretch(std::uint64_t from, std::uint64_t to) {
  const std::size_t start = from % size_;
  const auto count = static_cast<std::size_t>(to - from);
  const std::size_t first = std::min(count, size_ - start);
  return WriteAllAt(handle_, from, {memory_ + start, first}, {memory_, count - first});
}

// The file holds everything up to to: the commits inside it are done.
void OutputRing::Advance(std::uint64_t to) {
  std::size_t taken = commitsTaken_.load(std::memory_order_relaxed);
  const std::size_t pushed = commitsPushed_.load(std::memory_order_acquire);
  std::uint64_t takenEnd = lastTakenEnd_.load(std::memory_order_relaxed);
  for (; taken < pushed && commits_[taken % CommitRoom].End <= to; ++taken) takenEnd = commits_[taken % CommitRoom].End;
  lastTakenEnd_.store(takenEnd, std::memory_order_release);
  commitsTaken_.store(taken, std::memory_order_release);
  if (handed_.load(std::memory_order_acquire) < to) handed_.store(to, std::memory_order_release);
  written_.store(to, std::memory_order_release);
}

void OutputRing::Fail(const WriteOutcome& failure) {
  failure_ = failure;
  failed_.store(true, std::memory_order_release);
}

void OutputRing::PushCommit(const Commit& commit) {
  const std::size_t pushed = commitsPushed_.load(std::memory_order_relaxed);
  WaitForWriter([&] { return pushed - commitsTaken_.load(std::memory_order_acquire) < CommitRoom; });
  if (Failed() && pushed - commitsTaken_.load(std::memory_order_acquire) >= CommitRoom) return;
  commits_[pushed % CommitRoom] = commit;
  commitsPushed_.store(pushed + 1, std::memory_order_release);
}

void OutputRing::HandOver(std::uint64_t end) {
  handed_.store(end, std::memory_order_release);
  Bump(producerSignal_);
}

void OutputRing::WaitUntilIdle() {
  WaitForWriter([&] {
    return written_.load(std::memory_order_acquire) >= handed_.load(std::memory_order_relaxed);
  });
}

// Waits until condition holds or a write has failed; returns at once without a writer thread.
template <class Condition>
void OutputRing::WaitForWriter(Condition condition) {
  if (!threadStarted_) return;
  for (;;) {
    const std::uint32_t seen = writerSignal_.load(std::memory_order_acquire);
    if (condition() || Failed()) return;
    WaitForChange(writerSignal_, seen);
  }
}

}  // namespace platform
