// What a terminal did with the rows on its screen when its width changed. One that reflows
// them (tmux, and most terminals in use) joins and splits the rows that wrapped, and its
// cursor keeps its place in the text; one that cuts them (xterm) keeps every row where it was,
// cut at the new width, and its cursor keeps its row. Which of the two happened shows in the
// column that the terminal reports for its cursor.
#pragma once

namespace platform {

// Where a cursor is: rows below a row that the caller counts from, and its column.
struct CursorPlace {
  int RowsDown;
  int Column;
};

// A cursor right behind the last of cells cells that run from a row's start, wrapping at
// width (at the last column once that is written).
CursorPlace BehindCells(int cells, int width);

// Where a terminal that cuts its rows keeps a cursor drawn rowsDown below and at column.
CursorPlace CutPlace(int rowsDown, int column, int width);

enum class RowsAfterResize { Cut, Reflowed };

// reported: the cursor's column as the terminal reports it; cut and reflowed: where each way
// would have put it. Where both would, the rows are taken as reflowed, as most terminals do.
RowsAfterResize JudgeResize(int reported, int cut, int reflowed);

// The rows from the cursor up to the row that both places count from, once the width changed:
// the terminal is asked where its cursor is, and the place that its column shows is taken
// (cut where it reports nothing). A row that scrolled away above the screen is the screen's top.
int RowsUpAfterResize(CursorPlace cut, CursorPlace reflowed);

}  // namespace platform
