// Where a terminal put the cells and the cursor that the program drew, once its width changed:
// pure geometry, apart from the terminal's I/O. A terminal that reflows its rows (tmux, and
// most terminals in use) joins and splits the rows that wrapped, and its cursor keeps its place
// in the text; one that cuts them (xterm) keeps every row where it was, cut at the new width,
// and its cursor keeps its row, its column cut to the new width. Which of the two happened
// shows in the column that the terminal reports for its cursor.
#pragma once

namespace platform {

// Where a cursor is: rows below a row that the caller counts from, and its column. PendingWrap:
// the last column has just been written and the cursor waits there for the next character.
struct CursorPlace {
  int Row = 0;
  int Column = 0;
  bool PendingWrap = false;
};

// A cursor right behind the last of cells cells that run from a row's start, wrapping at
// width (at the last column, waiting to wrap, once that is written).
CursorPlace BehindCells(int cells, int width);

// Where a terminal that cuts its rows keeps a cursor that was at place, at width.
CursorPlace CutPlace(CursorPlace place, int width);

enum class RowsAfterResize { Cut, Reflowed };

// Whether a terminal that reports its cursor's column as reported has it at place, at width (a
// cursor that waits to wrap is reported at the last column or the one past it).
bool ReportsPlace(int reported, CursorPlace place, int width);

// The rows from a reflowed text's first row to the cursor that a terminal reports at column
// reported, where reflowed is the text's end: a text that a reflow made fill its last row may
// have its cursor moved to the next row's start (tmux).
int ReflowedCursorRow(int reported, CursorPlace reflowed);

// What a cursor position report told of a resize: the kind of terminal that explains the
// reported column, and whether only that kind does (a column that fits both kinds, or
// neither, tells nothing certain).
struct ResizeJudgement {
  RowsAfterResize Rows = RowsAfterResize::Reflowed;
  bool Certain = false;
};

// reported: the cursor's column as the terminal reports it, after a resize to width. drawn: where
// the cursor was drawn at drawnWidth; narrowest: the narrowest width since; reflowed: where a
// reflow to width put it. A cursor that waits to wrap is reported at the column past the last
// by some terminals (tmux, pyte), at the last by others, and one that a reflow made wait is
// moved to the next row's start by some (tmux); a terminal that cuts its rows cuts
// the cursor's column to the narrowest width (xterm), or keeps it as it was (pyte). Where both
// kinds fit, the rows are taken as reflowed, as most terminals do; where neither does, the
// kind of the nearer column.
ResizeJudgement JudgeResize(int reported, CursorPlace drawn, int drawnWidth, int narrowest, CursorPlace reflowed,
                            int width);

// The end of a text that begins at a row's start, where a cursor waits while the text stays
// on the screen: its place in both kinds of terminal, through the resizes since it was drawn.
struct TextEndPlace {
  int Cells = 0;          // the text's cells
  int LastRowCells = 0;   // the cells of its last row as drawn, which a cutting terminal keeps
  int NarrowestWidth = 0; // the narrowest width since: a cutting terminal cut the row to it
};

TextEndPlace DrawnTextEnd(int cells, int width);
TextEndPlace AfterResize(TextEndPlace end, int width);

// The column of the text's end at width in both kinds of terminal; -1 where they differ, or
// where a cutting terminal cut the row into the text.
int AgreedColumn(const TextEndPlace& end, int width);

// The cells that both kinds of terminal leave free behind the text's end on its row without
// reaching the last column: 0 where either holds none, or where a cutting terminal cut the
// row into the text (its cursor then stands on the text).
int RoomBehind(const TextEndPlace& end, int width);

}  // namespace platform
