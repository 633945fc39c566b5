// Line files: text files handled line by line through a 32,768-byte block buffer.
// This module binds a name, opens the file for reading or for writing, and closes it. It
// owns IOStatus, the status of the last line-file operation, and RaiseIOFailures, which
// makes a failing operation raise its failure kind. Reading and writing text is in
// line_transfer.h.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/output_ring.h"
#include "report/failures.h"
#include "shared/short_text.h"

// The unit in which a file is read and written, and the size of every line file's buffer.
inline constexpr std::uint32_t BlockSize = 32768;

// One extended attribute, recorded when an input is opened and set again when it is closed.
// Entries and their values live in one block of the memory pool each.
struct EAEntry {
  EAEntry* Next;
  std::uint8_t Flags;  // always 0 on Linux, whose attributes carry no flag byte
  ShortText Name;
  std::uint16_t ValueLength;
  char* Value;  // ValueLength bytes, right behind the entry in its block
};

struct AttributeList {
  EAEntry* First = nullptr;
  EAEntry* Last = nullptr;
};

struct LineFile {
  platform::FileHandle Handle = platform::NoHandle;
  ShortText Directory;  // where Name is looked up: empty for the current directory, else ends with '/'
  ShortText Name;
  AttributeList EAList;
  char* Buffer = nullptr;  // BufSize bytes from the memory pool while open; an output's is a block of its ring

  // An output's writes, behind the copy (output_writes.h): the ring of blocks that its buffer
  // moves through, whose memory comes from the pool.
  platform::OutputRing* Output = nullptr;

  // Transfer state (line_transfer.h). Block numbers are 64-bit, so files over 4 GiB work.
  std::uint64_t BlockNo = 0;
  std::uint32_t BufPos = 0;
  std::uint64_t LastBlockNo = 0;
  std::uint32_t LastBlockLen = 0;
  bool Pending = false;  // the buffer holds bytes not yet written
  bool EndMark = false;  // a Ctrl-Z has been met

  std::uint32_t BufSize = 0;
  bool Bound = false;

  // A line file that ends while its writes run behind (one left open) has them waited for and
  // ended, so that no settle later reaches for it.
  ~LineFile();
};

// The code of the last line-file operation: 0, a platform code, 6 (not open) or 206 (never bound).
extern std::uint32_t IOStatus;
// While set, a failing line-file operation raises its failure kind; while clear, it leaves the
// code in IOStatus and returns.
extern bool RaiseIOFailures;

inline constexpr std::uint32_t NotOpenCode = 6;
inline constexpr std::uint32_t NeverBoundCode = 206;

// Binds a name (its first 255 bytes) looked up in the current directory, or in directory.
// Resets every other field; touches no file.
void BindLineFile(LineFile& file, const ShortText& name);
void BindLineFile(LineFile& file, const ShortText& directory, const ShortText& name);

// Opens the existing file, records its user attributes and loads its first block.
// A refused open is EFileNotFound with the platform's code.
void OpenForReading(LineFile& file);

// Creates the file, or empties an existing one once it is locked, and opens it.
void OpenForWriting(LineFile& file);

// Writes pending output, sets the recorded attributes again and closes the file.
void CloseLineFile(LineFile& file);

// The guard that every operation but binding applies first: false (with IOStatus set, or the
// failure raised) when the file was never bound or, for BoundAndOpen, is not open.
enum class GuardCheck { BoundOnly, BoundAndOpen };
bool PassGuard(LineFile& file, GuardCheck check);

// Records code in IOStatus and, while RaiseIOFailures is set, raises EInOutError with it,
// its detail naming the file and the platform's reason for the code.
void FailInOut(const LineFile& file, std::uint32_t code);

// The detail of a failure about the file: its name as the run opened it, the reason, the code.
void NameInDetail(Exception& failure, const LineFile& file, std::uint32_t code, const char* reason);
