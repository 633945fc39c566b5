// The output ring: the bytes of a growing file, held in a ring of memory from the moment they
// are put there until they are in the file, and the writes that take them there. One thread,
// the producer (the copy), puts bytes at the stream's end and commits them; a writer thread
// of the ring's own writes whole runs of committed bytes behind it, in order. Where settles
// come close together, or where no thread could be started, the producer writes itself, once
// the writer is idle: at any moment one side alone writes.
//
// A commit is what the file must hold once it can be seen: everything up to its End. The
// committer's own writes would have put it there as two writes, [its block's start,
// PieceStart) and [PieceStart, End). When a run's write fails, the rest of the run is written
// again as those writes, commit by commit, each from where the file ended before it: the file
// then holds what they would have put there, and the failure is the one that their write
// meets. A write of theirs that fails without writing anything leaves the file where it ended
// before that write, also where whole runs had already put more. The first failure stops
// every later write, and every later wait returns it.
//
// Every operation is the producer's (the thread that started the ring) unless it says
// otherwise; the writer thread runs inside the ring and calls nothing from outside.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/codes.h"
#include "platform/files.h"

namespace platform {

struct WriteOutcome {
  Code Status;         // 0, or the code of the first write that failed
  const char* Reason;  // the words for it
};

struct Commit {
  std::uint64_t PieceStart;
  std::uint64_t End;
};

class OutputRing {
 public:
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
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  // Room for every commit whose bytes are not yet in the file: each reaches a block's end of
  // its own, and the ring's bytes span one ring of blocks and one more block.
  static constexpr std::size_t CommitRoom = 64;

  WriteOutcome WriteCommittedNow();
  bool EnsureWriter();
  static void* WriterMain(void* ring);
  void RunWriter();

  // The writing side's step: space reserved ahead, then [from, to) written as one write; on
  // a failure, the rest written again as the committer's own writes. Called by whichever side
  // writes.
  WriteOutcome WriteRun(std::uint64_t from, std::uint64_t to);
  WriteOutcome WriteAgainAsCommitted(std::uint64_t from, std::uint64_t to, WriteOutcome failure);
  WriteResult WriteStretch(std::uint64_t from, std::uint64_t to);
  void Advance(std::uint64_t to);
  void Fail(const WriteOutcome& failure);

  void PushCommit(const Commit& commit);
  void HandOver(std::uint64_t end);
  void WaitUntilIdle();
  template <class Condition>
  void WaitForWriter(Condition condition);

  const FileHandle handle_;
  char* const memory_;
  const std::size_t size_;
  const std::size_t runSize_;

  // The producer's: the last commit's end, and where it was at the last settle.
  std::uint64_t committed_ = 0;
  std::uint64_t settledAt_ = 0;

  // Handed is stored by the producer, written by the writing side; written <= handed <= committed.
  std::atomic<std::uint64_t> handed_{0};
  std::atomic<std::uint64_t> written_{0};
  // Bumped by each side after it changed something the other may wait for.
  std::atomic<std::uint32_t> producerSignal_{0};
  std::atomic<std::uint32_t> writerSignal_{0};
  std::atomic<bool> stopping_{false};

  // The commits not yet in the file: pushed by the producer, taken by the writing side.
  std::array<Commit, CommitRoom> commits_{};
  std::atomic<std::size_t> commitsPushed_{0};
  std::atomic<std::size_t> commitsTaken_{0};
  // The End of the last commit taken: a failed run is written again from here, so the slots
  // that hold it and what follows are not reused before the file holds it.
  std::atomic<std::uint64_t> lastTakenEnd_{0};

  // Set once by the writing side, then published by failed_.
  WriteOutcome failure_{Success, ""};
  std::atomic<bool> failed_{false};

  unsigned long thread_ = 0;
  bool threadTried_ = false;
  bool threadStarted_ = false;
};

}  // namespace platform
