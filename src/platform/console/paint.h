// The paint: the rows that the screen holds, made into the bytes that show them on a terminal
// of a given width and height from its top-left cell, whatever it showed before. Pure: it
// knows the rows and the screen's size, and nothing of what the terminal did with its rows.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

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

// Gives out the bytes that show a row of a box (cut at width) from the cursor on.
void ShowCutRow(const ModelRow& row, int width, void (*out)(std::string_view));

// Gives out the bytes that show the last screen rows of rows (oldest first) on a screen of
// width x height, from its top-left cell down, each row placed by absolute cursor addressing
// and ended by an erase to its end, the rows below erased one by one, and the cursor placed.
void PaintScreen(std::span<const ModelRow> rows, CursorAt cursor, int width, int height,
                 void (*out)(std::string_view));

}  // namespace platform
