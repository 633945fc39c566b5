#include "platform/console/console.h"

#include <algorithm>
#include <optional>

#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/resize.h"
#include "platform/console/safe_display.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace platform {
namespace {

void (*ClosedAction)() = nullptr;

bool SkipLineFeed = false;  // the last answer ended with CR: an LF right after it belongs to it

// What the terminal does with its rows on a resize, once the first report told it for certain:
// the terminal stays the same for the run, so every later report is judged by it.
std::optional<RowsAfterResize> TerminalRows;

// Closing the console ends the program with status 0, on a row of its own so that the
// shell's prompt starts at its left edge: through the closing action, which ends the run.
[[noreturn]] void Close() {
  SettleCursorReports();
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
  while ((event = NextInputByte(byte)) == InputEvent::Signal) FollowTerminal();
  return event == InputEvent::Byte;
}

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

// The prompt and its answer while they wait for keys, following the terminal.
class PromptView final : public View {
 public:
  PromptView(LineEditor& editor, int width) : editor_(editor), narrowest_(width) {}

  // A terminal that reflowed its rows shows the prompt and the answer as they are at the new
  // width: nothing is drawn (a redraw could not reach the rows that the reflow pushed above the
  // screen's top), unless it left its cursor elsewhere than behind them, or the report fits a
  // cut too (FollowReflow). One that cut them keeps every row where it was: they are drawn
  // again from the prompt's first row, or from the screen's top where that row scrolled away.
  // The reported column tells which (cut where the terminal answers nothing).
  //
  // A report given while the width changed again tells of neither width: nothing is done, and
  // the next step follows the newest width (a cutting terminal has cut the rows to the
  // narrowest width since the prompt was drawn).
  void FollowResize(int width) override {
    SendHeld();  // the report tells where what the screen holds leaves the cursor
    narrowest_ = std::min(narrowest_, width);
    CursorPlace reported;
    const bool answered = AskCursorPosition(reported);
    if (ConsoleSignalsPending()) return;
    const CursorPlace drawn = editor_.Cursor();
    const CursorPlace reflowed = editor_.CursorAtWidth(width);
    if (!answered) {
      editor_.Redraw(width, drawn.Row);
    } else if (!Reflowed(reported, drawn, reflowed, width)) {
      editor_.Redraw(width, std::min(drawn.Row, reported.Row));
    } else if (ReportsPlace(reported.Column, reflowed, width)) {
      FollowReflow(reported, drawn, reflowed, width);
    } else if (ReflowedCursorRow(reported.Column, reflowed) > reflowed.Row) {
      // The text fills its last row and the cursor went on to the next row's start (tmux, from
      // a wait to wrap): the rows are right, and only the cursor goes back behind the text. A
      // redraw could not reach the rows that the reflow pushed above the screen's top.
      editor_.RewrappedWithCursorBelow(width);
    } else {  // the terminal left its cursor elsewhere than behind the text
      editor_.Redraw(width, std::min(reflowed.Row, reported.Row));
    }
    narrowest_ = width;  // the rows are followed: drawn again, or as the reflow left them
    FlushConsole();
  }

  void FollowContinue(int) override {
    editor_.RedrawAfterContinue();
    FlushConsole();
  }

 private:
  // The first report that only one kind of terminal explains tells the terminal's kind for the
  // run (a reflowing terminal can later report a cursor that waited to wrap where a cutting
  // one keeps it). Every report is judged by that kind once it is known; before, reflowed is
  // likelier. The cursor's row tells nothing: a cutting terminal keeps it, and tmux keeps it
  // too, pushing rows above into its history as it narrows and taking them back as it widens.
  bool Reflowed(const CursorPlace& reported, const CursorPlace& drawn, const CursorPlace& reflowed, int width) {
    const ResizeJudgement judged = JudgeResize(reported.Column, drawn, editor_.Width(), narrowest_, reflowed, width);
    if (judged.Certain && !TerminalRows.has_value()) TerminalRows = judged.Rows;
    if (TerminalRows.has_value()) return *TerminalRows == RowsAfterResize::Reflowed;
    return judged.Rows == RowsAfterResize::Reflowed;
  }

  // The report fits a reflow. Where it fits a cut too and the terminal's kind is not known yet
  // (narrowed by a whole factor, the cursor's column then the same in both kinds), the rows
  // that a narrower reflow made are drawn again where they show in full on the screen: the same
  // cells in a terminal that reflowed them, and in one that cut them the cells that the cut
  // took, over rows above the prompt. A cut prompt would read as a shorter answer.
  void FollowReflow(const CursorPlace& reported, const CursorPlace& drawn, const CursorPlace& reflowed, int width) {
    if (!TerminalRows.has_value() && reflowed.Row > drawn.Row && reflowed.Row <= reported.Row) {
      editor_.Redraw(width, reflowed.Row);
      return;
    }
    editor_.Rewrapped(width);
  }

  LineEditor& editor_;
  int narrowest_;  // the narrowest width since the prompt's rows were drawn or followed
};

// Raw mode comes before the prompt shows, so that no key typed at the prompt is echoed by
// the terminal itself. Once the answer is complete, keys typed while the program works show
// nowhere and wait for whoever reads next.
void ReadEditedLine(ShortText& answer) {
  const int width = TerminalWidth();
  LineEditor editor(answer, RowShown(), RowCells(), width, Hold);
  PromptView view(editor, width);
  Show(&view, Keys::Read, Cursor::Shown);
  FlushConsole();
  KeyDecoder decoder;
  for (;;) {
    Key key;
    const KeyEvent event = NextKey(decoder, key);
    if (event == KeyEvent::Closed) Close();
    if (event == KeyEvent::Signal) {
      FollowTerminal();
      continue;
    }
    const LineEditor::Outcome outcome = editor.Apply(key);
    FlushConsole();
    if (outcome == LineEditor::Outcome::Closed) Close();
    if (outcome == LineEditor::Outcome::Done) break;
  }
  Show(nullptr, Keys::Kept, Cursor::Shown);
}

}  // namespace

void SetUpConsole(void (*closed)()) {
  ClosedAction = closed;
  SaveTerminalMode();
  SetTerminalGiveBack(GiveBackScreen);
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
  ForEachDisplayUnit(text, [](const DisplayUnit& unit) { ShowOnRow({unit.Shown, unit.ShownLength}, unit.Cells); });
}

void WRITELF() {
  Hold("\n");
  EndHeldRow();
  EndRow();
}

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
    EndRow();
  } else {
    WRITELF();
  }
}

void FlushConsole() { SendHeld(); }

void SoundBell() {
  if (TerminalMode()) WriteToOutput(escapes::Bell);
}

}  // namespace platform
