#include "linefile/output_writes.h"

#include <algorithm>
#include <array>

#include "platform/codes.h"
#include "platform/console/console.h"
#include "platform/console/signals.h"
#include "platform/process.h"
#include "platform/write_behind.h"
#include "report/end_of_run.h"

namespace {

// The outputs whose writes run behind: the merge has one, a test a few.
constexpr std::size_t MostGrowingOutputs = 8;
std::array<LineFile*, MostGrowingOutputs> Growing{};

// A write's failure found on the way to a report, made in place: no heap.
EInOutError WriteFailure(0);

// Where settles come this close (many small inputs, each open and row a settle), the writer
// would only add a round trip between the threads to each write: the copy writes itself, as
// the rules do, once the writer is idle.
constexpr std::uint64_t InlineReach = 1u << 20;

bool AnyGrowing() {
  return std::any_of(Growing.begin(), Growing.end(), [](const LineFile* file) { return file != nullptr; });
}

bool Register(LineFile& file) {
  const auto free = std::find(Growing.begin(), Growing.end(), nullptr);
  if (free == Growing.end()) return false;
  *free = &file;
  platform::DeferEndingSignals(platform::SignalTiming::AtSafePoints);
  platform::WatchConsoleOutput(SettleAllOutputs);
  BeforeReport = CatchUpBeforeReport;
  return true;
}

void Unregister(LineFile& file) {
  std::replace(Growing.begin(), Growing.end(), &file, static_cast<LineFile*>(nullptr));
  if (!AnyGrowing()) platform::DeferEndingSignals(platform::SignalTiming::AtOnce);
}

std::uint64_t StreamEnd(const LineFile& file) { return file.BlockNo * file.BufSize + file.BufPos; }

// The next stretch of [Handed, end) that lies in one piece of the ring's memory.
struct RingStretch {
  const char* Bytes;
  std::size_t Count;
};

RingStretch NextStretch(const LineFile& file, std::uint64_t end) {
  const std::uint64_t at = file.Handed % RingSize;
  return {file.Ring + at, static_cast<std::size_t>(std::min<std::uint64_t>(end - file.Handed, RingSize - at))};
}

// Hands [Handed, end) over to the writer.
void HandOverUpTo(LineFile& file, std::uint64_t end) {
  while (file.Handed < end) {
    const RingStretch stretch = NextStretch(file, end);
    platform::HandOver(file.Writer, file.Handed, stretch.Bytes, stretch.Count);
    file.Handed += stretch.Count;
  }
}

// Writes [Handed, end) on the calling thread, once the writer has written all it was handed.
bool WriteNow(LineFile& file, std::uint64_t end);

// A write that failed is the line file's failure, with the writer's code and words.
bool Surface(LineFile& file, const platform::WriteOutcome& outcome) {
  if (outcome.Status == platform::Success) return true;
  platform::Refusal(outcome.Status, outcome.Reason);
  FailInOut(file, outcome.Status);
  return false;
}

bool WriteNow(LineFile& file, std::uint64_t end) {
  if (!Surface(file, platform::WaitUntilAllWritten(file.Writer))) return false;
  while (file.Handed < end) {
    const RingStretch stretch = NextStretch(file, end);
    platform::ExtendReserve(file.Handle, file.Handed + stretch.Count);
    const platform::Code written = platform::WriteAllAt(file.Handle, file.Handed, stretch.Bytes, stretch.Count);
    if (written != platform::Success) {
      FailInOut(file, written);
      return false;
    }
    file.Handed += stretch.Count;
  }
  return true;
}

// Settles every output without raising: the first write failure, if any, in place of failure.
const Exception* SettleQuietly(const Exception* failure) {
  const Exception* reported = failure;
  for (LineFile*& file : Growing) {
    if (file == nullptr) continue;
    HandOverUpTo(*file, file->Committed);
    const platform::WriteOutcome outcome = platform::WaitUntilAllWritten(file->Writer);
    if (outcome.Status != platform::Success && reported == failure) {
      WriteFailure = EInOutError(static_cast<std::uint16_t>(outcome.Status));
      NameInDetail(WriteFailure, *file, outcome.Status, outcome.Reason);
      reported = &WriteFailure;
    }
    file = nullptr;  // the run ends: nothing more is written
  }
  return reported;
}

}  // namespace

bool StartOutputWrites(LineFile& file) {
  file.Committed = 0;
  file.Handed = 0;
  file.SettledAt = 0;
  file.Writer = platform::StartWriteBehind(file.Handle);
  if (file.Writer != nullptr && Register(file)) {
    platform::ReserveAhead(file.Handle);
    return true;
  }
  if (file.Writer != nullptr) platform::StopWriteBehind(file.Writer);
  file.Writer = nullptr;
  IOStatus = platform::Refusal(platform::NotEnoughMemory, "no thread for its writes");
  return false;
}

bool CommitOutput(LineFile& file, std::uint64_t end) {
  file.Committed = end;
  TakeSafePoint();
  if (platform::WriteFailed(file.Writer)) return SettleOutput(file);
  if (end - file.SettledAt < InlineReach) return WriteNow(file, end);
  HandOverUpTo(file, end / WriteRunSize * WriteRunSize);
  return true;
}

void EnterOutputBlock(LineFile& file, std::uint64_t k) {
  // The slot held the bytes one ring before; they were committed and handed over long since.
  const std::uint64_t slotEnd = (k + 1) * file.BufSize;
  if (slotEnd > RingSize) platform::WaitUntilWritten(file.Writer, slotEnd - RingSize);
  file.Buffer = file.Ring + (k * file.BufSize) % RingSize;
  file.BlockNo = k;
}

bool SettleOutput(LineFile& file) {
  file.SettledAt = file.Committed;
  return WriteNow(file, file.Committed);
}

void SettleAllOutputs() {
  for (LineFile* file : Growing) {
    if (file != nullptr && !SettleOutput(*file)) return;
  }
}

bool FinishOutputWrites(LineFile& file) {
  if (!SettleOutput(file)) return false;
  file.Committed = StreamEnd(file);
  if (!SettleOutput(file)) return false;
  AbandonOutputWrites(file);
  return true;
}

void AbandonOutputWrites(LineFile& file) {
  Unregister(file);
  platform::StopWriteBehind(file.Writer);
  file.Writer = nullptr;
}

const Exception* CatchUpBeforeReport(const Exception* failure) {
  const Exception* reported = SettleQuietly(failure);
  platform::DeferEndingSignals(platform::SignalTiming::AtOnce);
  return reported;
}

void TakeSafePoint() {
  const int signal = platform::PendingEndingSignal();
  if (signal == 0) return;
  SettleQuietly(nullptr);
  platform::EndBySignal(signal);
}
