#include "platform/console/progress.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console/clock.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/paint.h"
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
bool Drawn = false;  // the progress shows behind the row's text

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

// The progress behind the last row's text at the width now, in the longest form that leaves the
// row's last column free; empty where none fits.
std::string_view Fitting(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total, int width) {
  ModelRow row = LastRow();
  row.Suffix = {};
  return FittingText(room, done, total, width - 1 - TextEndColumn(row, width));
}

// From the start of the row below to the end of the row's text, where the progress shows;
// what follows and the cursor's way back to where it waits, held into room.
std::string_view OverTheProgress(char (&room)[LongestProgress], int width) {
  ModelRow row = LastRow();
  row.Suffix = {};
  char movement[escapes::LongestMovement];
  std::size_t length = escapes::CursorMovement(movement, 1, escapes::CursorUpFinal).copy(room, sizeof room);
  length += escapes::ReturnToColumnZero.copy(room + length, sizeof room - length);
  const int column = TextEndColumn(row, width);
  // Where the text fills its screen row no progress fits behind it, and an erase from the
  // cursor, which waits on the row's last cell, would take the text's last character.
  if (column >= width) return {room, length};
  if (column > 0) {
    length += escapes::CursorMovement(movement, column, escapes::CursorForwardFinal).copy(room + length,
                                                                                        sizeof room - length);
  }
  length += escapes::EraseToEndOfRow.copy(room + length, sizeof room - length);
  return {room, length};
}

// The cursor waits at the start of the row below the row's text, where what follows the work
// starts; the progress is drawn on the row above and the cursor brought back at once. As the
// screen is given back, the progress is erased the same way.
void Draw(std::uint64_t done, std::uint64_t total) {
  const int width = ScreenWidth();
  char room[LongestProgress];
  const std::string_view text = Fitting(room, done, total, width);
  if (text.empty() && !Drawn) return;
  SetProgress(text);
  char over[LongestProgress];
  const std::string_view erase = OverTheProgress(over, width);
  Hold(erase);
  Hold(text);
  Hold(escapes::NextRowStart);
  char leaving[LongestProgress];
  std::size_t length = erase.copy(leaving, sizeof leaving);
  length += escapes::NextRowStart.copy(leaving + length, sizeof leaving - length);
  SetLeaving({leaving, length});
  ArmLeaving();
  Drawn = !text.empty();
  SendHeld();
}

// The progress erased from behind the row's text, once the work is done.
void Erase() {
  SetProgress({});
  SetLeaving({});
  if (!Drawn) return;
  char over[LongestProgress];
  Hold(OverTheProgress(over, ScreenWidth()));
  Hold(escapes::NextRowStart);
  Drawn = false;
  SendHeld();
}

}  // namespace

void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  Drawn = false;
  Show(nullptr, Keys::Kept, Cursor::Shown);
}

// A resize or a continue paints the screen, the progress as last drawn with it; the next draw
// fits it to the width.
void ShowProgress(std::uint64_t done, std::uint64_t total) {
  // A copy that goes on past its first block may take long: the rows gathered so far go out as
  // it does, so that no row waits for it.
  SendHeld();
  if (StartedAt == 0) return;
  if (ConsoleSignalsPending()) {
    FollowTerminal();
    Drawn = !LastRow().Suffix.empty();
    NextDrawAt = 0;
  }
  const std::int64_t now = NowInMilliseconds();
  if (now < NextDrawAt || now < StartedAt + ProgressDelayMilliseconds) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  Draw(done, total);
}

void EndProgress() {
  if (StartedAt == 0) return;
  if (ConsoleSignalsPending()) FollowTerminal();
  Erase();
  StartedAt = 0;
}

}  // namespace platform
