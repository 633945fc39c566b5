#include "platform/console/message_box.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>

#include "platform/console/console.h"
#include "platform/console/progress.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/resize.h"
#include "platform/console/safe_display.h"
#include "platform/signals.h"
#include "platform/console/terminal.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr std::string_view Icon = "  ?  ";
constexpr std::string_view NoIcon = "     ";
constexpr int IconCells = 5;
constexpr int RightPadding = 2;
constexpr std::string_view Button = "[ OK ]";
// The widest box, in cells between its two sides, whatever the terminal's width.
constexpr int WidestInside = 512;
// The narrowest: the icon and one cell of text.
constexpr int NarrowestInside = IconCells + 1 + RightPadding;
// The rows around the text: the empty row above the box, its top, an empty row above and
// below the text, the button's row and the bottom.
constexpr int RowsAroundText = 6;
constexpr int ErrorDescriptor = 2;

struct FrameCharacters {
  std::string_view TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr FrameCharacters AsciiFrame{"+", "+", "+", "+", "-", "|"};
constexpr FrameCharacters LineFrame{"\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502"};
const FrameCharacters* Frame = &AsciiFrame;

// One row of the box, built in place and sent in one write. Room for the widest box with
// every cell a three-byte frame character, and for outside text shown with its escapes.
class BoxRow {
 public:
  void Add(std::string_view bytes) {
    const std::size_t room = sizeof bytes_ - length_;
    length_ += bytes.copy(bytes_ + length_, bytes.size() < room ? bytes.size() : room);
  }
  void Repeat(std::string_view bytes, int times) {
    for (int i = 0; i < times; ++i) Add(bytes);
  }
  void Send() {
    Add("\n");
    WriteToOutput(Take());
  }
  // Sends the row and leaves the cursor right behind its last cell.
  void SendAndStay() { WriteToOutput(Take()); }
  // The row's bytes, leaving it empty.
  std::string_view Take() {
    const std::size_t length = length_;
    length_ = 0;
    return {bytes_, length};
  }

