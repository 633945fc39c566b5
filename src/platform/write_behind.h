// Write-behind: the writes of a growing file, made in the order they were handed over by a
// thread of its own, while the caller goes on with its work. Its caller keeps the bytes
// untouched until they are written, and waits for them wherever the file must hold them.
// The first write that fails stops every later one, and its code is kept for the caller. The
// thread blocks every signal, so that signals reach the main thread alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/codes.h"
#include "platform/files.h"

namespace platform {

class WriteBehind;

// A writer for the file, with its thread; nullptr when the system cannot start a thread.
WriteBehind* StartWriteBehind(FileHandle handle);
// Waits for every write handed over, then ends the writer and its thread.
void StopWriteBehind(WriteBehind* writer);

struct WriteOutcome {
  Code Status;         // 0, or the code of the first write that failed
  const char* Reason;  // the words for it
};

// Hands over the count bytes at bytes, to be written at offset behind every write handed
// over before. Blocks while the writer holds its most writes waiting.
void HandOver(WriteBehind* writer, std::uint64_t offset, const char* bytes, std::size_t count);

// Waits until every write handed over that ends at or before end is in the file.
WriteOutcome WaitUntilWritten(WriteBehind* writer, std::uint64_t end);
// Waits until every write handed over is in the file.
WriteOutcome WaitUntilAllWritten(WriteBehind* writer);

// Whether a write has failed (without waiting); the outcome tells which.
bool WriteFailed(const WriteBehind* writer);

}  // namespace platform
