#include "linefile/line_file.h"

#include <cstring>
#include <new>
#include <string>

#include "linefile/block_buffer.h"
#include "linefile/line_scan.h"
#include "linefile/output_writes.h"
#include "platform/attributes.h"
#include "platform/codes.h"
#include "platform/engine.h"
#include "report/failures.h"
#include "report/memory_pool.h"
#include "report/trap.h"

namespace {

void ReleaseAttributes(LineFile& file) {
  for (EAEntry* entry = file.EAList.First; entry != nullptr;) {
    EAEntry* next = entry->Next;
    PoolRelease(entry);
    entry = next;
  }
  file.EAList = {};
}

// The buffer's memory goes back to the pool: an output's ring once its writes have ended.
void ReleaseBuffer(LineFile& file) {
  if (file.Output != nullptr) AbandonOutputWrites(file);
  PoolRelease(file.Memory);
  file.Memory = nullptr;
  file.Buffer = nullptr;
}

// An open that stops after the system opened the file gives the descriptor and its lock back.
// An output's writes end first, so that none reaches for the descriptor after it.
void AbandonOpen(LineFile& file) {
  ReleaseBuffer(file);
  platform::CloseFile(file.Handle);
  file.Handle = platform::NoHandle;
  ReleaseAttributes(file);
}

[[noreturn]] void FailOutOfMemory(LineFile& file) {
  AbandonOpen(file);
  RaiseFailure(EOutOfMemory());
}

// The buffer of an output is a block of the ring that its writes go out from, behind the copy;
// an input's is a block of the room for its blocks read ahead, one block where the file fits
// into one.
void AllocateBuffer(LineFile& file, platform::OpenAction action, std::uint64_t length) {
  std::size_t size = RingSize;
  if (action == platform::OpenAction::OpenExisting) {
    file.AheadBlocks = length > file.BufSize ? ReadAheadBlocks : 1;
    size = std::size_t{file.AheadBlocks} * file.BufSize;
  }
  file.Memory = static_cast<char*>(PoolAllocate(size));
  if (file.Memory == nullptr) FailOutOfMemory(file);
  file.Buffer = file.Memory;
  // The line scanner and the copy's lanes read whole aligned chunks of the buffer.
  if (reinterpret_cast<std::uintptr_t>(file.Buffer) % ScanAlignment != 0) RaiseFailure(EInvalidPointer());
}

void AppendAttribute(LineFile& file, const std::string& name, const std::string& value) {
  void* block = PoolAllocate(sizeof(EAEntry) + value.size());
  if (block == nullptr) FailOutOfMemory(file);
  auto* entry = new (block) EAEntry{nullptr, 0, ShortText(name), static_cast<std::uint16_t>(value.size()),
                                    static_cast<char*>(block) + sizeof(EAEntry)};
  std::memcpy(entry->Value, value.data(), value.size());
  if (file.EAList.Last == nullptr) {
    file.EAList.First = entry;
  } else {
    file.EAList.Last->Next = entry;
  }
  file.EAList.Last = entry;
}

// An attribute whose value cannot be read whole is left out, so closing never sets a value
// that was not read from the file. An open ahead may have found that there is none to list.
void RecordAttributes(LineFile& file, const platform::InputOpened& opened) {
  if (opened.WithoutAttributes) return;
  std::string value;
  for (const std::string& name : platform::ListUserAttributes(file.Handle)) {
    if (platform::ReadAttribute(file.Handle, name, value)) AppendAttribute(file, name, value);
  }
}

bool SetRecordedAttributes(LineFile& file) {
  for (const EAEntry* entry = file.EAList.First; entry != nullptr; entry = entry->Next) {
    char name[ShortText::Capacity + 1];
    std::memcpy(name, entry->Name.Data(), entry->Name.Size());
    name[entry->Name.Size()] = '\0';
    const platform::Outcome set = platform::SetAttribute(file.Handle, name, entry->Value, entry->ValueLength);
    if (set.Status != 0) {
      FailInOut(file, set);
      return false;
    }
  }
  return true;
}

// Opening a file that is open closes it first; whatever that close reports is dropped, and a
// close that failed still gives the old descriptor back.
void CloseIgnoringFailure(LineFile& file) {
  const bool raise = RaiseIOFailures;
  RaiseIOFailures = false;
  CloseLineFile(file);
  RaiseIOFailures = raise;
  if (file.Handle != platform::NoHandle) AbandonOpen(file);
  IOStatus = 0;
}

// The first block as the open ahead read it, where it holds the whole block: the file's first
// load finds it among the blocks read ahead, and reads nothing.
void TakeFirstBytes(LineFile& file, const platform::InputOpened& opened) {
  const std::uint32_t count = BlockLength(file, 0);
  if (count > 0 && opened.FirstCount >= count) {
    std::memcpy(file.Memory, opened.FirstBytes, count);
    file.AheadStart = 0;
    file.AheadEnd = count;
  }
  platform::ReleaseFirstBytes();
}

void OpenLineFile(LineFile& file, platform::OpenAction action) {
  IOStatus = 0;
  if (!PassGuard(file, GuardCheck::BoundOnly)) return;
  if (file.Handle != platform::NoHandle) CloseIgnoringFailure(file);
  SettleGrowingOutputs();  // a failed write is told before another open

  const platform::InputOpened taken = platform::OpenInTurn(file.Directory.View(), file.Name.View(), action);
  const platform::OpenResult& opened = taken.Opened;
  if (opened.Status != 0) {
    file.Handle = platform::NoHandle;
    FailAs<EFileNotFound>(file, opened.Status, opened.Reason);
    return;
  }
  file.Handle = opened.Handle;
  if (action == platform::OpenAction::OpenExisting) RecordAttributes(file, taken);

  const platform::LengthResult length =
      opened.LengthKnown ? platform::LengthResult{platform::Done, opened.Length} : platform::QueryLength(file.Handle);
  if (length.Status != 0) {
    AbandonOpen(file);
    FailInOut(file, length);
    return;
  }
  AllocateBuffer(file, action, length.Length);
  file.LastBlockNo = length.Length / file.BufSize;
  file.LastBlockLen = static_cast<std::uint32_t>(length.Length % file.BufSize);
  file.Pending = false;
  if (action == platform::OpenAction::OpenExisting) TakeFirstBytes(file, taken);
  if (!LoadBlock(file, 0)) return;
  file.BlockNo = 0;
  file.BufPos = 0;
  file.EndMark = false;
  if (action != platform::OpenAction::CreateOrReplace) return;
  const platform::Outcome started = StartOutputWrites(file);
  if (started.Status != 0) {
    AbandonOpen(file);
    FailAs<EFileNotFound>(file, started.Status, started.Reason);
  }
}

}  // namespace

