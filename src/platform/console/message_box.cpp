#include "platform/console/message_box.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>

#include "platform/console/console.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/progress.h"
#include "platform/console/safe_display.h"
#include "platform/console/screen.h"
#include "platform/console/terminal.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr std::string_view Icon = "  ?  ";
constexpr std::string_view NoIcon = "     ";
constexpr int IconCells = 5;
constexpr int RightPadding = 2;
constexpr std::string_view Button = "[ OK ]";
constexpr std::string_view Ellipsis = "...";
// The widest box, in cells between its two sides, whatever the terminal's width.
constexpr int WidestInside = 512;
// The narrowest: the icon and one cell of text.
constexpr int NarrowestInside = IconCells + 1 + RightPadding;
// The rows around the text: the empty row above the box, its top, an empty row above and
// below the text, the button's row and the bottom. A screen too low for them and one text row
// gets the box without its two empty rows.
constexpr int RowsAroundText = 6;
constexpr int PaddingRows = 2;
constexpr int ErrorDescriptor = 2;

struct FrameCharacters {
  std::string_view TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr FrameCharacters AsciiFrame{"+", "+", "+", "+", "-", "|"};
constexpr FrameCharacters LineFrame{"\u250c", "\u2510", "\u2514", "\u2518", "\u2500", "\u2502"};
const FrameCharacters* Frame = &AsciiFrame;

// One row of the box, built in place and sent to the screen in one write. Room for the widest
// box with every cell a three-byte frame character, and for outside text shown with its
// escapes.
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
    SendAndStay();
  }
  // Sends the row and leaves the cursor right behind its last cell.
  void SendAndStay() {
    HoldInPlace(Take());
    SendDrawing();
  }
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
  int TextRows;    // the text's rows that the box shows
  bool TextCut;    // the text has more rows than fit the screen: the last one shown is Ellipsis
  bool Padded;     // an empty row above and below the text
};

// Whether a screen of height rows holds the box with its empty rows around one text row;
// every screen does where the height is not known.
bool PaddingFits(int height) { return height <= 0 || height > RowsAroundText; }

int RowsAround(bool padded) { return padded ? RowsAroundText : RowsAroundText - PaddingRows; }

// The text rows that fit a screen of height rows with the rows around them (at least one);
// every row where the height is not known.
int TextRowsThatFit(int textRows, int height) {
  if (height <= 0) return textRows;
  return std::min(textRows, std::max(height - RowsAround(PaddingFits(height)), 1));
}

