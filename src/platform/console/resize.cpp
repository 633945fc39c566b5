#include "platform/console/resize.h"

#include <algorithm>
#include <cstdlib>

#include "platform/console/input.h"

namespace platform {

CursorPlace BehindCells(int cells, int width) {
  if (cells <= 0) return {0, 0};
  const int last = cells - 1;
  const int column = last % width == width - 1 ? width - 1 : last % width + 1;
  return {last / width, column};
}

CursorPlace CutPlace(int rowsDown, int column, int width) { return {rowsDown, std::min(column, width - 1)}; }

RowsAfterResize JudgeResize(int reported, int cut, int reflowed) {
  if (reported == reflowed) return RowsAfterResize::Reflowed;
  if (reported == cut) return RowsAfterResize::Cut;
  return std::abs(reported - reflowed) <= std::abs(reported - cut) ? RowsAfterResize::Reflowed : RowsAfterResize::Cut;
}

int RowsUpAfterResize(CursorPlace cut, CursorPlace reflowed) {
  CursorReport report;
  if (!AskCursorPosition(report)) return cut.RowsDown;
  const bool wasReflowed = JudgeResize(report.Column, cut.Column, reflowed.Column) == RowsAfterResize::Reflowed;
  return std::min(wasReflowed ? reflowed.RowsDown : cut.RowsDown, report.Row);
}

}  // namespace platform
