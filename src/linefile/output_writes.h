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

#include "linefile/line_file.h"
#include "report/failures.h"

// A run that the writer writes at once, and the ring of blocks that the output fills. Each
// write into the page cache costs a fixed part (the call, and the file system's work for each
// folio it fills) besides the copy: runs of 128 KiB took 290 MiB in 80 ms where whole blocks
// took 102 ms, also with free memory broken into single pages. Longer runs gained a few ms
// more alone, and nothing measurable in a merge. The ring holds enough runs to keep the
// writer busy while the copy fills the next ones.
inline constexpr std::uint32_t WriteRunSize = 4 * BlockSize;
inline constexpr std::uint32_t RingRuns = 8;
inline constexpr std::uint32_t RingSize = WriteRunSize * RingRuns;
static_assert(WriteRunSize % BlockSize == 0, "a run holds whole blocks");

// Starts the writes behind an output just opened, whose Ring holds RingSize bytes: the
// writer thread, the space reserved ahead, and terminating signals taken at safe points.
// False (with IOStatus and the platform's reason set) when no writer can be started.
bool StartOutputWrites(LineFile& file);

// The rules have written everything before end (a piece reached or crossed a block's end):
// the whole runs up to there go to the writer. Also a safe point. False after a write failed,
// which is raised (and in IOStatus).
bool CommitOutput(LineFile& file, std::uint64_t end);

// Makes block k (the next one) the buffer's block, once the writer is done with what its
// slot of the ring held. The block starts empty.
void EnterOutputBlock(LineFile& file, std::uint64_t k);

// Settles the output: waits for the writer and writes what is committed and not yet handed
// over, so that the file holds exactly what the rules have written. False after a write
// failed, which is raised (and in IOStatus).
bool SettleOutput(LineFile& file);

// Settles every output that grows; for the console before each row it sends.
void SettleAllOutputs();

// Settles the output, writes its pending bytes too and ends its writes, as its close does.
bool FinishOutputWrites(LineFile& file);

// An output given up (its open or close did not complete): its writes waited for, and ended.
void AbandonOutputWrites(LineFile& file);

// Before a failure is reported: every output settled without raising anything, and the
// failure of a write that came first in its place, if one failed.
const Exception* CatchUpBeforeReport(const Exception* failure);

// A safe point of a long copy: a terminating signal that has arrived ends the process here,
// once the outputs hold what the rules have written.
void TakeSafePoint();