Layout Measure(std::string_view caption, std::string_view text, int terminalWidth, int terminalHeight) {
  int inside = terminalWidth - 2;
  if (inside > WidestInside) inside = WidestInside;
  if (inside < NarrowestInside) inside = NarrowestInside;
  const int textRoom = inside - IconCells - RightPadding;
  int widest = 0;
  int textRows = 0;
  ForEachLine(text, [&](std::string_view line) {
    ForEachWrappedRow(line, textRoom, [&](std::string_view, int cells) {
      if (cells > widest) widest = cells;
      ++textRows;
    });
  });
  const int shownRows = TextRowsThatFit(textRows, terminalHeight);
  int captionCells = CellsOf(caption);
  int needed = widest + IconCells + RightPadding;
  if (captionCells + 4 > needed) needed = captionCells + 4;
  if (needed < inside) inside = needed;
  if (captionCells > inside - 4) captionCells = inside - 4;
  if (captionCells < 0) captionCells = 0;
  const int margin = terminalWidth > inside + 2 ? (terminalWidth - inside - 2) / 2 : 0;
  return {inside, textRoom, margin, captionCells, shownRows, shownRows < textRows, PaddingFits(terminalHeight)};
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

void BottomRow(const Layout& layout) {
  StartRow(layout);
  Row.Add(Frame->BottomLeft);
  Row.Repeat(Frame->Horizontal, layout.Inside);
  Row.Add(Frame->BottomRight);
  Row.SendAndStay();
}

// The ellipsis, cut to the cells of the box's text rows.
std::string_view EllipsisFor(const Layout& layout) {
  return Ellipsis.substr(0, static_cast<std::size_t>(layout.Inside - IconCells - RightPadding));
}

// Draws the box for the width from the start of the cursor's row, which stays empty above it;
// gives the rows drawn, that one included. A box taller than the screen keeps the text's first
// rows, the last of them an ellipsis (on a low screen without the empty rows around them): its
// top and its button stay on the screen, where a terminal would otherwise push the top above
// it and the next redraw could not erase it.
int DrawBox(std::string_view caption, std::string_view text, int width, int height) {
  const Layout layout = Measure(caption, text, width, height);
  Row.Send();  // one empty row between the transcript and the box
  TopRow(layout, caption);
  if (layout.Padded) FramedRow(layout, "", "", 0);
  int drawn = 0;
  ForEachLine(text, [&](std::string_view line) {
    ForEachWrappedRow(line, layout.TextRoom, [&](std::string_view shown, int cells) {
      if (drawn == layout.TextRows) return;
      const bool last = ++drawn == layout.TextRows;
      const std::string_view left = drawn == 1 ? Icon : NoIcon;
      if (last && layout.TextCut) {
        const std::string_view ellipsis = EllipsisFor(layout);
        FramedRow(layout, left, ellipsis, static_cast<int>(ellipsis.size()));
      } else {
        FramedRow(layout, left, shown, cells);
      }
    });
  });
  if (layout.Padded) FramedRow(layout, "", "", 0);
  ButtonRow(layout);
  BottomRow(layout);
  return RowsAround(layout.Padded) + layout.TextRows;
}

// The box while it waits, its cursor hidden at the start of the empty row above it: rows below
// the cursor are never pushed above the screen's top by a terminal that reflows them, nor left
// of it by one that cuts them, so erasing from the cursor on takes the whole box away,
// whatever the terminal did with its rows, and it is drawn again for the new width.
class BoxView final : public View {
 public:
  BoxView(std::string_view caption, std::string_view text) : caption_(caption), text_(text) {}

  void Draw(int width) {
    const int rows = DrawBox(caption_, text_, width, TerminalHeight());
    char movement[escapes::LongestMovement];
    HoldInPlace(escapes::CursorMovement(movement, rows - 1, escapes::CursorUpFinal));
    HoldInPlace(escapes::ReturnToColumnZero);
    // The way back goes to the start of the row below the box, where what follows begins.
    char back[escapes::LongestMovement + 2];
    const std::string_view down = escapes::CursorMovement(movement, rows - 1, escapes::CursorDownFinal);
    std::size_t length = down.copy(back, escapes::LongestMovement);
    length += std::string_view("\r\n").copy(back + length, sizeof back - length);
    ParkCursor({back, length});
    SendDrawing();
  }

  void FollowResize(int width) override { DrawAgain(width); }
  // After a stop from outside the cursor waits where it did; after a suspend its way back was
  // written and the shell wrote below: the box goes again below the shell's rows.
  void FollowContinue(int width) override { DrawAgain(width); }

 private:
  void DrawAgain(int width) {
    HoldInPlace(escapes::EraseFromRowStart);
    Draw(width);
  }

  std::string_view caption_;
  std::string_view text_;
};

bool Dismisses(const Key& key) {
  return key.Kind == KeyKind::Enter || key.Kind == KeyKind::Escape ||
         (key.Kind == KeyKind::Character && key.Byte == ' ');
}

// Keys typed before the box appeared are dropped, so that nothing dismisses it unseen. What
// follows the box starts on the row below it.
void WaitForDismissal(BoxView& box) {
  DiscardTypedAhead();
  Show(&box, Keys::Read, Cursor::Hidden);
  KeyDecoder decoder;
  for (;;) {
    Key key;
    const KeyEvent event = NextKey(decoder, key);
    if (event == KeyEvent::Closed || (event == KeyEvent::Key && Dismisses(key))) break;
    if (event == KeyEvent::Signal) FollowTerminal();
  }
  ReturnCursor();
  SendDrawing();
  Show(nullptr, Keys::Kept, Cursor::Shown);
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
  BoxView box(caption, text);
  box.Draw(TerminalWidth());
  WaitForDismissal(box);
}

}  // namespace platform
