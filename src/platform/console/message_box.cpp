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
// below the text, the button's row and the bottom. A screen too low for them and the rows of the
// detail line (at least one text row) gets the box without its two empty rows.
constexpr int RowsAroundText = 6;
constexpr int PaddingRows = 2;
constexpr int ErrorDescriptor = 2;
// Room for the text of any report that a box keeps: a message and a detail line, each some
// hundreds of bytes.
constexpr std::size_t LongestText = 2048;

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
  // One unit of the text as the screen holds it: a control's form moves or goes whole.
  void AddUnit(const DisplayUnit& unit) {
    char room[LongestHeldUnit];
    Add(HeldUnit({unit.Shown, unit.ShownLength}, room));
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

// A control's form wider than a row (printable ASCII, a cell a character) goes over rows of
// its own, its characters as they are, so that every row stays inside the box.
template <class EachRow>
void EachPieceOfForm(const DisplayUnit& form, int room, EachRow each) {
  const std::string_view shown(form.Shown, form.ShownLength);
  for (std::size_t at = 0; at < shown.size(); at += static_cast<std::size_t>(room)) {
    const std::string_view piece = shown.substr(at, static_cast<std::size_t>(room));
    each(piece, static_cast<int>(piece.size()));
  }
}

// The rows of one line wrapped at room cells: after the last space that fits, else right
// before the unit that does not; the spaces behind a wrap are dropped. A row given may be a
// piece of a control's form, in its shown characters. Each row is given with its cells.
template <class EachRow>
void ForEachWrappedRow(std::string_view line, int room, EachRow each) {
  while (!line.empty()) {
    const DisplayUnit first = NextDisplayUnit(line, TextEnd::Final);
    if (first.Cells > room && !first.Wide) {
      EachPieceOfForm(first, room, each);
      line.remove_prefix(first.Bytes);
      continue;
    }
    std::size_t at = 0;
    std::size_t breakAt = 0;  // just behind the last space of the row; 0 for none
    int cells = 0;
    int cellsAtBreak = 0;
    while (at < line.size()) {
      const DisplayUnit unit = NextDisplayUnit(line.substr(at), TextEnd::Final);
      if (cells + unit.Cells > room && at > 0) {
        if (line[at] == ' ') {  // a space that does not fit ends the row where it stands
          breakAt = at;
          cellsAtBreak = cells;
        }
        break;
      }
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
    // The spaces where a row wraps end it: none starts the next row or makes one of its own.
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  }
}

int CellsOf(std::string_view text) {
  int cells = 0;
  ForEachDisplayUnit(text, [&](const DisplayUnit& unit) { cells += unit.Cells; });
  return cells;
}

// Outside text (a file's name in the detail line) shown safely.
void AddShown(BoxRows& rows, std::string_view text) {
  ForEachDisplayUnit(text, [&](const DisplayUnit& unit) { rows.Add({unit.Shown, unit.ShownLength}); });
}

// A report's text: its message, and its detail line (the file and the reason), the last of its
// lines where it has more than one.
struct TextParts {
  std::string_view Message;
  std::string_view Detail;
};

TextParts SplitDetail(std::string_view text) {
  const std::size_t end = text.rfind("\r\n");
  if (end == std::string_view::npos) return {text, {}};
  return {text.substr(0, end), text.substr(end + 2)};
}

// The rows of a part of the text wrapped at room cells; widest grows to the widest of them.
int RowsOf(std::string_view part, int room, int& widest) {
  int rows = 0;
  ForEachLine(part, [&](std::string_view line) {
    ForEachWrappedRow(line, room, [&](std::string_view, int cells) {
      widest = std::max(widest, cells);
      ++rows;
    });
  });
  return rows;
}

// The rows of a part that the box shows; where that is fewer than it has, the last one shown is
// Ellipsis.
struct PartShown {
  int Rows;
  bool Cut;
};

struct Layout {
  int Inside;      // cells between the two sides
  int TextRoom;    // cells for the text on each row
  int Margin;      // cells left of the box, which centre it
  int CaptionCells;
  PartShown Message;
  PartShown Detail;
  bool Padded;     // an empty row above and below the text
};

// Whether a screen of height rows holds the box with its empty rows around detailRows text rows
// (at least one): the empty rows go before any row of the detail line. Every screen holds them
// where the height is not known.
bool PaddingFits(int height, int detailRows) {
  return height <= 0 || height - RowsAroundText >= std::max(detailRows, 1);
}

int RowsAround(bool padded) { return padded ? RowsAroundText : RowsAroundText - PaddingRows; }

// The text rows that fit a screen of height rows with the rows around them (at least one).
int TextRowsThatFit(int textRows, int height, bool padded) {
  return std::min({textRows, std::max(height - RowsAround(padded), 1), MostTextRows});
}

// Where the box cannot show all of the text, the empty rows around it go first, then the
// message's rows: the detail line names the file and the reason, and it goes last.
Layout Measure(std::string_view caption, std::string_view text, int terminalWidth, int terminalHeight) {
  int inside = terminalWidth - 2;
  if (inside > WidestInside) inside = WidestInside;
  if (inside < NarrowestInside) inside = NarrowestInside;
  const int textRoom = inside - IconCells - RightPadding;
  int widest = 0;
  const TextParts parts = SplitDetail(text);
  const int messageRows = RowsOf(parts.Message, textRoom, widest);
  const int detailRows = RowsOf(parts.Detail, textRoom, widest);
  const bool padded = PaddingFits(terminalHeight, detailRows);
  const int shownRows = TextRowsThatFit(messageRows + detailRows, terminalHeight, padded);
  const int detailShown = std::min(detailRows, shownRows);
  const PartShown message{shownRows - detailShown, shownRows - detailShown < messageRows};
  const PartShown detail{detailShown, detailShown < detailRows};
  int captionCells = CellsOf(caption);
  int needed = widest + IconCells + RightPadding;
  if (captionCells + 4 > needed) needed = captionCells + 4;
  if (needed < inside) inside = needed;
  if (captionCells > inside - 4) captionCells = inside - 4;
  if (captionCells < 0) captionCells = 0;
  const int margin = terminalWidth > inside + 2 ? (terminalWidth - inside - 2) / 2 : 0;
  return {inside, textRoom, margin, captionCells, message, detail, padded};
}

// A row of the frame: outside text (a file's name in the detail line) shown safely, each unit
// held whole, and a tail of plain characters behind it.
void FramedRow(BoxRows& rows, const Layout& layout, std::string_view left, std::string_view content,
               int contentCells, std::string_view tail = {}) {
  rows.Add(Frame->Vertical);
  rows.Add(left);
  ForEachDisplayUnit(content, [&](const DisplayUnit& unit) { rows.AddUnit(unit); });
  rows.Add(tail);
  rows.Repeat(" ", layout.Inside - static_cast<int>(left.size() + tail.size()) - contentCells);
  rows.Add(Frame->Vertical);
  rows.EndRow(layout.Margin);
}

// The caption keeps the cells that fit into the top row.
void AddCaption(BoxRows& rows, std::string_view caption, int cells) {
  int taken = 0;
  ForEachDisplayUnit(caption, [&](const DisplayUnit& unit) {
    taken += unit.Cells;
    if (taken <= cells) rows.AddUnit(unit);
  });
}

void TopRow(BoxRows& rows, const Layout& layout, std::string_view caption) {
  rows.Add(Frame->TopLeft);
  rows.Add(Frame->Horizontal);
  rows.Add(" ");
  AddCaption(rows, caption, layout.CaptionCells);
  rows.Add(" ");
  rows.Repeat(Frame->Horizontal, layout.Inside - layout.CaptionCells - 3);
  rows.Add(Frame->TopRight);
  rows.EndRow(layout.Margin);
}

void ButtonRow(BoxRows& rows, const Layout& layout) {
  const int buttonCells = static_cast<int>(Button.size());
  const int indent = layout.Inside > buttonCells ? (layout.Inside - buttonCells) / 2 : 0;
  rows.Add(Frame->Vertical);
  rows.Repeat(" ", indent);
  rows.Add(escapes::ReverseVideo);
  rows.Add(Button);
  rows.Add(escapes::PlainVideo);
  rows.Repeat(" ", layout.Inside - indent - buttonCells);
  rows.Add(Frame->Vertical);
  rows.EndRow(layout.Margin);
}

void BottomRow(BoxRows& rows, const Layout& layout) {
  rows.Add(Frame->BottomLeft);
  rows.Repeat(Frame->Horizontal, layout.Inside);
  rows.Add(Frame->BottomRight);
  rows.EndRow(layout.Margin);
}

// The ellipsis, cut to the cells of the box's text rows.
std::string_view EllipsisFor(const Layout& layout) {
  return Ellipsis.substr(0, static_cast<std::size_t>(layout.Inside - IconCells - RightPadding));
}

// The first units of a row that fit into room cells, without the spaces at their end; cells
// becomes their cells.
std::string_view FirstCells(std::string_view row, int room, int& cells) {
  std::size_t at = 0;
  std::size_t end = 0;
  int taken = 0;
  cells = 0;
  while (at < row.size()) {
    const DisplayUnit unit = NextDisplayUnit(row.substr(at), TextEnd::Final);
    if (taken + unit.Cells > room) break;
    taken += unit.Cells;
    at += unit.Bytes;
    if (row[at - 1] != ' ') {
      end = at;
      cells = taken;
    }
  }
  return row.substr(0, end);
}

// The box's rows for the screen's size. A box taller than the screen keeps the rows of its
// detail line and the first rows of its message that fit, the last of the message an ellipsis
// where it is cut (on a low screen without the empty rows around them), so that its top and its
// button stay on the screen. A detail line cut itself keeps its first rows, the last of them
// ended by the ellipsis: as much of the file and the reason as the screen holds.
void BuildBox(BoxRows& rows, std::string_view caption, std::string_view text, int width, int height) {
  const Layout layout = Measure(caption, text, width, height);
  rows.Clear();
  TopRow(rows, layout, caption);
  if (layout.Padded) FramedRow(rows, layout, "", "", 0);
  int drawn = 0;
  const auto drawPart = [&](std::string_view part, PartShown shown, bool keepsCutRow) {
    int drawnOfPart = 0;
    ForEachLine(part, [&](std::string_view line) {
      ForEachWrappedRow(line, layout.TextRoom, [&](std::string_view row, int cells) {
        if (drawnOfPart == shown.Rows) return;
        const bool last = ++drawnOfPart == shown.Rows;
        const std::string_view left = ++drawn == 1 ? Icon : NoIcon;
        if (last && shown.Cut) {
          const std::string_view ellipsis = EllipsisFor(layout);
          if (keepsCutRow) {
            int keptCells = 0;
            const std::string_view kept =
                FirstCells(row, layout.TextRoom - static_cast<int>(ellipsis.size()), keptCells);
            FramedRow(rows, layout, left, kept, keptCells, ellipsis);
          } else {
            FramedRow(rows, layout, left, ellipsis, static_cast<int>(ellipsis.size()));
          }
        } else {
          FramedRow(rows, layout, left, row, cells);
        }
      });
    });
  };
  const TextParts parts = SplitDetail(text);
  drawPart(parts.Message, layout.Message, false);
  drawPart(parts.Detail, layout.Detail, true);
  if (layout.Padded) FramedRow(rows, layout, "", "", 0);
  ButtonRow(rows, layout);
  BottomRow(rows, layout);
}

// A box while it waits below the current row, which stays empty above it, its cursor hidden at
// the start of its bottom row; as the screen is given back the cursor goes below it. Once
// dismissed it stays on the screen, fitted again at every paint: it holds its own text.
class BoxView final : public View {
 public:
  void Hold(std::string_view caption, std::string_view text) {
    captionLength_ = caption.copy(caption_, sizeof caption_);
    textLength_ = text.copy(text_, sizeof text_);
  }

  std::span<const ModelRow> Rows(int width, int height) override {
    BuildBox(rows_, {caption_, captionLength_}, {text_, textLength_}, width, height);
    return rows_.Rows();
  }

 private:
  char caption_[64];
  std::size_t captionLength_ = 0;
  char text_[LongestText];
  std::size_t textLength_ = 0;
  BoxRows rows_;
};

// A run reports at most twice (its failure, then the run-time error), each box on the screen to
// the end; a box beyond takes the last one's room.
constexpr int MostBoxes = 2;
BoxView Boxes[MostBoxes];
int BoxesShown = 0;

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
    if (event == KeyEvent::Closed || Dismisses(key)) break;
  }
  Screen::Console().Dismiss();
  Screen::Console().Show(nullptr, Keys::Kept, Cursor::Shown);
}

// Line mode: the text as lines on standard error, where outside text (a file's name in a
// detail line) is shown safely when it is a terminal.
void WriteLinesToStandardError(std::string_view text) {
  static BoxRows lines;
  const bool safely = ErrorIsTerminal();
  ForEachLine(text, [&](std::string_view line) {
    if (safely) {
      AddShown(lines, line);
    } else {
      lines.Add(line);
    }
    lines.Add("\n");
    static_cast<void>(WriteFully(ErrorDescriptor, lines.Take()));
  });
}

}  // namespace

std::span<const ModelRow> MessageBoxRows(std::string_view caption, std::string_view text, int width, int height) {
  static BoxRows rows;
  BuildBox(rows, caption, text, width, height);
  return rows.Rows();
}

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
  BoxView& box = Boxes[std::min(BoxesShown++, MostBoxes - 1)];
  box.Hold(caption, text);
  Screen::Console().Show(&box, Keys::Read, Cursor::Hidden);
  WaitForDismissal();
}

}  // namespace platform
