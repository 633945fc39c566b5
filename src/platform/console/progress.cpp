// The cursor waits right behind the row's text, where a terminal keeps it through any resize
// (one that reflows keeps its place in the text, one that cuts keeps its row), and the
// progress is drawn behind it with the cursor brought back: erasing from the cursor on then
// takes the progress away whatever the terminal did with the row, without asking the terminal
// anything.
#include "platform/console/progress.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console/clock.h"
#include "platform/console/escape_sequences.h"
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

std::int64_t StartedAt = 0;  // 0: no work follows
std::int64_t NextDrawAt = 0;
TextEndPlace RowEnd;             // where the row's text ends, in both kinds of terminal
bool Lost = false;           // the text's end cannot be found again: no progress for this work
bool AtTextEnd = false;      // the cursor waits behind the row's text, not at the start of the row below
bool ProgressShown = false;  // behind the cursor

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

// The longest form that fits into room cells; empty where none does.
std::string_view FittingText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, int cells) {
  for (const Form form : Forms) {
    const std::string_view text = ProgressText(room, done, total, form);
    if (static_cast<int>(text.size()) <= cells) return text;
  }
  return {};
}

// The cursor waits behind the row's text; its way back erases the progress shown and goes to
// the start of the row below.
void WaitAtTextEnd() {
  AtTextEnd = true;
  char back[8];
  std::size_t length = ProgressShown ? escapes::EraseToEndOfScreen.copy(back, sizeof back) : 0;
  length += escapes::ReturnToColumnZero.copy(back + length, sizeof back - length);
  back[length++] = '\n';
  ParkCursor({back, length});
}

// From the start of the row below to behind the row's text: one row up, to the text's
// column, where both kinds of terminal agree on it.
bool GoToTextEnd(int width) {
  const int column = AgreedColumn(RowEnd, width);
  if (column < 0) {
    Lost = true;
    return false;
  }
  char movement[escapes::LongestMovement];
  HoldInPlace(escapes::CursorMovement(movement, 1, escapes::CursorUpFinal));
  HoldInPlace(escapes::ReturnToColumnZero);
  if (column > 0) HoldInPlace(escapes::CursorMovement(movement, column, escapes::CursorForwardFinal));
  return true;
}

// The progress behind the row's text, in the longest form that both kinds of terminal leave
// room for on the text's last row, the cursor brought back behind the text.
void Draw(std::uint64_t done, std::uint64_t total) {
  const int width = ScreenWidth();
  char room[LongestProgress];
  const std::string_view text = FittingText(room, done, total, RoomBehind(RowEnd, width));
  if (!AtTextEnd && (text.empty() || !GoToTextEnd(width))) return;
  HoldInPlace(escapes::EraseToEndOfRow);
  if (!text.empty()) {
    char movement[escapes::LongestMovement];
    HoldInPlace(text);
    HoldInPlace(escapes::CursorMovement(movement, static_cast<int>(text.size()), escapes::CursorBackFinal));
  }
  ProgressShown = !text.empty();
  WaitAtTextEnd();
  SendHeld();
}

// The progress erased from behind the cursor, whatever the terminal did with the row: drawn
// again at the next step.
void EraseProgress() {
  HoldInPlace(escapes::EraseToEndOfScreen);
  ProgressShown = false;
  WaitAtTextEnd();
  SendHeld();
  NextDrawAt = 0;
}

class ProgressView final : public View {
 public:
  void FollowResize(int width) override {
    RowEnd = AfterResize(RowEnd, width);
    if (AtTextEnd) EraseProgress();
  }

  // After a stop from outside the cursor waits where it did; after a suspend its way back was
  // written and the shell wrote below: the row goes again on a row of its own.
  void FollowContinue(int width) override {
    if (CursorParked()) {
      EraseProgress();
      return;
    }
    HoldInPlace(escapes::EraseFromRowStart);
    HoldInPlace(LastRowShown());
    RowEnd = DrawnTextEnd(LastRowCells(), width);
    Lost = false;
    ProgressShown = false;
    WaitAtTextEnd();
    SendHeld();
  }
};

ProgressView Progress;

}  // namespace

// A resize that waits to be followed as the work starts: the width that the row was drawn at
// is not known, nor where its text ends.
void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  RowEnd = DrawnTextEnd(LastRowCells(), ScreenWidth());
  Lost = ConsoleSignalsPending();
  AtTextEnd = false;
  ProgressShown = false;
  Show(&Progress, Keys::Kept, Cursor::Shown);
}

void ShowProgress(std::uint64_t done, std::uint64_t total) {
  // A copy that goes on past its first block may take long: the rows gathered so far go out as
  // it does, so that no row waits for it.
  SendHeld();
  if (StartedAt == 0) return;
  if (ConsoleSignalsPending()) FollowTerminal();
  const std::int64_t now = NowInMilliseconds();
  if (Lost || now < NextDrawAt || now < StartedAt + ProgressDelayMilliseconds) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  Draw(done, total);
}

void EndProgress() {
  if (StartedAt == 0) return;
  if (CursorParked()) {
    ReturnCursor();
    SendHeld();
  }
  StartedAt = 0;
  Show(nullptr, Keys::Kept, Cursor::Shown);
}

}  // namespace platform
