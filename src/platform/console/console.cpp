#include "platform/console/console.h"

#include "platform/console/control_bytes.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/safe_display.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/process.h"

namespace platform {
namespace {

void (*ClosedAction)() = nullptr;

bool SkipLineFeed = false;  // the last answer ended with CR: an LF right after it belongs to it

// Closing the console ends the program with status 0, on a row of its own so that the
// shell's prompt starts at its left edge: through the closing action, which ends the run.
[[noreturn]] void Close() {
  RestoreTerminal();
  Screen::Console().Hold("\n");
  if (ClosedAction != nullptr) ClosedAction();
  FlushConsole();
  ExitProcess(0);
}

void Append(ShortText& answer, unsigned char byte) {
  if (answer.Size() == ShortText::Capacity) return;
  answer.Room()[answer.Size()] = static_cast<char>(byte);
  answer.SetSize(answer.Size() + 1);
}

bool NextAnswerByte(unsigned char& byte) { return NextInputByte(byte) == InputEvent::Byte; }

// An LF right after the CR that ended the last answer: CR LF is one line end.
bool EndsLastAnswer(unsigned char byte) {
  const bool skip = SkipLineFeed && byte == controls::LineFeed;
  SkipLineFeed = false;
  return skip;
}

// Line mode from a pipe or a file: bytes up to LF, CR or CR LF; Backspace bytes remove the
// last byte. The answer is shown as read, so the transcript has the rows a terminal shows.
void ReadPlainLine(ShortText& answer) {
  answer.Clear();
  bool anyByte = false;
  unsigned char byte;
  while (NextAnswerByte(byte)) {
    if (EndsLastAnswer(byte)) continue;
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

// How an answer's row ends: on a terminal that echoes it, an Enter's LF has ended the row.
enum class RowEnd { Echoed, ToWrite };

// Whether the terminal's echo of the Enter that ended an answer ended the transcript's row
// behind its prompt. Not where the answer was typed ahead (its echo came before the prompt),
// and not where the rows go into a file, which never saw the echo.
RowEnd RowEndAfter(unsigned char enter, bool typedAhead) {
  const bool echoed = enter == controls::LineFeed && !typedAhead && InputEchoesLineFeed() && !OutputIsFile();
  return echoed ? RowEnd::Echoed : RowEnd::ToWrite;
}

// Line mode from a terminal: the terminal's own line editing has shown the answer, so it is
// not shown again, and the keys that yield no character (cursor keys...) leave no byte in it.
RowEnd ReadTypedLine(ShortText& answer) {
  answer.Clear();
  const bool typedAhead = InputWaiting();
  KeyDecoder decoder;
  bool anyByte = false;
  unsigned char byte;
  while (NextAnswerByte(byte)) {
    if (EndsLastAnswer(byte)) continue;
    anyByte = true;
    const Key key = decoder.Feed(byte);
    if (key.Kind == KeyKind::Enter) {
      SkipLineFeed = byte == controls::CarriageReturn;
      return RowEndAfter(byte, typedAhead);
    }
    if (key.Kind == KeyKind::Backspace && !answer.Empty()) answer.SetSize(answer.Size() - 1);
    if (key.Kind == KeyKind::Character) Append(answer, key.Byte);
  }
  if (!anyByte) Close();
  return RowEnd::ToWrite;  // the end of input after some bytes: nothing was echoed
}

void ShowInAnswer(std::string_view unit) { Screen::Console().ShowOnRow(unit); }

void TakeFromAnswer(std::size_t shownBytes) { Screen::Console().TakeFromRow(shownBytes); }

void RingBell() { Screen::Console().RingBell(); }

// Raw mode comes before the prompt shows, so that no key typed at the prompt is echoed by
// the terminal itself. Once the answer is complete, keys typed while the program works show
// nowhere and wait for whoever reads next. A key that arrives with a resize is applied once the
// screen is painted at the new size.
void ReadEditedLine(ShortText& answer) {
  LineEditor editor(answer, {ShowInAnswer, TakeFromAnswer, RingBell});
  Screen::Console().Show(nullptr, Keys::Read, Cursor::Shown);
  FlushConsole();
  KeyDecoder decoder;
  for (;;) {
    Key key;
    if (NextKey(decoder, key) == KeyEvent::Closed) Close();
    const LineEditor::Outcome outcome = editor.Apply(key);
    FlushConsole();
    if (outcome == LineEditor::Outcome::Closed) Close();
    if (outcome == LineEditor::Outcome::Done) break;
  }
  Screen::Console().Show(nullptr, Keys::Kept, Cursor::Shown);
}

}  // namespace

void SetUpConsole(void (*closed)()) {
  ClosedAction = closed;
  SaveTerminalMode();
  SetTerminalGiveBack(GiveBackScreen, GiveBackScreenAtSafePoint);
}

void CLEARSCREEN() {
  if (TerminalMode()) Screen::Console().Clear();
}

void WRITESTR(std::string_view text) {
  Screen& screen = Screen::Console();
  if (!OutputIsTerminal()) {
    screen.Hold(text);
    return;
  }
  ForEachDisplayUnit(text, [&](const DisplayUnit& unit) { screen.ShowOnRow({unit.Shown, unit.ShownLength}); });
}

void WRITELF() { Screen::Console().EndRow(); }

void READLF(ShortText& answer) {
  RowEnd rowEnd = RowEnd::ToWrite;
  if (TerminalMode()) {
    ReadEditedLine(answer);
  } else if (InputIsTerminal()) {
    FlushConsole();
    rowEnd = ReadTypedLine(answer);
  } else {
    FlushConsole();
    ReadPlainLine(answer);
  }
  if (rowEnd == RowEnd::Echoed) {
    Screen::Console().EndEchoedRow();
  } else {
    WRITELF();
  }
}

// What is sent last is painted at the terminal's size now, also where a resize came as the
// run ended.
void FlushConsole() { Screen::Console().SendHeld(); }

void SoundBell() {
  if (!TerminalMode()) return;
  Screen::Console().RingBell();
  Screen::Console().SendHeld();
}

}  // namespace platform
