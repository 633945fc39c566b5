#include "platform/console/message_box.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/console/console.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/input.h"
#include "platform/console/key_decoder.h"
#include "platform/console/paint.h"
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

// The box's rows at one size, built in place: each row's bytes behind the last one's. Room for
// the widest box with every cell a three-byte frame character, the text's rows shown with their
// escapes; a row that would not fit is left out whole.
constexpr int MostTextRows = 100;
constexpr int MostRows = MostTextRows + RowsAroundText;
class BoxRows {
 public:
  void Clear() {
    length_ = 0;
    count_ = 0;
    rowStart_ = 0;
  }
  void Add(std::string_view bytes) {
    if (length_ + bytes.size() <= sizeof bytes_) length_ += bytes.copy(bytes_ + length_, bytes.size());
  }
  void Repeat(std::string_view bytes, int times) {
    for (int i = 0; i < times; ++i) Add(bytes);
  }
  // The row built since the last one ends, behind indent empty cells.
  void EndRow(int indent) {
    if (count_ < MostRows) rows_[count_++] = {{bytes_ + rowStart_, length_ - rowStart_}, true, indent, {}};
    rowStart_ = length_;
  }
  std::span<const ModelRow> Rows() const { return {rows_, static_cast<std::size_t>(count_)}; }
  // The bytes built, leaving none: a report in line mode.
  std::string_view Take() {
    const std::size_t length = length_;
    Clear();
    return {bytes_, length};
  }

 private:
  char bytes_[MostRows * WidestInside * 4];
  std::size_t length_ = 0;
  std::size_t rowStart_ = 0;
  ModelRow rows_[MostRows];
  int count_ = 0;
};

BoxRows Row;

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

// The text rows that fit a screen of height rows with the rows around them (at least one).
int TextRowsThatFit(int textRows, int height) {
  return std::min({textRows, std::max(height - RowsAround(PaddingFits(height)), 1), MostTextRows});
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

void FramedRow(const Layout& layout, std::string_view left, std::string_view content, int contentCells) {
  Row.Add(Frame->Vertical);
  Row.Add(left);
  AddShown(content);
  Row.Repeat(" ", layout.Inside - static_cast<int>(left.size()) - contentCells);
  Row.Add(Frame->Vertical);
  Row.EndRow(layout.Margin);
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
  Row.Add(Frame->TopLeft);
  Row.Add(Frame->Horizontal);
  Row.Add(" ");
  AddCaption(caption, layout.CaptionCells);
  Row.Add(" ");
  Row.Repeat(Frame->Horizontal, layout.Inside - layout.CaptionCells - 3);
  Row.Add(Frame->TopRight);
  Row.EndRow(layout.Margin);
}

void ButtonRow(const Layout& layout) {
  const int buttonCells = static_cast<int>(Button.size());
  const int indent = layout.Inside > buttonCells ? (layout.Inside - buttonCells) / 2 : 0;
  Row.Add(Frame->Vertical);
  Row.Repeat(" ", indent);
  Row.Add(escapes::ReverseVideo);
  Row.Add(Button);
  Row.Add(escapes::PlainVideo);
  Row.Repeat(" ", layout.Inside - indent - buttonCells);
  Row.Add(Frame->Vertical);
  Row.EndRow(layout.Margin);
}

void BottomRow(const Layout& layout) {
  Row.Add(Frame->BottomLeft);
  Row.Repeat(Frame->Horizontal, layout.Inside);
  Row.Add(Frame->BottomRight);
  Row.EndRow(layout.Margin);
}

// The ellipsis, cut to the cells of the box's text rows.
std::string_view EllipsisFor(const Layout& layout) {
  return Ellipsis.substr(0, static_cast<std::size_t>(layout.Inside - IconCells - RightPadding));
}

// The box's rows for the screen's size. A box taller than the screen keeps the text's first
// rows, the last of them an ellipsis (on a low screen without the empty rows around them), so
// that its top and its button stay on the screen.
void BuildBox(std::string_view caption, std::string_view text, int width, int height) {
  const Layout layout = Measure(caption, text, width, height);
  Row.Clear();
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
}

// The box while it waits below the current row, which stays empty above it, its cursor hidden
// at the start of its bottom row; as the screen is given back the cursor goes below it.
class BoxView final : public View {
 public:
  BoxView(std::string_view caption, std::string_view text) : caption_(caption), text_(text) {}

  std::span<const ModelRow> Rows(int width, int height) override {
    BuildBox(caption_, text_, width, height);
    return Row.Rows();
  }

  // The box drawn below the current row, the terminal scrolling as it does for any row.
  void Draw() {
    const int width = ScreenWidth();
    for (const ModelRow& row : Rows(width, ScreenHeight())) {
      Hold("\n");
      ShowCutRow(row, width, Hold);
    }
    Hold(escapes::ReturnToColumnZero);
    SetLeaving(escapes::NextRowStart);
    ArmLeaving();
    SendDrawing();
  }

 private:
  std::string_view caption_;
  std::string_view text_;
};

bool Dismisses(const Key& key) {
  return key.Kind == KeyKind::Enter || key.Kind == KeyKind::Escape ||
         (key.Kind == KeyKind::Character && key.Byte == ' ');
}

// Keys typed before the box appeared are dropped, so that nothing dismisses it unseen. What
// follows the box starts on the row below it.
void WaitForDismissal() {
  DiscardTypedAhead();
  KeyDecoder decoder;
  for (;;) {
    Key key;
    const KeyEvent event = NextKey(decoder, key);
    if (event == KeyEvent::Closed || (event == KeyEvent::Key && Dismisses(key))) break;
    if (event == KeyEvent::Signal) FollowTerminal();
  }
  SetLeaving({});
  Hold(escapes::NextRowStart);
  EndRow();
  EndViewRows();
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
  Show(&box, Keys::Read, Cursor::Hidden);
  box.Draw();
  WaitForDismissal();
}

}  // namespace platform
