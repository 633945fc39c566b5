// A line file's record: its handle and names, its recorded extended attributes, its block
// buffer and the transfer fields that say where in the file the buffer stands. Every module
// of the line files works on it; line_file.h offers the operations on it.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/engine.h"
#include "shared/short_text.h"

// The unit in which a file is read and written, and the size of every line file's buffer.
inline constexpr std::uint32_t BlockSize = 32768;

// The blocks of an input after its first are read this many at a time (block_buffer.h), 1 MiB
// in one read, the most the rules allow: each read of the system costs a fixed part besides
// its copy (doc/performance.md, "The sizes in the code, as measured").
inline constexpr std::uint32_t ReadAheadBlocks = 32;
static_assert(std::uint64_t{ReadAheadBlocks} * BlockSize <= 1u << 20, "a read ahead takes at most 1 MiB");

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
  // The block of the memory pool that the buffer lies in, from opening to closing: an output's
  // ring, or the room for an input's blocks read ahead (one block for an input that fits into one).
  char* Memory = nullptr;
  char* Buffer = nullptr;  // BufSize bytes of Memory: the buffer's block

  // An output's writes, behind the copy (output_writes.h): the ring of blocks that its buffer
  // moves through, whose memory comes from the pool.
  platform::OutputRing* Output = nullptr;

  // An input's blocks read ahead (block_buffer.cpp): Memory holds the file's bytes from
  // AheadStart to AheadEnd, AheadBlocks blocks of room.
  std::uint32_t AheadBlocks = 0;
  std::uint64_t AheadStart = 0;
  std::uint64_t AheadEnd = 0;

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
  // ended, so that no settle later reaches for it (output_writes.cpp).
  ~LineFile();
};
