#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/key_decoder.h"
#include "platform/line_editor.h"
#include "platform/safe_display.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// The escape sequences that the console sends (ECMA-48); the line editor and the message
// box list theirs likewise.
constexpr std::string_view HomeAndClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view Bell = "\a";

constexpr int InputDescriptor = 0;
constexpr unsigned char LineFeedByte = 0x0A;
constexpr unsigned char CarriageReturnByte = 0x0D;
constexpr unsigned char BackspaceByte = 0x08;
constexpr unsigned char DeleteByte = 0x7F;

void (*ClosedAction)() = nullptr;

// The row being written, sent at its end: one write per row.
char Row[4096];
std::size_t RowLength = 0;
int RowCells = 0;  // cells written since the row began, for the line editor's layout

unsigned char Input[4096];
std::size_t InputAt = 0;
std::size_t InputHave = 0;
bool SkipLineFeed = false;  // the last answer ended with CR: an LF right after it belongs to it

void Hold(std::string_view bytes) {
  if (RowLength + bytes.size() > sizeof Row) FlushConsole();
  if (bytes.size() > sizeof Row) {
    WriteToOutput(bytes);
    return;
  }
  bytes.copy(Row + RowLength, bytes.size());
  RowLength += bytes.size();
}

// Closing the console ends the program with status 0: through the closing action, which
// ends the run, or at once when none was given.
[[noreturn]] void Close() {
  FlushConsole();
  RestoreTerminal();
  if (ClosedAction != nullptr) ClosedAction();
  _exit(0);
}

bool NextInputByte(unsigned char& byte) {
  while (InputAt == InputHave) {
    if (HangUpSeen()) return false;
    const ssize_t got = read(InputDescriptor, Input, sizeof Input);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    InputAt = 0;
    InputHave = static_cast<std::size_t>(got);
  }
  byte = Input[InputAt++];
  return true;
}

void Append(ShortText& answer, unsigned char byte) {
  if (answer.Size() == ShortText::Capacity) return;
  answer.Room()[answer.Size()] = static_cast<char>(byte);
  answer.SetSize(answer.Size() + 1);
}

// Line mode: bytes up to LF, CR or CR LF; Backspace bytes remove the last byte.
void ReadPlainLine(ShortText& answer) {
  answer.Clear();
  bool anyByte = false;
  unsigned char byte;
  while (NextInputByte(byte)) {
    if (SkipLineFeed) {
      SkipLineFeed = false;
      if (byte == LineFeedByte) continue;
    }
    anyByte = true;
    if (byte == LineFeedByte) break;
    if (byte == CarriageReturnByte) {
      SkipLineFeed = true;
      break;
    }
    if (byte == BackspaceByte || byte == DeleteByte) {
      if (!answer.Empty()) answer.SetSize(answer.Size() - 1);
    } else {
      Append(answer, byte);
    }
  }
  if (!anyByte) Close();
  WRITESTR(answer.View());
}

// Raw mode comes before the prompt shows, so that no key typed at the prompt is echoed by
// the terminal itself.
void ReadEditedLine(ShortText& answer) {
  EnterRawMode();
  FlushConsole();
  LineEditor editor(answer, RowCells, TerminalWidth(), WriteToOutput);
  KeyDecoder decoder;
  for (;;) {
    Key key;
    if (WaitForKey(decoder, key) == KeyWait::Closed) Close();
    const LineEditor::Outcome outcome = editor.Apply(key);
    if (outcome == LineEditor::Outcome::Closed) Close();
    if (outcome == LineEditor::Outcome::Done) break;
  }
  RestoreTerminal();
}

}  // namespace

void SetUpConsole(void (*closed)()) {
  ClosedAction = closed;
  SetUpTerminal();
}

void CLEARSCREEN() {
  if (!TerminalMode()) return;
  Hold(HomeAndClearScreen);
  RowCells = 0;
}

void WRITESTR(std::string_view text) {
  if (!OutputIsTerminal()) {
    Hold(text);
    return;
  }
  while (!text.empty()) {
    const DisplayUnit unit = NextDisplayUnit(text, TextEnd::Final);
    Hold({unit.Shown, unit.ShownLength});
    RowCells += unit.Cells;
    text.remove_prefix(unit.Bytes);
  }
}

void WRITELF() {
  Hold("\n");
  FlushConsole();
  RowCells = 0;
}

void READLF(ShortText& answer) {
  if (TerminalMode()) {
    ReadEditedLine(answer);
  } else {
    FlushConsole();
    ReadPlainLine(answer);
  }
  WRITELF();
}

void FlushConsole() {
  WriteToOutput({Row, RowLength});
  RowLength = 0;
}

void SoundBell() {
  if (TerminalMode()) WriteToOutput(Bell);
}

}  // namespace platform
