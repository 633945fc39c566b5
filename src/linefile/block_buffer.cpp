#include "linefile/block_buffer.h"

#include <algorithm>
#include <cstring>

#include "linefile/io_status.h"
#include "linefile/output_writes.h"
#include "platform/files.h"

namespace {

// A file without writes behind (one opened for reading) writes the bytes of its block before
// the piece and then the piece at once, as the rules say, and keeps the piece's tail at the
// start of its buffer. The piece covers the rest of the block, so a piece written before the
// end of the data lands in place too.
bool WriteCrossingNow(LineFile& file, const char* bytes, std::uint32_t count) {
  const std::uint64_t blockStart = BlockStart(file, file.BlockNo);
  const std::uint32_t collected = file.BufPos;
  file.Pending = false;
  platform::Outcome written = platform::WriteAllAt(file.Handle, blockStart, file.Buffer, collected);
  if (written.Status == 0) written = platform::WriteAllAt(file.Handle, blockStart + collected, bytes, count);
  if (written.Status != 0) {
    FailInOut(file, written);
    return false;
  }
  const auto reach = std::uint64_t{file.BufPos} + count;
  const auto tail = static_cast<std::uint32_t>(reach % file.BufSize);
  std::memcpy(file.Buffer, bytes + count - tail, tail);
  file.BlockNo += reach / file.BufSize;
  file.BufPos = tail;
  file.LastBlockNo = file.BlockNo;
  file.LastBlockLen = tail;
  return true;
}

// Block k (count bytes) becomes the buffer's block: taken from the blocks read ahead where they
// hold it, else read together with the blocks behind it, as far as the room and the file's
// data go. The first block is read alone, as the open loads it, so that a file that shrinks
// after its open fails at its second block. Blocks are only ever taken forward, and a write
// reaches the file outside the buffer's block only where it crosses the block's end, which
// puts the data's end there: a block read ahead holds what the file holds. An output, whose
// data always ends in its buffer, loads no block after its open's empty one.
bool BringInBlock(LineFile& file, std::uint64_t k, std::uint32_t count) {
  const std::uint64_t start = BlockStart(file, k);
  if (count > 0 && start >= file.AheadStart && start + count <= file.AheadEnd) {
    file.Buffer = file.Memory + (start - file.AheadStart);
    return true;
  }
  file.Buffer = file.Memory;
  file.AheadStart = file.AheadEnd = start;
  if (count == 0) return true;
  const std::uint64_t dataEnd = BlockStart(file, file.LastBlockNo) + file.LastBlockLen;
  const std::uint64_t room = k == 0 ? count : std::uint64_t{file.AheadBlocks} * file.BufSize;
  const auto wanted = static_cast<std::size_t>(std::min(room, dataEnd - start));
  const platform::ReadResult read = platform::ReadAtLeast(file.Handle, start, file.Memory, count, wanted);
  if (read.Status != 0) {
    FailInOut(file, read);
    return false;
  }
  file.AheadEnd = start + read.Count;
  return true;
}

}  // namespace

bool PutBytes(LineFile& file, const char* bytes, std::uint32_t count) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return false;
  IOStatus = 0;
  const std::uint64_t reach = std::uint64_t{file.BufPos} + count;
  if (reach < file.BufSize) {
    std::memcpy(file.Buffer + file.BufPos, bytes, count);
    file.BufPos += count;
    // The data ends behind the piece, as behind a piece that crosses the block's end: before
    // the end of the data (only a file opened for reading can write there) the piece
    // overwrites it in place, and the file's bytes behind it stay as they are, out of reach.
    file.LastBlockNo = file.BlockNo;
    file.LastBlockLen = file.BufPos;
    file.Pending = true;
    return true;
  }
  // The piece reaches or crosses the end of the block: the rules write the block and the
  // piece now, and the piece's tail starts the next block, already written, so nothing is
  // pending. Everything up to the piece's end is committed.
  if (file.Output == nullptr) return WriteCrossingNow(file, bytes, count);
  const std::uint64_t pieceStart = BlockStart(file, file.BlockNo) + file.BufPos;
  while (file.BufPos + count >= file.BufSize) {
    const std::uint32_t head = file.BufSize - file.BufPos;
    std::memcpy(file.Buffer + file.BufPos, bytes, head);
    bytes += head;
    count -= head;
    EnterOutputBlock(file, file.BlockNo + 1);
    file.BufPos = 0;
  }
  std::memcpy(file.Buffer, bytes, count);
  file.BufPos = count;
  file.LastBlockNo = file.BlockNo;
  file.LastBlockLen = count;
  file.Pending = false;
  return CommitOutput(file, {pieceStart, BlockStart(file, file.BlockNo) + count});
}

bool LoadBlock(LineFile& file, std::uint64_t k) {
  if (file.Pending) {
    file.Pending = false;
    if (!FlushBlock(file)) return false;
  }
  const std::uint32_t count = BlockLength(file, k);
  if (!BringInBlock(file, k, count)) return false;
  file.BlockNo = k;
  file.BufPos = 0;
  return true;
}

bool FlushBlock(LineFile& file) {
  if (file.Output != nullptr) {
    const std::uint64_t end = BlockStart(file, file.BlockNo) + BlockDataEnd(file);
    return CommitOutput(file, {end, end}) && SettleOutput(file);
  }
  const std::uint32_t count = BlockDataEnd(file);
  if (count == 0) return true;
  const platform::Outcome written = platform::WriteAllAt(file.Handle, BlockStart(file, file.BlockNo), file.Buffer, count);
  if (written.Status != 0) {
    FailInOut(file, written);
    return false;
  }
  return true;
}
