// File services: opening with an exclusive lock, closing, the length, reads and writes of
// byte runs at a 64-bit position, and space reserved ahead of a growing file. Every call
// answers with an Outcome (its Status 0 on success), a result's own; interrupted calls are
// retried and short writes are continued.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/codes.h"

namespace platform {

using FileHandle = std::uint32_t;
inline constexpr FileHandle NoHandle = 0xFFFFFFFF;

enum class OpenAction {
  OpenExisting,     // fail when the file does not exist
  CreateOrReplace,  // create the file, or empty it once the lock is held
};

struct OpenResult : Outcome {
  FileHandle Handle;      // NoHandle unless Status is 0
  bool LengthKnown;       // a regular file, whose length the open measured
  std::uint64_t Length;   // its length (after emptying, for CreateOrReplace)
};

// Opens directory + name (the directory part ends with '/' or is empty for the current
// directory) for reading and writing, then takes an exclusive lock without waiting: a file
// that another open holds locked is refused (SharingViolation) and never emptied. A file
// without any write bit counts as read-only and is refused (AccessDenied), also for root,
// unless this open has just created it (under a umask that takes the write bits away).
// A regular file that is the process's own standard output or standard error is open there
// already and refused (SharingViolation): no row or report is ever written into it.
// A name that cannot be handed to the system whole (a NUL byte) is InvalidName.
OpenResult OpenLocked(std::string_view directory, std::string_view name, OpenAction action);

// For opens made ahead of their turn on another thread: the open of an existing file by its name in a
// listed directory, with every check and the lock of OpenLocked, on any thread, as it touches
// nothing that another thread uses. It never waits: where an open in its turn waits (a lease
// held by another process, being broken), it is refused with EWOULDBLOCK. A refused open gives
// no descriptor and, where a call failed, its errno.
struct OpenedAheadOfTurn {
  int Descriptor;  // -1 where refused
  int Error;
  std::uint64_t Length;
  bool Regular;
};
OpenedAheadOfTurn OpenAheadOfTurn(int listed, const char* name);

Outcome CloseFile(FileHandle handle);

struct LengthResult : Outcome {
  std::uint64_t Length;
};
// The length by moving to the end: for files whose length the open did not know (devices).
LengthResult QueryLength(FileHandle handle);

struct ReadResult : Outcome {
  std::size_t Count;  // the bytes read, at least the ones needed unless Status is a failure
};
// Reads at least needed and at most wanted bytes at offset; fewer than needed (the file shrank)
// is HandleEndOfFile. Past the needed bytes the read stops early at the file's end, or at a
// failure, which is left for the next read there to meet; a read refused whole is asked again
// for the needed bytes alone, so a failure is only told where they hold it.
ReadResult ReadAtLeast(FileHandle handle, std::uint64_t offset, char* buffer, std::size_t needed, std::size_t wanted);

// Writes all count bytes at offset.
Outcome WriteAllAt(FileHandle handle, std::uint64_t offset, const char* bytes, std::size_t count);

// Bytes in memory, for a write gathered from two places.
struct ByteSpan {
  const char* Bytes;
  std::size_t Count;
};
struct WriteResult : Outcome {
  std::uint64_t Written;  // the bytes written before a failure, too
};
// Writes first and then second at offset with one system write (continued while short).
WriteResult WriteAllAt(FileHandle handle, std::uint64_t offset, ByteSpan first, ByteSpan second);

// Cuts the file at length, dropping what lies behind it; a cut that fails changes nothing.
void CutFileAt(FileHandle handle, std::uint64_t length);

// The policy of a file that grows by its writes: disk space is reserved for it 1 MiB ahead of
// them, as ExtendReserve is told where the writes will end. Reserved space lies behind the
// file's end; CloseFile gives back what the writes did not fill.
void ReserveAhead(FileHandle handle);
// Makes sure the space up to end is reserved, a whole step beyond it at a time.
void ExtendReserve(FileHandle handle, std::uint64_t end);

// Gives back the reserved space of every file still open, at the end of the process.
void GiveBackReserves();

}  // namespace platform
