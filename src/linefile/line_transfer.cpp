#include "linefile/line_transfer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "linefile/block_buffer.h"
#include "linefile/io_status.h"
#include "linefile/line_ends.h"
#include "linefile/line_expand.h"
#include "linefile/line_scan.h"
#include "platform/signals.h"

namespace {

// The most leading spaces that WriteText puts before a text: a width is at most one ShortText.
constexpr std::uint32_t WidestField = ShortText::Capacity;
constexpr auto Spaces = [] {
  std::array<char, WidestField> spaces{};
  spaces.fill(' ');
  return spaces;
}();

// One unaligned move of Width bytes.
template <std::size_t Width>
void Move(char* to, const char* from) {
  char bytes[Width];
  std::memcpy(bytes, from, Width);
  std::memcpy(to, bytes, Width);
}

// count bytes for Width <= count <= 2 * Width: the first and the last Width bytes.
template <std::size_t Width>
void MoveOverlapping(char* to, const char* from, std::size_t count) {
  Move<Width>(to, from);
  Move<Width>(to + count - Width, from + count - Width);
}

// Copies a line's bytes (at most a few hundred) with overlapping wide moves, which cost far
// less for such short runs than a string instruction.
void CopyLineBytes(char* to, const char* from, std::size_t count) {
  if (count >= 16) {
    for (std::size_t done = 0; done + 16 < count; done += 16) Move<16>(to + done, from + done);
    Move<16>(to + count - 16, from + count - 16);
  } else if (count >= 8) {
    MoveOverlapping<8>(to, from, count);
  } else if (count >= 4) {
    MoveOverlapping<4>(to, from, count);
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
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
  platform::TakeSafePoint();
  if (!LoadBlock(file, file.BlockNo + 1)) return false;
  if (ProgressWatch != nullptr) {
    const std::uint64_t length = BlockStart(file, file.LastBlockNo) + file.LastBlockLen;
    ProgressWatch(BlockStart(file, file.BlockNo) + BlockDataEnd(file), length);
  }
  return !AtEndOfData(file);
}

bool Open(const LineFile& file) { return file.Bound && file.Handle != platform::NoHandle; }

// Where the line that stops at stop began: behind the line end before it, or at from.
const char* StartOfLine(const char* from, const char* stop) {
  while (stop > from && stop[-1] != CarriageReturn && stop[-1] != LineFeed) --stop;
  return stop;
}

// As many whole passes of the copy as need no system call: each line and its line end lie in
// the input's block, with the byte that follows them, and the line and CR LF fit into the
// output's block without reaching its end. Each pass's end-of-file test is false, as the input
// stays inside its block's data, unless a Ctrl-Z follows: then the text ends there, the last
// line copied is left in line, as the line-by-line copy leaves it, and the answer is true.
bool CopyLinesInBlocks(LineFile& in, LineFile& out, ShortText& line) {
  if (!Open(in) || !Open(out) || in.EndMark || in.Pending) return false;
  const char* const passStart = in.Buffer + in.BufPos;
  const char* const dataEnd = in.Buffer + BlockDataEnd(in);
  if (dataEnd - passStart < 2) return false;
  const char* const outEnd = out.Buffer + out.BufSize;
  const ExpandedLines expanded = ExpandLineFeeds(passStart, dataEnd - 1, out.Buffer + out.BufPos, outEnd);
  const char* from = expanded.InputEnd;
  char* to = expanded.OutputEnd;
  const char* lastStop = nullptr;  // where the last line copied stopped
  AfterLineEnd after = AfterLineEnd::NotYetKnown;  // what follows the last line copied
  if (from != passStart) {
    lastStop = from - 1;
    LineEndSeen seen = LineEndSeen::LineFeed;
    const char* next = from;
    after = TakeLineEnd(next, dataEnd, seen);
  }
  LineStopScanner stops(from, dataEnd);
  while (after != AfterLineEnd::EndOfText) {
    const char* const stop = stops.Next();
    const char* next = stop;
    LineEndSeen seen = LineEndSeen::Nothing;
    const AfterLineEnd afterThisLine = TakeLineEnd(next, dataEnd, seen);
    const auto length = std::min<std::size_t>(static_cast<std::size_t>(stop - from), ShortText::Capacity);
    if (afterThisLine == AfterLineEnd::NotYetKnown || to + length + sizeof LineEnd >= outEnd) break;
    after = afterThisLine;
    CopyLineBytes(to, from, length);
    std::memcpy(to + length, LineEnd, sizeof LineEnd);
    to += length + sizeof LineEnd;
    lastStop = stop;
    from = next;
    for (const char* taken = stop + 1; taken < next; ++taken) stops.Next();  // the LF of CR LF
  }
  if (lastStop == nullptr) return false;
  const auto written = static_cast<std::uint32_t>(to - (out.Buffer + out.BufPos));
  in.BufPos = static_cast<std::uint32_t>(from - in.Buffer);
  out.BufPos += written;
  out.LastBlockLen += written;
  out.Pending = true;
  IOStatus = 0;
  if (after != AfterLineEnd::EndOfText) return false;
  in.EndMark = true;
  const char* const lastLine = StartOfLine(passStart, lastStop);
  line.Assign({lastLine, std::min<std::size_t>(static_cast<std::size_t>(lastStop - lastLine), ShortText::Capacity)});
  return true;
}

// Moves over the rest of the current line's text, through further blocks, keeping its first
// bytes in kept when there is one (set once the text is passed: a failing read leaves it
// empty). True when it stops at a CR or LF; at a Ctrl-Z it sets the end mark.
bool MoveOverText(LineFile& file, ShortText* kept) {
  std::uint64_t count = 0;
  bool atLineEnd = false;
  for (;;) {
    const char* start = file.Buffer + file.BufPos;
    const char* end = file.Buffer + BlockDataEnd(file);
    const char* stop = FindLineStop(start, end);
    const auto run = static_cast<std::uint32_t>(stop - start);
    if (kept != nullptr && count < ShortText::Capacity) {
      CopyLineBytes(kept->Room() + count, start, std::min<std::uint64_t>(run, ShortText::Capacity - count));
    }
    count += run;
    file.BufPos += run;
    if (stop != end) {
      file.EndMark = *stop == EndOfText;
      atLineEnd = !file.EndMark;
      break;
    }
    if (!AdvanceBlock(file)) break;
  }
  if (kept != nullptr) kept->SetSize(std::min<std::uint64_t>(count, ShortText::Capacity));
  return atLineEnd;
}

}  // namespace

void ReadText(LineFile& file, ShortText& text) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return;
  text.Clear();
  if (!TextExhausted(file)) MoveOverText(file, &text);
}

void SkipLine(LineFile& file) {
  if (!PassGuard(file, GuardCheck::BoundAndOpen)) return;
  if (TextExhausted(file) || !MoveOverText(file, nullptr)) return;
  LineEndSeen seen = LineEndSeen::Nothing;
  do {
    const char* at = file.Buffer + file.BufPos;
    const AfterLineEnd after = TakeLineEnd(at, file.Buffer + BlockDataEnd(file), seen);
    file.BufPos = static_cast<std::uint32_t>(at - file.Buffer);
    if (after != AfterLineEnd::NotYetKnown) {
      file.EndMark = after == AfterLineEnd::EndOfText;
      return;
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
    if (CopyLinesInBlocks(in, out, line)) return;
    ReadText(in, line);
    SkipLine(in);
    WriteText(out, line, 0);
    WriteLineEnd(out);
  } while (!EndOfFile(in));
}

void WatchInputProgress(InputProgressProc watch) { ProgressWatch = watch; }