void BindLineFile(LineFile& file, const ShortText& name) { BindLineFile(file, ShortText(), name); }

void BindLineFile(LineFile& file, const ShortText& directory, const ShortText& name) {
  if (file.Output != nullptr) AbandonOutputWrites(file);
  file = LineFile{};
  file.Directory = directory;
  file.Name = name;
  file.Bound = true;
  file.BufSize = BlockSize;
  IOStatus = 0;
}

void OpenForReading(LineFile& file) { OpenLineFile(file, platform::OpenAction::OpenExisting); }

void OpenForWriting(LineFile& file) { OpenLineFile(file, platform::OpenAction::CreateOrReplace); }

void CloseLineFile(LineFile& file) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return;
  IOStatus = 0;
  if (file.Output != nullptr) {
    file.Pending = false;
    if (!FinishOutputWrites(file)) return;
  } else {
    // A write that failed is told before an input's close does more.
    SettleGrowingOutputs();
    if (file.Pending) {
      file.Pending = false;
      if (!FlushBlock(file)) return;
    }
  }
  if (!SetRecordedAttributes(file)) return;
  const platform::Outcome closed = platform::CloseFile(file.Handle);
  if (closed.Status != 0) {
    FailInOut(file, closed);
    return;
  }
  ReleaseAttributes(file);
  file.Handle = platform::NoHandle;
  ReleaseBuffer(file);
  IOStatus = 0;
}
