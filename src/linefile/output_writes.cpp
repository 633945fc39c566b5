/*
 * Keeps a fixed table of the outputs whose writes still run behind, so that settles which are
 * handed no file can reach them. StartOutputWrites gives a file its ring and a place in the table;
 * CommitOutput and EnterOutputBlock then pass bytes to the ring and move the buffer through it.
 * FinishOutputWrites and AbandonOutputWrites take the file out again.
 */
#include "linefile/output_writes.h"

#include <algorithm>
#include <array>
#include <new>

#include "linefile/io_status.h"
#include "platform/codes.h"
#include "platform/signals.h"
#include "platform/files.h"
#include "report/end_of_run.h"

namespace {

// The outputs whose writes run behind: the merge has one, a test a few.
constexpr std::size_t MostGrowingOutputs = 8;
std::array<LineFile*, MostGrowingOutputs> Growing{};

// A write's failure found on the way to a report, made in place: no heap.
EInOutError WriteFailure(0);

bool AnyGrowing() {
  return std::any_of(Growing.begin(), Growing.end(), [](const LineFile* file) { return file != nullptr; });
}

bool Register(LineFile& file) {
  // A null entry is a free place; with all eight taken, the caller must undo the ring it made.
  const auto free = std::find(Growing.begin(), Growing.end(), nullptr);
  if (free == Growing.end()) return false;
  *free = &file;
  platform::RegisterEngine({SettleGrowingOutputs, SettleOutputsAsTheRunEnds, platform::GiveBackReserves});
  platform::DeferEndingSignals(platform::SignalTiming::AtSafePoints);
  return true;
}

// A file that is not in the table changes nothing there, so this may follow a refused Register.
void Unregister(LineFile& file) {
  std::replace(Growing.begin(), Growing.end(), &file, static_cast<LineFile*>(nullptr));
  if (!AnyGrowing()) platform::DeferEndingSignals(platform::SignalTiming::AtOnce);
}

// Counts the pending bytes too: block 3 of 4096 bytes with BufPos 10 gives 12298.
std::uint64_t StreamEnd(const LineFile& file) { return file.BlockNo * file.BufSize + file.BufPos; }

// A write that failed is the line file's failure, with the writer's code and words.
bool Surface(LineFile& file, const platform::WriteOutcome& outcome) {
  if (outcome.Status == platform::Success) return true;
  FailInOut(file, outcome);
  return false;
}

}  // namespace

void SettleGrowingOutputs() {
  platform::TakeSafePoint();
  for (LineFile* file : Growing) {
    if (file != nullptr && !SettleOutput(*file)) return;
  }
}

void SettleOutputsAsTheRunEnds() {
  bool told = false;
  for (LineFile*& file : Growing) {
    if (file == nullptr) continue;
    // Settled directly, not through SettleOutput, whose FailInOut could raise in the middle of the
    // run's end.
    const platform::WriteOutcome outcome = file->Output->Settle();
    if (outcome.Status != platform::Success && !told) {
      WriteFailure = EInOutError(static_cast<std::uint16_t>(outcome.Status));
      NameInDetail(WriteFailure, *file, outcome.Status, outcome.Reason);
      ReportInstead(WriteFailure);
      told = true;
    }
    file = nullptr;  // nothing more is written
  }
  platform::DeferEndingSignals(platform::SignalTiming::AtOnce);
}

LineFile::~LineFile() {
  if (Output != nullptr) AbandonOutputWrites(*this);
}

platform::Outcome StartOutputWrites(LineFile& file) {
  file.Output = new (std::nothrow) platform::OutputRing(file.Handle, file.Memory, RingSize, WriteRunSize);
  if (file.Output != nullptr && Register(file)) return platform::Done;
  // Also reached with a null ring, where delete does nothing. The reset keeps the destructor from
  // abandoning a ring already gone.
  delete file.Output;
  file.Output = nullptr;
  return platform::Refusal(platform::NotEnoughMemory, "no room for its writes");
}

bool CommitOutput(LineFile& file, const platform::Commit& commit) {
  platform::TakeSafePoint();
  return Surface(file, file.Output->CommitUpTo(commit, InlineReach));
}

void EnterOutputBlock(LineFile& file, std::uint64_t k) {
  file.Buffer = file.Output->SlotFor(k * file.BufSize, file.BufSize);
  file.BlockNo = k;
}

bool SettleOutput(LineFile& file) { return Surface(file, file.Output->Settle()); }

bool FinishOutputWrites(LineFile& file) {
  const std::uint64_t end = StreamEnd(file);
  // PieceStart equals End, so the last piece is empty and the pending bytes count as one write
  // from their block's start. After a failure the file stays registered.
  if (!CommitOutput(file, {end, end}) || !SettleOutput(file)) return false;
  Unregister(file);
  return true;
}

void AbandonOutputWrites(LineFile& file) {
  // Leaves the table before the ring is deleted, since both settles use Output unchecked.
  Unregister(file);
  delete file.Output;
  file.Output = nullptr;
}
