/*
 * Works out where a text's end and the cursor stand after a width change, under two models of
 * terminal: one that reflows wrapped rows and one that cuts them. BehindCells does the reflow
 * arithmetic that the text-end functions build on. Nothing is kept between calls, so a
 * TextEndPlace has to go through AfterResize at each new width, or its narrowest width is wrong.
 * Widths must be at least 1, as BehindCells divides by them.
 */
#include "platform/console/resize.h"

#include <algorithm>
#include <cstdlib>

namespace platform {
namespace {

// Whether a cutting terminal cut the text's last row into the text: a narrower width since
// reached into its cells.
bool CutIntoText(const TextEndPlace& end) { return end.LastRowCells >= end.NarrowestWidth && end.Cells > 0; }

int ReflowedRoom(const TextEndPlace& end, int width) {
  const CursorPlace place = BehindCells(end.Cells, width);
  return place.PendingWrap ? 0 : width - 1 - place.Column;
}

int CutRoom(const TextEndPlace& end, int width) {
  if (CutIntoText(end)) return 0;
  return std::max(0, width - 1 - end.LastRowCells);
}

}  // namespace

CursorPlace BehindCells(int cells, int width) {
  if (cells <= 0) return {0, 0, false};
  const int last = cells - 1;
  // At width 80, 80 cells end at row 0, column 79, waiting to wrap; 81 cells end at row 1, column
  // 1.
  if (last % width == width - 1) return {last / width, width - 1, true};
  return {last / width, last % width + 1, false};
}

CursorPlace CutPlace(CursorPlace place, int width) { return {place.Row, std::min(place.Column, width - 1), false}; }

bool ReportsPlace(int reported, CursorPlace place, int width) {
  return reported == place.Column || (place.PendingWrap && reported == width);
}

int ReflowedCursorRow(int reported, CursorPlace reflowed) {
  return reflowed.PendingWrap && reported == 0 ? reflowed.Row + 1 : reflowed.Row;
}

ResizeJudgement JudgeResize(int reported, CursorPlace drawn, int drawnWidth, int narrowest, CursorPlace reflowed,
                            int width) {
  const int cut[] = {CutPlace(drawn, narrowest).Column, drawn.PendingWrap ? drawnWidth : drawn.Column};
  const int reflow[] = {reflowed.Column, reflowed.PendingWrap ? width : reflowed.Column,
                        reflowed.PendingWrap ? 0 : reflowed.Column};
  const auto distance = [reported](const auto& columns) {
    int nearest = std::abs(reported - columns[0]);
    for (const int column : columns) nearest = std::min(nearest, std::abs(reported - column));
    return nearest;
  };
  const int fromCut = distance(cut);
  const int fromReflow = distance(reflow);
  const RowsAfterResize nearer = fromReflow <= fromCut ? RowsAfterResize::Reflowed : RowsAfterResize::Cut;
  // Certain only when exactly one kind matches exactly. With 50 cells drawn at width 80 and cut to
  // 40, column 39 means Cut and column 10 Reflowed, both certain; column 30 is merely nearer to
  // Cut.
  return {nearer, (fromCut == 0) != (fromReflow == 0)};
}

TextEndPlace DrawnTextEnd(int cells, int width) {
  const CursorPlace place = BehindCells(cells, width);
  // A full last row counts as width cells, one more than its cursor column, so CutIntoText holds
  // for it even before any resize.
  return {cells, place.PendingWrap ? width : place.Column, width};
}

TextEndPlace AfterResize(TextEndPlace end, int width) {
  end.NarrowestWidth = std::min(end.NarrowestWidth, width);
  return end;
}

int AgreedColumn(const TextEndPlace& end, int width) {
  const CursorPlace reflowed = BehindCells(end.Cells, width);
  if (CutIntoText(end) || reflowed.PendingWrap || reflowed.Column != end.LastRowCells) return -1;
  return reflowed.Column;
}

int RoomBehind(const TextEndPlace& end, int width) { return std::min(ReflowedRoom(end, width), CutRoom(end, width)); }

}  // namespace platform
