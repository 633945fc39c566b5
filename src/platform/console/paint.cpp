#include "platform/console/paint.h"

#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"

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

// Safe text holds no C0 control: one there (but the Esc of a box's video attributes) counts the
// bytes of the held unit behind it.
bool CountsHeldUnit(unsigned char byte) { return byte < 0x20 && byte != controls::Escape; }

// One piece of a row's text: the bytes it takes in the row, what of them goes to the terminal,
// and the cells they take (a control sequence takes none).
struct Piece {
  std::size_t Held;
  std::string_view Shown;
  int Cells;
  bool Sequence;
};

Piece NextPiece(std::string_view text) {
  const std::size_t sequence = ControlSequenceLength(text);
  if (sequence > 0) return {sequence, text.substr(0, sequence), 0, true};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (CountsHeldUnit(lead)) {
    const std::string_view shown = text.substr(1, lead);
    return {1 + shown.size(), shown, static_cast<int>(shown.size()), false};
  }
  const DisplayUnit unit = NextDisplayUnit(text, TextEnd::Final);
  return {unit.Bytes, text.substr(0, unit.Bytes), unit.Cells, false};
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
    const Piece piece = NextPiece(rest);
    rest.remove_prefix(piece.Held);
    if (piece.Sequence) {
      each(piece.Shown, 0, screenRow);
      continue;
    }
    if (cutOff) continue;
    if (column + piece.Cells > width) {
      if (row.Cut) {
        cutOff = true;
        continue;
      }
      if (column > 0) {
        ++screenRow;
        column = 0;
      }
    }
    if (piece.Cells > width) {
      for (; column < width; ++column) each(Blank, 1, screenRow);
      continue;
    }
    each(piece.Shown, piece.Cells, screenRow);
    column += piece.Cells;
  }
}

// Paints screen rows one after the other, from a screen row down or below the cursor's row.
class Painter {
 public:
  Painter(int from, int width, int height, void (*out)(std::string_view))
      : width_(width), height_(height), out_(out), belowCursor_(from == BelowCursor), row_(belowCursor_ ? -1 : from - 1) {}

  // A screen row past the screen's last comes up from below as the screen scrolls: the cursor
  // is on the last one, painted just before.
  void BeginRow() {
    ++row_;
    cells_ = 0;
    lastUnit_ = {};
    lastCells_ = 0;
    if (belowCursor_ || row_ >= height_) {
      out_(escapes::NextRowStart);
      if (!belowCursor_) row_ = height_ - 1;
      return;
    }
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
  // Below the cursor's row the cursor is behind the text already.
  void PlaceCursor(CursorAt at) {
    if (belowCursor_) {
      if (at == CursorAt::RowStart) out_(escapes::ReturnToColumnZero);
      return;
    }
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
  int height_;
  void (*out_)(std::string_view);
  bool belowCursor_;
  int row_;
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

std::string_view HeldUnit(std::string_view shown, char (&room)[LongestHeldUnit]) {
  if (shown.empty() || NextDisplayUnit(shown, TextEnd::Final).Bytes >= shown.size()) return shown;
  room[0] = static_cast<char>(shown.size());
  return {room, 1 + shown.copy(room + 1, sizeof room - 1)};
}

std::size_t HeldBytesShowing(std::string_view text, std::size_t shown) {
  std::size_t held = 0;
  for (std::size_t count = 0; held < text.size() && count < shown;) {
    const Piece piece = NextPiece(text.substr(held));
    held += piece.Held;
    count += piece.Shown.size();
  }
  return held;
}

std::size_t ShownBytesOf(std::string_view text) {
  std::size_t shown = 0;
  while (!text.empty()) {
    const Piece piece = NextPiece(text);
    shown += piece.Shown.size();
    text.remove_prefix(piece.Held);
  }
  return shown;
}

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

int PaintRows(std::span<const ModelRow> rows, int skip, int from, int eraseTo, CursorAt cursor, int width,
              int height, void (*out)(std::string_view)) {
  Painter painter(from, width, height, out);
  for (const ModelRow& row : rows) {
    PaintRow(painter, row, width, skip);
    skip = 0;
  }
  const int lastRow = painter.Row();
  for (int row = lastRow + 1; row < eraseTo && row < height; ++row) {
    painter.Place(row, 0);
    out(escapes::EraseToEndOfRow);
  }
  painter.PlaceCursor(cursor);
  return lastRow;
}

int PaintScreen(std::span<const ModelRow> rows, CursorAt cursor, int width, int height,
                void (*out)(std::string_view)) {
  // The first row shown, and its screen rows above the screen's top.
  std::size_t first = rows.size();
  int taken = 0;
  while (first > 0 && taken < height) taken += ScreenRowsOf(rows[--first], width);
  return PaintRows(rows.subspan(first), taken > height ? taken - height : 0, 0, height, cursor, width, height, out);
}

void EraseSuffix(const ModelRow& row, int at, int cursorRow, int width, void (*out)(std::string_view)) {
  Painter painter(at, width, at + 1, out);
  // Where the text fills its screen row no suffix shows behind it, and an erase there would take
  // the text's last character.
  const int column = TextEndColumn({row.Shown, row.Cut, row.Indent}, width);
  if (column < width) {
    painter.Place(at, column);
    out(escapes::EraseToEndOfRow);
  }
  painter.Place(cursorRow, 0);
}

}  // namespace platform
