#include "platform/console/paint.h"

#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/safe_display.h"

namespace platform {
namespace {

constexpr std::string_view Blank = " ";

// The length of the control sequence at the start of text (a box's video attributes); 0 for none.
std::size_t ControlSequenceLength(std::string_view text) {
  if (text.size() < 2 || static_cast<unsigned char>(text[0]) != controls::Escape || text[1] != '[') return 0;
  for (std::size_t at = 2; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x40 && byte <= 0x7E) return at + 1;
  }
  return text.size();
}

// Calls each(bytes, cells, screenRow) for every piece of the row as a terminal shows it at
// width, from column on (behind text shown already on the row's screen row 0): a character
// moves whole to the next screen row where it no longer fits, and a row of a box keeps what
// fits in its first one (its video attributes all). A character wider than the screen is cut
// as a box's row is: it takes a screen row of its own, where nothing of it shows, and the row's
// cells are blank.
template <class Each>
void ForEachPiece(const ModelRow& row, int width, Each each, int column = 0) {
  int screenRow = 0;
  bool cutOff = false;
  for (int indent = 0; indent < row.Indent && column < width; ++indent) {
    each(Blank, 1, 0);
    ++column;
  }
  std::string_view rest = row.Shown;
  while (!rest.empty()) {
    const std::size_t sequence = ControlSequenceLength(rest);
    if (sequence > 0) {
      each(rest.substr(0, sequence), 0, screenRow);
      rest.remove_prefix(sequence);
      continue;
    }
    const DisplayUnit unit = NextDisplayUnit(rest, TextEnd::Final);
    const std::string_view bytes = rest.substr(0, unit.Bytes);
    rest.remove_prefix(unit.Bytes);
    if (cutOff) continue;
    if (column + unit.Cells > width) {
      if (row.Cut) {
        cutOff = true;
        continue;
      }
      if (column > 0) {
        ++screenRow;
        column = 0;
      }
    }
    if (unit.Cells > width) {
      for (; column < width; ++column) each(Blank, 1, screenRow);
      continue;
    }
    each(bytes, unit.Cells, screenRow);
    column += unit.Cells;
  }
}

// Paints screen rows one after the other from the screen's top.
class Painter {
 public:
  Painter(int width, void (*out)(std::string_view)) : width_(width), out_(out) {}

  void BeginRow() {
    ++row_;
    cells_ = 0;
    lastUnit_ = {};
    lastCells_ = 0;
    Place(row_, 0);
  }
  void Add(std::string_view bytes, int cells) {
    out_(bytes);
    cells_ += cells;
    if (cells > 0) {
      lastUnit_ = bytes;
      lastCells_ = cells;
    }
  }
  // A row that fills the screen's width has no cell left to erase: an erase there would take
  // its last character away.
  void EndRow() {
    if (cells_ < width_) out_(escapes::EraseToEndOfRow);
  }
  int Cells() const { return cells_; }
  int Row() const { return row_; }

  // The cursor behind the last row's text: a text that fills the row has its last character
  // written again, so that the cursor waits to wrap behind it as it does behind typed text.
  void PlaceCursor(CursorAt at) {
    const int row = row_ < 0 ? 0 : row_;
    if (at == CursorAt::RowStart || cells_ < width_) {
      Place(row, at == CursorAt::RowStart ? 0 : cells_);
      return;
    }
    Place(row, width_ - lastCells_);
    out_(lastUnit_);
  }

  void Place(int row, int column) {
    char room[escapes::LongestPlacement];
    out_(escapes::CursorPlacement(room, row + 1, column + 1));
  }

 private:
  int width_;
  void (*out_)(std::string_view);
  int row_ = -1;
  int cells_ = 0;
  std::string_view lastUnit_;
  int lastCells_ = 0;
};

// Paints the row's screen rows from the skip-th on; the suffix behind its text where it fits.
void PaintRow(Painter& painter, const ModelRow& row, int width, int skip) {
  const int rows = ScreenRowsOf(row, width);
  int current = -1;
  const auto reach = [&](int screenRow) {
    while (current < screenRow) {
      if (current >= skip) painter.EndRow();
      ++current;
      if (current >= skip) painter.BeginRow();
    }
  };
  ForEachPiece(row, width, [&](std::string_view bytes, int cells, int screenRow) {
    reach(screenRow);
    if (screenRow >= skip) painter.Add(bytes, cells);
  });
  reach(rows - 1);
  const int room = width - 1 - painter.Cells();
  if (!row.Suffix.empty() && static_cast<int>(row.Suffix.size()) <= room) {
    painter.Add(row.Suffix, static_cast<int>(row.Suffix.size()));
  }
  painter.EndRow();
}

}  // namespace

int ScreenRowsOf(const ModelRow& row, int width) {
  int rows = 1;
  ForEachPiece(row, width, [&](std::string_view, int, int screenRow) { rows = screenRow + 1; });
  return rows;
}

int TextEndColumn(const ModelRow& row, int width) {
  int lastRow = 0;
  int column = 0;
  ForEachPiece(row, width, [&](std::string_view, int cells, int screenRow) {
    if (screenRow != lastRow) column = 0;
    lastRow = screenRow;
    column += cells;
  });
  return column;
}

int ShowBehindText(std::string_view shown, int column, int width, void (*out)(std::string_view)) {
  int screenRow = 0;
  ForEachPiece(
      {shown}, width,
      [&](std::string_view bytes, int cells, int pieceRow) {
        // The cells that a character moved to the next screen row leaves are written blank, so
        // that the terminal wraps it there too: a terminal that is given it with a cell left
        // may put it into that cell (pyte).
        if (pieceRow != screenRow) {
          for (; column < width; ++column) out(Blank);
          screenRow = pieceRow;
          column = 0;
        }
        out(bytes);
        column += cells;
      },
      column);
  return column;
}

void ShowCutRow(const ModelRow& row, int width, void (*out)(std::string_view)) {
  ForEachPiece(row, width, [&](std::string_view bytes, int, int) { out(bytes); });
}

void PaintScreen(std::span<const ModelRow> rows, CursorAt cursor, int width, int height,
                 void (*out)(std::string_view)) {
  // The first row shown, and its screen rows above the screen's top.
  std::size_t first = rows.size();
  int taken = 0;
  while (first > 0 && taken < height) taken += ScreenRowsOf(rows[--first], width);
  int skip = taken > height ? taken - height : 0;
  Painter painter(width, out);
  for (std::size_t at = first; at < rows.size(); ++at) {
    PaintRow(painter, rows[at], width, skip);
    skip = 0;
  }
  const int lastRow = painter.Row();
  for (int row = lastRow + 1; row < height; ++row) {
    painter.Place(row, 0);
    out(escapes::EraseToEndOfRow);
  }
  painter.PlaceCursor(cursor);
}

}  // namespace platform
