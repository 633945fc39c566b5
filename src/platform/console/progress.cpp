#include "platform/console/progress.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console/clock.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/resize.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/signals.h"

namespace platform {
namespace {

// Progress waits this long before it shows, and then redraws at most this often.
constexpr std::int64_t ProgressDelayMilliseconds = 1000;
constexpr std::int64_t ProgressIntervalMilliseconds = 100;
// Room for " 1234.5 MiB of 1234.5 MiB (100%)" with any 64-bit sizes.
constexpr std::size_t LongestProgress = 64;
// Room for the way back from behind the progress: two returns, two movements and an erase.
constexpr std::size_t LongestWayBack = 2 * escapes::LongestMovement + 8;

std::int64_t StartedAt = 0;  // 0: no work follows
std::int64_t NextDrawAt = 0;
bool Lost = false;        // the row may have moved where it cannot be found again: no progress
int ParkedCells = 0;      // the row's cells and the progress's, behind which the cursor waits

// A size in MiB with one decimal.
char* PutMebibytes(char* at, char* end, std::uint64_t bytes) {
  const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
  at = std::to_chars(at, end, tenths / 10).ptr;
  *at++ = '.';
  at = std::to_chars(at, end, tenths % 10).ptr;
  return std::string_view(" MiB").copy(at, 4) + at;
}

// The forms of the progress, longest first: " 12.3 MiB of 45.6 MiB (27%)", " 12.3 MiB (27%)"
// and " 27%".
enum class Form { Full, Done, Percent };
constexpr Form Forms[] = {Form::Full, Form::Done, Form::Percent};

std::string_view ProgressText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, Form form) {
  char* at = room;
  char* const end = room + sizeof room;
  *at++ = ' ';
  if (form != Form::Percent) {
    at = PutMebibytes(at, end, done);
    if (form == Form::Full) {
      at += std::string_view(" of ").copy(at, 4);
      at = PutMebibytes(at, end, total);
    }
    at += std::string_view(" (").copy(at, 2);
  }
  at = std::to_chars(at, end, total == 0 ? 100 : done * 100 / total).ptr;
  at += std::string_view(form == Form::Percent ? "%" : "%)").copy(at, form == Form::Percent ? 1 : 2);
  return {room, static_cast<std::size_t>(at - room)};
}

// The longest form that fits behind the row without reaching the last column; empty where
// none does.
std::string_view FittingText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, int width) {
  for (const Form form : Forms) {
    const std::string_view text = ProgressText(room, done, total, form);
    if (LastRowCells() + static_cast<int>(text.size()) < width) return text;
  }
  return {};
}

// From anywhere on the row's screen row to behind its text, with what follows it erased: the
// way to the progress, and the start of the way back from it.
std::string_view ToRowEnd(char (&room)[LongestWayBack]) {
  char movement[escapes::LongestMovement];
  std::size_t length = escapes::ReturnToColumnZero.copy(room, sizeof room);
  if (LastRowCells() > 0) {
    length += escapes::CursorMovement(movement, LastRowCells(), escapes::CursorForwardFinal).copy(room + length, 16);
  }
  length += escapes::EraseToEndOfRow.copy(room + length, sizeof room - length);
  return {room, length};
}

// The progress, the cursor standing behind the row's text; the cursor then waits behind the
// progress, and its way back erases the progress and goes to the row below.
void ShowAndPark(std::string_view text) {
  HoldInPlace(text);
  char back[LongestWayBack];
  char movement[escapes::LongestMovement];
  std::size_t length = ToRowEnd(back).size();
  length += escapes::ReturnToColumnZero.copy(back + length, sizeof back - length);
  length += escapes::CursorMovement(movement, 1, escapes::CursorDownFinal).copy(back + length, sizeof back - length);
  ParkCursor({back, length});
  ParkedCells = LastRowCells() + static_cast<int>(text.size());
}

// The row drawn again from the cursor, which stands at a row's start, with the progress behind
// it where it fits; where it does not, the cursor goes to the row below, and no more progress
// is shown for this work.
void ShowRowAgain(std::uint64_t done, std::uint64_t total, int width) {
  HoldInPlace(LastRowShown());
  char room[LongestProgress];
  const std::string_view text = FittingText(room, done, total, width);
  if (text.empty()) {
    HoldInPlace("\r\n");
    Lost = true;
    return;
  }
  ShowAndPark(text);
}

// The width changed while the cursor waits behind the progress: up to where the terminal put
// the row's start (its reported cursor shows whether it reflowed or cut the row), and the row
// drawn again for the new width.
void FollowResize(std::uint64_t done, std::uint64_t total, int width) {
  const int rowsUp = RowsUpAfterResize(CutPlace(0, ParkedCells, width), BehindCells(ParkedCells, width));
  ForgetParkedCursor();
  char movement[escapes::LongestMovement];
  if (rowsUp > 0) HoldInPlace(escapes::CursorMovement(movement, rowsUp, escapes::CursorUpFinal));
  HoldInPlace(escapes::ReturnToColumnZero);
  HoldInPlace(escapes::EraseToEndOfScreen);
  ShowRowAgain(done, total, width);
}

// A continue after a stop: the shell has written below the row, and its last row ended. The
// row goes again on a row of its own, with its progress. The terminal is not asked where the
// cursor is: the shell sets the terminal's modes again as it continues the program, and an
// answer held back by them would reach the shell once the program ends.
void ShowAfterContinue(std::uint64_t done, std::uint64_t total, int width) {
  HoldInPlace(escapes::ReturnToColumnZero);
  HoldInPlace(escapes::EraseToEndOfRow);
  ShowRowAgain(done, total, width);
}

// The progress erased, the cursor back on the row below.
void EndProgressShown() {
  if (!CursorParked()) return;
  ReturnCursor();
  SendHeld();
}

// Resizes and continues since the last draw, taken here while the work goes on.
void FollowConsoleSignals(std::uint64_t done, std::uint64_t total) {
  if (!ConsoleSignalsPending()) return;
  const ConsoleSignals signals = TakeConsoleSignals();
  const int width = TerminalWidth();
  if (signals.Continued) {
    ForgetParkedCursor();  // the stop brought it back already
    ShowAfterContinue(done, total, width);
  } else if (signals.Resized && CursorParked()) {
    FollowResize(done, total, width);
  } else if (signals.Resized && LastRowCells() >= width) {
    Lost = true;  // the row may have been split: where its end is now is not known
  }
  SendHeld();
}

}  // namespace

void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  Lost = false;
}

void ShowProgress(std::uint64_t done, std::uint64_t total) {
  if (StartedAt == 0) return;
  if (!Lost) FollowConsoleSignals(done, total);
  const std::int64_t now = NowInMilliseconds();
  if (Lost || now < NextDrawAt) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  char room[LongestProgress];
  const std::string_view text = FittingText(room, done, total, TerminalWidth());
  if (text.empty()) {
    EndProgressShown();
    return;
  }
  char movement[escapes::LongestMovement];
  if (!CursorParked()) HoldInPlace(escapes::CursorMovement(movement, 1, escapes::CursorUpFinal));
  char toRowEnd[LongestWayBack];
  HoldInPlace(ToRowEnd(toRowEnd));
  ShowAndPark(text);
  SendHeld();
}

void EndProgress() {
  EndProgressShown();
  StartedAt = 0;
}

}  // namespace platform