 private:
  char bytes_[WidestInside * 32];
  std::size_t length_ = 0;
};

BoxRow Row;

// The text's lines, split at CR LF.
template <class EachLine>
void ForEachLine(std::string_view text, EachLine each) {
  for (;;) {
    const std::size_t end = text.find("\r\n");
    each(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 2);
  }
}

// The rows of one line wrapped at room cells: after the last space that fits, else right
// before the unit that does not. Each row is given with its cells.
template <class EachRow>
void ForEachWrappedRow(std::string_view line, int room, EachRow each) {
  while (!line.empty()) {
    std::size_t at = 0;
    std::size_t breakAt = 0;  // just behind the last space of the row; 0 for none
    int cells = 0;
    int cellsAtBreak = 0;
    while (at < line.size()) {
      const DisplayUnit unit = NextDisplayUnit(line.substr(at), TextEnd::Final);
      if (cells + unit.Cells > room && at > 0) break;
      cells += unit.Cells;
      at += unit.Bytes;
      if (line[at - 1] == ' ') {
        breakAt = at;
        cellsAtBreak = cells;
      }
    }
    if (at < line.size() && breakAt > 0) {
      at = breakAt;
      cells = cellsAtBreak;
    }
    each(line.substr(0, at), cells);
    line.remove_prefix(at);
  }
}

int CellsOf(std::string_view text) {
  int cells = 0;
  ForEachDisplayUnit(text, [&](const DisplayUnit& unit) { cells += unit.Cells; });
  return cells;
}

void AddShown(std::string_view text) {
  ForEachDisplayUnit(text, [](const DisplayUnit& unit) { Row.Add({unit.Shown, unit.ShownLength}); });
}

struct Layout {
  int Inside;      // cells between the two sides
  int TextRoom;    // cells for the text on each row
  int Margin;      // cells left of the box, which centre it
  int CaptionCells;
};

Layout Measure(std::string_view caption, std::string_view text, int terminalWidth) {
  int inside = terminalWidth - 2;
  if (inside > WidestInside) inside = WidestInside;
  if (inside < NarrowestInside) inside = NarrowestInside;
  const int textRoom = inside - IconCells - RightPadding;
  int widest = 0;
  ForEachLine(text, [&](std::string_view line) {
    ForEachWrappedRow(line, textRoom, [&](std::string_view, int cells) {
      if (cells > widest) widest = cells;
    });
  });
  int captionCells = CellsOf(caption);
  int needed = widest + IconCells + RightPadding;
  if (captionCells + 4 > needed) needed = captionCells + 4;
  if (needed < inside) inside = needed;
  if (captionCells > inside - 4) captionCells = inside - 4;
  if (captionCells < 0) captionCells = 0;
  const int margin = terminalWidth > inside + 2 ? (terminalWidth - inside - 2) / 2 : 0;
  return {inside, textRoom, margin, captionCells};
}

void StartRow(const Layout& layout) {
  char movement[escapes::LongestMovement];
  if (layout.Margin > 0) Row.Add(escapes::CursorMovement(movement, layout.Margin, escapes::CursorForwardFinal));
}

void FramedRow(const Layout& layout, std::string_view left, std::string_view content, int contentCells) {
  StartRow(layout);
  Row.Add(Frame->Vertical);
  Row.Add(left);
  AddShown(content);
  Row.Repeat(" ", layout.Inside - static_cast<int>(left.size()) - contentCells);
  Row.Add(Frame->Vertical);
  Row.Send();
}

// The caption keeps the cells that fit into the top row.
void AddCaption(std::string_view caption, int cells) {
  int taken = 0;
  ForEachDisplayUnit(caption, [&](const DisplayUnit& unit) {
    taken += unit.Cells;
    if (taken <= cells) Row.Add({unit.Shown, unit.ShownLength});
  });
}

void TopRow(const Layout& layout, std::string_view caption) {
  StartRow(layout);
  Row.Add(Frame->TopLeft);
  Row.Add(Frame->Horizontal);
  Row.Add(" ");
  AddCaption(caption, layout.CaptionCells);
  Row.Add(" ");
  Row.Repeat(Frame->Horizontal, layout.Inside - layout.CaptionCells - 3);
  Row.Add(Frame->TopRight);
  Row.Send();
}

void ButtonRow(const Layout& layout) {
  const int buttonCells = static_cast<int>(Button.size());
  const int indent = layout.Inside > buttonCells ? (layout.Inside - buttonCells) / 2 : 0;
  StartRow(layout);
  Row.Add(Frame->Vertical);
  Row.Repeat(" ", indent);
  Row.Add(escapes::ReverseVideo);
  Row.Add(Button);
  Row.Add(escapes::PlainVideo);
  Row.Repeat(" ", layout.Inside - indent - buttonCells);
  Row.Add(Frame->Vertical);
  Row.Send();
}

// The cursor waits right behind the bottom row's last cell, where its column after a resize
// shows what the terminal did with the rows.
void BottomRow(const Layout& layout) {
  StartRow(layout);
  Row.Add(Frame->BottomLeft);
  Row.Repeat(Frame->Horizontal, layout.Inside);
  Row.Add(Frame->BottomRight);
  Row.SendAndStay();
}

// The box as drawn: its rows, the empty one above it included, and the cells of each framed
// row (the margin and the frame).
struct DrawnBox {
  int Rows;
  int RowCells;
};

// Draws the box for the terminal's width.
DrawnBox DrawBox(std::string_view caption, std::string_view text) {
  const Layout layout = Measure(caption, text, TerminalWidth());
  int rows = RowsAroundText;
  Row.Send();  // one empty row between the transcript and the box
  TopRow(layout, caption);
  FramedRow(layout, "", "", 0);
  bool first = true;
  ForEachLine(text, [&](std::string_view line) {
    ForEachWrappedRow(line, layout.TextRoom, [&](std::string_view shown, int cells) {
      FramedRow(layout, first ? Icon : NoIcon, shown, cells);
      first = false;
      ++rows;
    });
  });
  FramedRow(layout, "", "", 0);
  ButtonRow(layout);
  BottomRow(layout);
  return {rows, layout.Margin + layout.Inside + 2};
}

// The rows from the cursor behind the bottom row's last cell up to the empty row above the box,
// after the width changed. A terminal that cuts its rows keeps each where it was; one that
// reflows them splits each framed row into the rows that its cells now need.
int BoxRowsUpAfterResize(const DrawnBox& box, int width) {
  const CursorPlace behindBottom = BehindCells(box.RowCells, width);
  const int rowsEach = behindBottom.RowsDown + 1;
  const CursorPlace reflowed{1 + (box.Rows - 2) * rowsEach + behindBottom.RowsDown, behindBottom.Column};
  return RowsUpAfterResize(CutPlace(box.Rows - 1, box.RowCells, width), reflowed);
}

// Back to the empty row above the box, with the box erased, to draw it anew.
void EraseBox(int rowsUp) {
  char movement[escapes::LongestMovement];
  if (rowsUp > 0) WriteToOutput(escapes::CursorMovement(movement, rowsUp, escapes::CursorUpFinal));
  WriteToOutput(escapes::ReturnToColumnZero);
  WriteToOutput(escapes::EraseToEndOfScreen);
}

bool Dismisses(const Key& key) {
  return key.Kind == KeyKind::Enter || key.Kind == KeyKind::Escape ||
         (key.Kind == KeyKind::Character && key.Byte == ' ');
}

void WaitForDismissal(std::string_view caption, std::string_view text, DrawnBox box) {
  DiscardTypedAhead();
  EnterRawMode();
  HideCursor();
  KeyDecoder decoder;
  for (;;) {
    Key key;
    const KeyEvent event = NextKey(decoder, key);
    if (event == KeyEvent::Closed || (event == KeyEvent::Key && Dismisses(key))) break;
    if (event != KeyEvent::Signal) continue;
    const ConsoleSignals signals = TakeConsoleSignals();
    if (signals.Continued) {
      EnterRawMode();
      HideCursor();
    }
    if (signals.Resized) {
      EraseBox(BoxRowsUpAfterResize(box, TerminalWidth()));
      box = DrawBox(caption, text);
    }
  }
  WriteToOutput("\n");  // what follows starts on the row below the box
  RestoreTerminal();
}

// Line mode: the text as lines on standard error, where outside text (a file's name in a
// detail line) is shown safely when it is a terminal.
void WriteLinesToStandardError(std::string_view text) {
  const bool safely = ErrorIsTerminal();
  ForEachLine(text, [&](std::string_view line) {
    if (safely) {
      AddShown(line);
    } else {
      Row.Add(line);
    }
    Row.Add("\n");
    static_cast<void>(WriteFully(ErrorDescriptor, Row.Take()));
  });
}

}  // namespace

void ChooseBoxCharacters() {
  const locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return;
  if (std::strcmp(nl_langinfo_l(CODESET, user), "UTF-8") == 0) Frame = &LineFrame;
  freelocale(user);
}

void ShowMessageBox(std::string_view caption, std::string_view text) {
  EndProgress();  // a failure in the middle of long work: its row as it was
  FlushConsole();
  if (!TerminalMode()) {
    WriteLinesToStandardError(text);
    return;
  }
  WaitForDismissal(caption, text, DrawBox(caption, text));
}

}  // namespace platform
