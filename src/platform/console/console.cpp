#include "platform/console/console.h"

#include <time.h>

#include <charconv>

#include "platform/before_seen.h"
#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/safe_display.h"
#include "platform/signals.h"
#include "platform/console/terminal.h"
#include "platform/process.h"

namespace platform {
namespace {

void (*ClosedAction)() = nullptr;

// What goes to the screen, sent at the end of each row or key: one write each.
char Pending[8192];
std::size_t PendingLength = 0;

// What the row shows so far (the prompt, when an answer is read), and its cells: the line
// editor draws it again when it redraws the answer's rows.
char RowShown[4096];
std::size_t RowShownLength = 0;
int RowCells = 0;

int LastRowCells = 0;  // the cells of the row that WRITELF ended last

bool SkipLineFeed = false;  // the last answer ended with CR: an LF right after it belongs to it

void Hold(std::string_view bytes) {
  if (PendingLength + bytes.size() > sizeof Pending) FlushConsole();
  if (bytes.size() > sizeof Pending) {
    WriteToOutput(bytes);
    return;
  }
  bytes.copy(Pending + PendingLength, bytes.size());
  PendingLength += bytes.size();
}

void Show(std::string_view shown, int cells) {
  Hold(shown);
  RowCells += cells;
  const std::size_t room = sizeof RowShown - RowShownLength;
  RowShownLength += shown.copy(RowShown + RowShownLength, shown.size() < room ? shown.size() : room);
}

void StartRow() {
  RowCells = 0;
  RowShownLength = 0;
}

// Closing the console ends the program with status 0, on a row of its own so that the
// shell's prompt starts at its left edge: through the closing action, which ends the run.
[[noreturn]] void Close() {
  RestoreTerminal();
  Hold("\n");
  if (ClosedAction != nullptr) ClosedAction();
  FlushConsole();
  ExitProcess(0);
}

void Append(ShortText& answer, unsigned char byte) {
  if (answer.Size() == ShortText::Capacity) return;
  answer.Room()[answer.Size()] = static_cast<char>(byte);
  answer.SetSize(answer.Size() + 1);
}

bool NextAnswerByte(unsigned char& byte) {
  InputEvent event;
  while ((event = NextInputByte(byte)) == InputEvent::Signal) TakeConsoleSignals();
  return event == InputEvent::Byte;
}

// Line mode from a pipe or a file: bytes up to LF, CR or CR LF; Backspace bytes remove the
// last byte. The answer is shown as read, so the transcript has the rows a terminal shows.
void ReadPlainLine(ShortText& answer) {
  answer.Clear();
  bool anyByte = false;
  unsigned char byte;
  while (NextAnswerByte(byte)) {
    if (SkipLineFeed) {
      SkipLineFeed = false;
      if (byte == controls::LineFeed) continue;
    }
    anyByte = true;
    if (byte == controls::LineFeed) break;
    if (byte == controls::CarriageReturn) {
      SkipLineFeed = true;
      break;
    }
    if (byte == controls::Backspace || byte == controls::Delete) {
      if (!answer.Empty()) answer.SetSize(answer.Size() - 1);
    } else {
      Append(answer, byte);
    }
  }
  if (!anyByte) Close();
  WRITESTR(answer.View());
}

// Line mode from a terminal: the terminal's own line editing has shown the answer, so it is
// not shown again, and the keys that yield no character (cursor keys...) leave no byte in it.
void ReadTypedLine(ShortText& answer) {
  answer.Clear();
  KeyDecoder decoder;
  bool anyByte = false;
  unsigned char byte;
  while (NextAnswerByte(byte)) {
    anyByte = true;
    const Key key = decoder.Feed(byte);
    if (key.Kind == KeyKind::Enter) return;
    if (key.Kind == KeyKind::Backspace && !answer.Empty()) answer.SetSize(answer.Size() - 1);
    if (key.Kind == KeyKind::Character) Append(answer, key.Byte);
  }
  if (!anyByte) Close();
}

// A resize or a continue while a prompt waits: the editor draws its rows again.
void RedrawFor(LineEditor& editor) {
  const ConsoleSignals signals = TakeConsoleSignals();
  if (signals.Continued) {
    EnterRawMode();
    editor.RedrawAfterContinue();
  }
  if (signals.Resized) editor.Resize(TerminalWidth());
  FlushConsole();
}

// Raw mode comes before the prompt shows, so that no key typed at the prompt is echoed by
// the terminal itself.
void ReadEditedLine(ShortText& answer) {
  EnterRawMode();
  FlushConsole();
  LineEditor editor(answer, {RowShown, RowShownLength}, RowCells, TerminalWidth(), Hold);
  KeyDecoder decoder;
  for (;;) {
    Key key;
    const KeyEvent event = NextKey(decoder, key);
    if (event == KeyEvent::Closed) Close();
    if (event == KeyEvent::Signal) {
      RedrawFor(editor);
      continue;
    }
    const LineEditor::Outcome outcome = editor.Apply(key);
    FlushConsole();
    if (outcome == LineEditor::Outcome::Closed) Close();
    if (outcome == LineEditor::Outcome::Done) break;
  }
  RestoreTerminal();
}

// Progress waits this long before it shows, and then redraws at most this often.
constexpr std::int64_t ProgressDelayMilliseconds = 1000;
constexpr std::int64_t ProgressIntervalMilliseconds = 100;
// Room for " 1234.5 MiB of 1234.5 MiB (100%)" with any 64-bit sizes.
constexpr std::size_t LongestProgress = 64;

std::int64_t StartedAt = 0;
std::int64_t NextDrawAt = 0;
bool ProgressShown = false;

std::int64_t NowInMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A size in MiB with one decimal.
char* PutMebibytes(char* at, char* end, std::uint64_t bytes) {
  const std::uint64_t tenths = bytes * 10 / (1024 * 1024);
  at = std::to_chars(at, end, tenths / 10).ptr;
  *at++ = '.';
  at = std::to_chars(at, end, tenths % 10).ptr;
  return std::string_view(" MiB").copy(at, 4) + at;
}

std::string_view ProgressText(char (&room)[LongestProgress], std::uint64_t done, std::uint64_t total) {
  char* at = room;
  char* const end = room + sizeof room;
  *at++ = ' ';
  at = PutMebibytes(at, end, done);
  at += std::string_view(" of ").copy(at, 4);
  at = PutMebibytes(at, end, total);
  at += std::string_view(" (").copy(at, 2);
  at = std::to_chars(at, end, total == 0 ? 100 : done * 100 / total).ptr;
  at += std::string_view("%)").copy(at, 2);
  return {room, static_cast<std::size_t>(at - room)};
}

// Back to the end of the row above, where the progress goes, with the rest of that row
// erased; the caller comes back down with ReturnBelow.
void GoToProgress() {
  char movement[escapes::LongestMovement];
  Hold(escapes::CursorMovement(movement, 1, escapes::CursorUpFinal));
  Hold(escapes::ReturnToColumnZero);
  if (LastRowCells > 0) Hold(escapes::CursorMovement(movement, LastRowCells, escapes::CursorForwardFinal));
  Hold(escapes::EraseToEndOfRow);
}

void ReturnBelow() {
  char movement[escapes::LongestMovement];
  Hold(escapes::ReturnToColumnZero);
  Hold(escapes::CursorMovement(movement, 1, escapes::CursorDownFinal));
  FlushConsole();
}

}  // namespace

void BeginProgress() {
  if (!TerminalMode()) return;
  StartedAt = NowInMilliseconds();
  NextDrawAt = StartedAt + ProgressDelayMilliseconds;
  ProgressShown = false;
}

void ShowProgress(std::uint64_t done, std::uint64_t total) {
  if (StartedAt == 0) return;
  const std::int64_t now = NowInMilliseconds();
  if (now < NextDrawAt) return;
  NextDrawAt = now + ProgressIntervalMilliseconds;
  char room[LongestProgress];
  const std::string_view text = ProgressText(room, done, total);
  // Only on a row that did not wrap, and where the text fits.
  if (LastRowCells + static_cast<int>(text.size()) >= TerminalWidth()) return;
  GoToProgress();
  Hold(text);
  ReturnBelow();
  ProgressShown = true;
}

void EndProgress() {
  if (ProgressShown) {
    GoToProgress();
    ReturnBelow();
  }
  StartedAt = 0;
  ProgressShown = false;
}

void SetUpConsole(void (*closed)()) {
  ClosedAction = closed;
  SaveTerminalMode();
  SetTerminalGiveBack(RestoreTerminal);
  SetUpSignals();
}

void CLEARSCREEN() {
  if (!TerminalMode()) return;
  Hold(escapes::HomeAndClearScreen);
  StartRow();
}

void WRITESTR(std::string_view text) {
  if (!OutputIsTerminal()) {
    Hold(text);
    return;
  }
  ForEachDisplayUnit(text, [](const DisplayUnit& unit) { Show({unit.Shown, unit.ShownLength}, unit.Cells); });
}

void WRITELF() {
  Hold("\n");
  FlushConsole();
  LastRowCells = RowCells;
  StartRow();
}

void READLF(ShortText& answer) {
  if (TerminalMode()) {
    ReadEditedLine(answer);
  } else if (InputIsTerminal()) {
    FlushConsole();
    ReadTypedLine(answer);
  } else {
    FlushConsole();
    ReadPlainLine(answer);
  }
  WRITELF();
}

void FlushConsole() {
  const std::size_t length = PendingLength;
  PendingLength = 0;
  if (length == 0) return;
  BeforeSeen(SeenBy::ConsoleRow);
  // Everything is in the files now: the write itself is a safe point.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  WriteToOutput({Pending, length});
  DeferEndingSignals(timing);
}

void SoundBell() {
  if (TerminalMode()) WriteToOutput(escapes::Bell);
}

}  // namespace platform
