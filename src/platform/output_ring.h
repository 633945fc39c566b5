// The output ring: the bytes of a growing file, held in a ring of memory from the moment they
// are put there until they are in the file, and the writes that take them there. One thread,
// the producer (the copy, which made the ring), puts bytes at the stream's end and commits
// them (see commit_queue.h); a writer thread of the ring's own writes whole runs of committed
// bytes behind it, in order. Where settles come close together, or where no thread could be
// started, the producer writes itself, once the writer is idle: at any moment one side alone
// writes.
//
// When a write fails, the rest of what it held is written again as its commits' own writes,
// commit by commit, from the start of the one that the failure met, each from where the file
// ended before it: where the failure lasts, the file then holds what they would have put
// there, and the failure is the one that their write meets. A write of theirs that fails
// without writing anything leaves the file where it ended before that write, also where
// whole runs had already put more. Where the failure does not come again, the file is cut back
// to where it stood had it lasted: what later writes would do never shows. Either way a write
// that failed part of the way, or at a full disk's end, keeps what it got in, as their write
// would have on that disk; one refused whole for another reason leaves the file where their
// writes before it ended. The first failure stops every later write, and every later wait
// returns it.
//
// Each end of the stream has one side that stores it. The producer stores how far it handed
// runs over (handed_) and how far its own writes reached (inlineEnd_); the writer thread stores
// how far its writes reached (written_). The file holds the stream up to the larger of the
// two written ends. Every public operation is the producer's; the writer thread runs inside
// the ring and calls nothing from outside.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/codes.h"
#include "platform/commit_queue.h"
#include "platform/files.h"
#include "platform/platform_threads.h"
#include "platform/wake_word.h"

namespace platform {

// Success, or the code and words of the first write that failed.
using WriteOutcome = Outcome;

class OutputRing {
 public:
  // Room for every commit whose bytes are not yet in the file. Each commit reaches a block's
  // end of its own, and the bytes not yet in the file span at most one ring of blocks and the
  // block being filled: a ring of up to CommitRoom - 1 blocks never fills the queue.
  static constexpr std::size_t CommitRoom = 64;

  // The ring over memory (size bytes, a whole number of runs of runSize) for the file, whose
  // stream starts empty. The writer thread, with a small stack of its own and every signal
  // blocked, is started the first time whole runs go to it, where the system gives one;
  // without it the producer writes everything.
  OutputRing(FileHandle handle, char* memory, std::size_t size, std::size_t runSize);
  // Waits for what was handed over, and ends the writer thread.
  ~OutputRing();
  OutputRing(const OutputRing&) = delete;
  OutputRing& operator=(const OutputRing&) = delete;

  // Where the stream's bytes [start, start + count) go, once the bytes one ring before them
  // are in the file, as part of a commit that is done (or a write failed): the wait before a
  // slot is reused. The stretch lies in one piece of the ring.
  char* SlotFor(std::uint64_t start, std::size_t count);

  // Commits everything up to commit.End. The whole runs up to there go to the writer, or,
  // while settles come closer than inlineReach, the producer writes them itself.
  WriteOutcome CommitUpTo(const Commit& commit, std::uint64_t inlineReach);

  // Brings the file up to the last commit: waits for the writer, then writes the rest.
  WriteOutcome Settle();

  // Whether a write has failed (without waiting).
  bool Failed();

 private:
  // A run's write that failed on the writer thread, for the producer to write again.
  struct RunFailure {
    WriteResult Result;    // its failure, and the bytes it got in first
    std::uint64_t From;    // where the run started
    std::uint64_t RunEnd;  // where the run would have ended
  };

  // The producer's steps.
  WriteOutcome WriteCommittedNow();
  WriteOutcome WriteInline(std::uint64_t from, std::uint64_t to);
  void FailAndWriteAgain(std::uint64_t from, std::uint64_t runEnd, const WriteResult& failure);
  WriteOutcome WriteAgainAsCommitted(std::uint64_t from, std::uint64_t to, const WriteResult& failure);
  std::uint64_t FileEnd() const;
  void RetireWritten();
  void PushCommit(const Commit& commit);
  void HandOver(std::uint64_t end);
  void WaitUntilIdle();
  template <class Condition>
  void WaitForWriter(Condition condition);
  bool EnsureWriter();

  // The writer thread's steps.
  static void* WriterMain(void* ring);
  void RunWriter();

  // Either side's, while it is the one that writes: space reserved ahead, then [from, to)
  // in one system write, also where it wraps round the ring's end.
  WriteResult WriteReserved(std::uint64_t from, std::uint64_t to);
  WriteResult WriteStretch(std::uint64_t from, std::uint64_t to);

  const FileHandle handle_;
  char* const memory_;
  const std::size_t size_;
  const std::size_t runSize_;

  // The producer's alone.
  std::uint64_t committed_ = 0;  // the last commit's end
  std::uint64_t settledAt_ = 0;  // where it was at the last settle
  CommitQueue<CommitRoom> commits_;
  WriteOutcome failure_{Success, ""};  // the failure that every later step gives
  bool failed_ = false;
  ThreadId thread_ = 0;
  bool threadTried_ = false;
  bool threadStarted_ = false;

  // Stored by the producer, read by the writer thread. inlineEnd_ is stored before every later
  // store of handed_, with release: a writer that loads a handed end (acquire) sees every
  // inline write before it, and starts its run behind them. The producer writes inline only
  // while the writer is idle (the file holds everything handed over), so that a writer that
  // reads an older handed end has nothing to write whatever inline end it reads.
  std::atomic<std::uint64_t> handed_{0};
  std::atomic<std::uint64_t> inlineEnd_{0};
  std::atomic<bool> stopping_{false};
  WakeWord producerSignal_;  // bumped after each store the writer waits for

  // Stored by the writer thread, read by the producer (acquire), which then sees the file
  // holding what the store says. writerFailure_ is set once, before writerFailed_ (release).
  std::atomic<std::uint64_t> written_{0};
  RunFailure writerFailure_{{{Success, ""}, 0}, 0, 0};
  std::atomic<bool> writerFailed_{false};
  WakeWord writerSignal_;  // bumped after each store the producer waits for
};

}  // namespace platform
