// The writes of an output line file, made behind the copy. The block rules say which bytes
// the file holds at each moment: everything up to the end of the last piece that reached or
// crossed a block's end, and everything at the close. Here those bytes are committed as the
// rules write them, and the writer thread writes them as whole, aligned runs from a ring of
// blocks, while the copy goes on. Wherever the file can be seen (an open or a
// close of a line file, a console row, a report, the end of the process) the writes are
// settled first: the file then holds exactly what the rules have written, and a write that
// failed is raised there, before anything that the rules would have done after it. In
// between, the file lags behind the rules by at most one ring (RingSize bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "linefile/line_file_record.h"
#include "platform/engine.h"
#include "report/failures.h"

// A run that the writer writes at once, and the ring of blocks that the output fills. Each
// write into the page cache costs a fixed part (the call, and the file system's work for each
// folio it fills) besides the copy, so the writer writes many blocks at once; the ring holds
// enough runs to keep the writer busy while the copy fills the next ones. Both sizes are the
// measured best (doc/performance.md, "The sizes in the code, as measured").
inline constexpr std::uint32_t WriteRunSize = 8 * BlockSize;
inline constexpr std::uint32_t RingRuns = 4;
inline constexpr std::uint32_t RingSize = WriteRunSize * RingRuns;
static_assert(WriteRunSize % BlockSize == 0, "a run holds whole blocks");
static_assert(RingSize / BlockSize + 1 <= platform::OutputRing::CommitRoom,
              "the commits in flight (one for each block of the ring and the one being filled) fit the ring's queue");

// Where settles come this close (many small inputs, each open and row a settle), the writer
// would only add a round trip between the threads to each write: the copy writes itself, as
// the rules do, once the writer is idle.
inline constexpr std::uint64_t InlineReach = 1u << 20;
static_assert(InlineReach >= RingSize, "a settle within one ring of the last is written inline");

// Starts the writes behind an output just opened: its ring (Buffer is block 0 of it) and the
// space reserved ahead; terminating signals wait for safe points while it grows. The first
// registers the two settles below with the engine (RegisterEngine), which runs them before
// anything can be seen. A refusal where no ring can be had.
platform::Outcome StartOutputWrites(LineFile& file);

// The rules have written everything up to commit.End, the piece [commit.PieceStart, End) last
// (it reached or crossed a block's end): the whole runs up to there go to the writer. Also a
// safe point. False after a write failed, which is raised (and in IOStatus).
bool CommitOutput(LineFile& file, const platform::Commit& commit);

// Makes block k (the next one) the buffer's block, once the writer is done with what its
// slot of the ring held. The block starts empty.
void EnterOutputBlock(LineFile& file, std::uint64_t k);

// Settles the output: the file then holds exactly what the rules have written. False after a
// write failed, which is raised (and in IOStatus).
bool SettleOutput(LineFile& file);

// Settles the output, writes its pending bytes too (the close's write) and ends its writes.
bool FinishOutputWrites(LineFile& file);

// An output given up (its open did not complete, or it is bound anew while open): its writes
// waited for, and ended. The ring's memory stays with the line file's buffer.
void AbandonOutputWrites(LineFile& file);

// Settles every growing output; the first write that failed is raised. A line file's open and
// close call it first, and the console before each row (SettleBeforeRow): also a safe point.
void SettleGrowingOutputs();

// The last settle (SettleLast), as the run ends: every growing output settled without raising,
// and nothing more written to them. The first write that failed, if any, came before the
// failure being reported and ends the run instead: it is named for the report (ReportInstead).
void SettleOutputsAsTheRunEnds();
