// The paint: the rows that the screen holds, made into the bytes that show them on a terminal
// of a given width and height, the whole screen from its top-left cell or the screen rows from
// where the rows changed, whatever those showed before. Pure: it knows the rows and the screen's
// size, and nothing of what the terminal did with its rows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "platform/console/safe_display.h"

namespace platform {

// One row as the program shows it, from a row's start: safe text that wraps at the screen's
// width as a terminal wraps it, or a row of a box, cut at the width, behind Indent empty cells.
// A suffix (the progress) shows behind the text on its last screen row where it fits without
// reaching the last column.
struct ModelRow {
  std::string_view Shown;
  bool Cut = false;
  int Indent = 0;
  std::string_view Suffix = {};
};

// A unit of safe text that shows as several characters of one cell (a control's caret or \xNN
// form) is held in a row behind one byte that counts its bytes, so that it moves whole to the
// next screen row where it does not fit, as a wide character does; that byte is never sent.
// Room for a unit so held:
inline constexpr std::size_t LongestHeldUnit = LongestShownUnit + 1;
// The unit shown (the bytes of one unit of safe text) as a row holds it, in room or as it is.
std::string_view HeldUnit(std::string_view shown, char (&room)[LongestHeldUnit]);
// The bytes at the start of a row's text that show its first shown bytes on the terminal.
std::size_t HeldBytesShowing(std::string_view text, std::size_t shown);
// The bytes that a row's text shows on the terminal.
std::size_t ShownBytesOf(std::string_view text);

// Where the cursor waits on the last row: behind its text (where the next key goes, waiting
// to wrap where the text fills its screen row), or at the start of its screen row.
enum class CursorAt { TextEnd, RowStart };

// The screen rows that a row takes at width (at least one).
int ScreenRowsOf(const ModelRow& row, int width);

// The column behind the row's text on its last screen row at width; width where the text
// fills that row.
int TextEndColumn(const ModelRow& row, int width);

// Gives out the bytes that show more of a row's text from the cursor on, behind its text shown
// so far, whose end is at column on its last screen row (width: the text fills that row and the
// cursor waits to wrap), so that the terminal wraps them as the row's paint places them.
// Returns the column behind them.
int ShowBehindText(std::string_view shown, int column, int width, void (*out)(std::string_view));

// Where rows are painted: from a screen row down, each screen row placed by absolute cursor
// addressing, or below the row where the cursor is (BelowCursor), each on a new row, as a line
// end makes it.
inline constexpr int BelowCursor = -1;

// Gives out the bytes that paint rows (oldest first) on a screen of width x height from the
// skip-th screen row of the first on, that one at screen row from: each screen row ended by an
// erase to its end, a screen row past the screen's last reached by a line end that scrolls the
// screen up; then the screen rows behind the last one painted up to eraseTo (exclusive) erased
// one by one, and the cursor placed. Returns the screen row of the last row's last screen row;
// below the cursor's row, the screen rows painted less one.
int PaintRows(std::span<const ModelRow> rows, int skip, int from, int eraseTo, CursorAt cursor, int width,
              int height, void (*out)(std::string_view));

// Gives out the bytes that show the last screen rows of rows (oldest first) on a screen of
// width x height, from its top-left cell down, each row placed by absolute cursor addressing
// and ended by an erase to its end, the rows below erased one by one, and the cursor placed.
// Returns the screen row of the last row's last screen row.
int PaintScreen(std::span<const ModelRow> rows, CursorAt cursor, int width, int height,
                void (*out)(std::string_view));

// Gives out the bytes that take the suffix of row away, the row's last screen row at screen row
// at, and leave the cursor at the start of screen row cursorRow.
void EraseSuffix(const ModelRow& row, int at, int cursorRow, int width, void (*out)(std::string_view));

}  // namespace platform
