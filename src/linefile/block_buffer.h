// The block buffer of a line file: it decides when written bytes reach the file. Blocks are
// brought in and written out at their place, and written bytes are collected until a piece
// reaches or crosses a block's end.
#pragma once

#include <cstdint>

#include "linefile/line_file_record.h"

// Where block k starts in the file.
inline std::uint64_t BlockStart(const LineFile& file, std::uint64_t block) { return block * file.BufSize; }

// The length of block k's data: a whole block, or the last one's.
inline std::uint32_t BlockLength(const LineFile& file, std::uint64_t block) {
  return block == file.LastBlockNo ? file.LastBlockLen : file.BufSize;
}

// The end of the buffer's block's data.
inline std::uint32_t BlockDataEnd(const LineFile& file) { return BlockLength(file, file.BlockNo); }

inline bool AtEndOfData(const LineFile& file) {
  return file.BlockNo == file.LastBlockNo && file.BufPos == file.LastBlockLen;
}

// Writes count bytes through the buffer. When they reach or cross the end of the block, the
// collected bytes and then the piece itself are written: at once for a file opened for
// reading, behind the copy for an output (output_writes.h), which holds them wherever it can
// be seen. The data ends behind the piece: written before its end (which only a file opened
// for reading can do), the piece overwrites the data in place. False after a failure.
bool PutBytes(LineFile& file, const char* bytes, std::uint32_t count);

// The block operations check nothing: the file is open. Each gives false after a failure,
// whose code is in IOStatus (and which is raised while RaiseIOFailures is set).

// Makes block k the buffer's block, writing pending output first.
bool LoadBlock(LineFile& file, std::uint64_t k);

// Writes the data of the buffer's block at its place in the file.
bool FlushBlock(LineFile& file);
