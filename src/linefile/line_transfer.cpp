#include "linefile/line_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "linefile/line_scan.h"
#include "platform/files.h"

namespace {

// The most leading spaces that WriteText puts before a text: a width is at most one ShortText.
constexpr std::uint32_t WidestField = ShortText::Capacity;
constexpr auto Spaces = [] {
  std::array<char, WidestField> spaces{};
  spaces.fill(' ');
  return spaces;
}();
constexpr char LineEnd[] = {CarriageReturn, LineFeed};

std::uint64_t BlockStart(const LineFile& file, std::uint64_t block) { return block * file.BufSize; }

std::uint32_t BlockDataEnd(const LineFile& file) {
  return file.BlockNo == file.LastBlockNo ? file.LastBlockLen : file.BufSize;
}

bool AtEndOfData(const LineFile& file) {
  return file.BlockNo == file.LastBlockNo && file.BufPos == file.LastBlockLen;
}

// The end-of-text test after the guard.
bool TextExhausted(LineFile& file) {
  if (file.EndMark) return true;
  IOStatus = 0;
  return AtEndOfData(file);
}

// At the end of the buffer's data: brings in the next block. False at the end of the data
// (also when the next block is empty) and after a failure.
bool AdvanceBlock(LineFile& file) {
  if (AtEndOfData(file)) return false;
  return LoadBlock(file, file.BlockNo + 1) && !AtEndOfData(file);
}

}  // namespace

void ReadText(LineFile& file, ShortText& text) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return;
  text.Clear();
  if (TextExhausted(file)) return;
  std::uint64_t count = 0;
  for (;;) {
    const char* start = file.Buffer + file.BufPos;
    const char* end = file.Buffer + BlockDataEnd(file);
    const char* stop = FindLineStop(start, end);
    const auto run = static_cast<std::uint32_t>(stop - start);
    if (count < ShortText::Capacity) {
      CopyLineBytes(text.Room() + count, start, std::min<std::uint64_t>(run, ShortText::Capacity - count));
    }
    count += run;
    file.BufPos += run;
    if (stop != end) {
      file.EndMark = *stop == EndOfText;
      break;
    }
    if (!AdvanceBlock(file)) break;
  }
  text.SetSize(std::min<std::uint64_t>(count, ShortText::Capacity));
}

void SkipLine(LineFile& file) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return;
  if (TextExhausted(file)) return;
  bool crSeen = false;
  bool lfSeen = false;
  do {
    const std::uint32_t end = BlockDataEnd(file);
    while (file.BufPos < end) {
      const char byte = file.Buffer[file.BufPos];
      if (byte == EndOfText) {
        file.EndMark = true;
        return;
      }
      if (byte == CarriageReturn) {
        if (crSeen || lfSeen) return;
        crSeen = true;
        ++file.BufPos;
      } else if (byte == LineFeed) {
        if (lfSeen) return;
        lfSeen = true;
        ++file.BufPos;
      } else {
        if (crSeen || lfSeen) return;
        file.BufPos = static_cast<std::uint32_t>(FindLineStop(file.Buffer + file.BufPos, file.Buffer + end) - file.Buffer);
      }
    }
  } while (AdvanceBlock(file));
}

bool EndOfFile(LineFile& file) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return false;
  return TextExhausted(file);
}

void WriteText(LineFile& file, const ShortText& text, std::uint32_t width) {
  const auto length = static_cast<std::uint32_t>(text.Size());
  const std::uint32_t field = std::min(width, WidestField);
  if (field > length && !PutBytes(file, Spaces.data(), field - length)) return;
  PutBytes(file, text.Data(), length);
}

void WriteLineEnd(LineFile& file) { PutBytes(file, LineEnd, sizeof LineEnd); }

bool PutBytes(LineFile& file, const char* bytes, std::uint32_t count) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return false;
  IOStatus = 0;
  const std::uint64_t reach = std::uint64_t{file.BufPos} + count;
  if (reach < file.BufSize) {
    CopyLineBytes(file.Buffer + file.BufPos, bytes, count);
    file.BufPos += count;
    file.LastBlockLen += count;
    file.Pending = true;
    return true;
  }
  // The piece reaches or crosses the end of the block: the collected bytes, then the piece
  // straight from the caller's bytes, in one write. The piece's tail starts the next block
  // in the buffer, already written, so nothing is pending.
  file.Pending = false;
  const platform::Code written = platform::WriteBothAt(file.Handle, BlockStart(file, file.BlockNo), file.Buffer,
                                                       BlockDataEnd(file), bytes, count);
  if (written != 0) {
    FailInOut(written);
    return false;
  }
  const auto tail = static_cast<std::uint32_t>(reach % file.BufSize);
  std::memcpy(file.Buffer, bytes + count - tail, tail);
  file.BlockNo += reach / file.BufSize;
  file.BufPos = tail;
  file.LastBlockNo = file.BlockNo;
  file.LastBlockLen = tail;
  return true;
}

bool LoadBlock(LineFile& file, std::uint64_t k) {
  if (file.Pending) {
    file.Pending = false;
    if (!FlushBlock(file)) return false;
  }
  const std::uint32_t count = k == file.LastBlockNo ? file.LastBlockLen : file.BufSize;
  if (count > 0) {
    const platform::Code read = platform::ReadExactlyAt(file.Handle, BlockStart(file, k), file.Buffer, count);
    if (read != 0) {
      FailInOut(read);
      return false;
    }
  }
  file.BlockNo = k;
  file.BufPos = 0;
  return true;
}

bool FlushBlock(LineFile& file) {
  const std::uint32_t count = BlockDataEnd(file);
  if (count == 0) return true;
  const platform::Code written = platform::WriteAllAt(file.Handle, BlockStart(file, file.BlockNo), file.Buffer, count);
  if (written != 0) {
    FailInOut(written);
    return false;
  }
  return true;
}
