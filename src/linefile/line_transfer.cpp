#include "linefile/line_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "linefile/line_expand.h"
#include "linefile/line_scan.h"
#include "linefile/output_writes.h"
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

InputProgressProc ProgressWatch = nullptr;

// At the end of the buffer's data: brings in the next block. False at the end of the data
// (also when the next block is empty) and after a failure.
bool AdvanceBlock(LineFile& file) {
  if (AtEndOfData(file)) return false;
  TakeSafePoint();
  if (!LoadBlock(file, file.BlockNo + 1)) return false;
  if (ProgressWatch != nullptr) {
    const std::uint64_t length = BlockStart(file, file.LastBlockNo) + file.LastBlockLen;
    ProgressWatch(BlockStart(file, file.BlockNo) + BlockDataEnd(file), length);
  }
  return !AtEndOfData(file);
}

bool Open(const LineFile& file) { return file.Bound && file.Handle != platform::NoHandle; }

// The bytes of the line end at stop that SkipLine takes, when it takes them without meeting a
// Ctrl-Z and stops before the end of the block's data (last is its last byte); 0 otherwise.
std::size_t LineEndTakenInBlock(const char* stop, const char* last) {
  const bool followedByEndOfText = stop[1] == EndOfText;
  if (*stop == LineFeed) return followedByEndOfText ? 0 : 1;
  if (*stop != CarriageReturn) return 0;
  if (stop[1] != LineFeed) return followedByEndOfText ? 0 : 1;
  return stop + 1 < last && stop[2] != EndOfText ? 2 : 0;
}

// As many whole passes of the copy as need no system call: each line and its line end lie in
// the input's block before its last byte, and the line and CR LF fit into the output's block
// without reaching its end. Each pass's end-of-file test is false, as the input stays inside
// its block's data.
void CopyLinesInBlocks(LineFile& in, LineFile& out, ShortText& line) {
  if (!Open(in) || !Open(out) || in.EndMark || in.Pending) return;
  const char* from = in.Buffer + in.BufPos;
  const char* last = in.Buffer + BlockDataEnd(in) - 1;
  if (from >= last) return;
  const char* const outEnd = out.Buffer + out.BufSize;
  const ExpandedLines expanded = ExpandLineFeeds(from, last, out.Buffer + out.BufPos, outEnd);
  from = expanded.InputEnd;
  char* to = expanded.OutputEnd;
  const char* lastLine = expanded.LastLine;
  std::size_t lastLength = expanded.LastLength;
  LineStopScanner stops(from, last);
  for (const char* stop = stops.Next(); stop != last; stop = stops.Next()) {
    const std::size_t lineEnd = LineEndTakenInBlock(stop, last);
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(stop - from), ShortText::Capacity);
    if (lineEnd == 0 || to + length + sizeof LineEnd >= outEnd) break;
    CopyLineBytes(to, from, length);
    to[length] = CarriageReturn;
    to[length + 1] = LineFeed;
    to += length + sizeof LineEnd;
    lastLine = from;
    lastLength = length;
    from = stop + lineEnd;
    if (lineEnd == 2) stops.Next();  // the LF of CR LF
  }
  if (lastLine == nullptr) return;
  const auto written = static_cast<std::uint32_t>(to - (out.Buffer + out.BufPos));
  in.BufPos = static_cast<std::uint32_t>(from - in.Buffer);
  out.BufPos += written;
  out.LastBlockLen += written;
  out.Pending = true;
  line.Assign({lastLine, lastLength});
  IOStatus = 0;
}

// A file without writes behind (one opened for reading) writes its block and the piece at
// once, as the rules say, and keeps the piece's tail at the start of its buffer.
bool WriteCrossingNow(LineFile& file, const char* bytes, std::uint32_t count) {
  const std::uint64_t blockStart = BlockStart(file, file.BlockNo);
  const std::uint32_t collected = BlockDataEnd(file);
  file.Pending = false;
  platform::Code written = platform::WriteAllAt(file.Handle, blockStart, file.Buffer, collected);
  if (written == 0) written = platform::WriteAllAt(file.Handle, blockStart + collected, bytes, count);
  if (written != 0) {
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

void CopyLines(LineFile& in, LineFile& out, ShortText& line) {
  do {
    CopyLinesInBlocks(in, out, line);
    ReadText(in, line);
    SkipLine(in);
    WriteText(out, line, 0);
    WriteLineEnd(out);
  } while (!EndOfFile(in));
}

void WatchInputProgress(InputProgressProc watch) { ProgressWatch = watch; }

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
  // The piece reaches or crosses the end of the block: the rules write the block and the
  // piece now, and the piece's tail starts the next block, already written, so nothing is
  // pending. Everything up to the piece's end is committed.
  if (file.Writer == nullptr) return WriteCrossingNow(file, bytes, count);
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
  return CommitOutput(file, BlockStart(file, file.BlockNo) + count);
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
      FailInOut(file, read);
      return false;
    }
  }
  file.BlockNo = k;
  file.BufPos = 0;
  return true;
}

bool FlushBlock(LineFile& file) {
  if (file.Writer != nullptr) {
    file.Committed = BlockStart(file, file.BlockNo) + BlockDataEnd(file);
    return SettleOutput(file);
  }
  const std::uint32_t count = BlockDataEnd(file);
  if (count == 0) return true;
  const platform::Code written = platform::WriteAllAt(file.Handle, BlockStart(file, file.BlockNo), file.Buffer, count);
  if (written != 0) {
    FailInOut(file, written);
    return false;
  }
  return true;
}
