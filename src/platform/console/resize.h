// What a terminal did with the rows on its screen when its width changed. One that reflows
// them (tmux, and most terminals in use) joins and splits the rows that wrapped, and its
// cursor keeps its place in the text; one that cuts them (xterm) keeps every row where it was,
// cut at the new width, and its cursor keeps its row. Which of the two happened shows in the
// column that the terminal reports for its cursor.
#pragma once

#include <cstdlib>

namespace platform {

enum class RowsAfterResize { Cut, Reflowed };

// reported: the cursor's column as the terminal reports it; cut and reflowed: where each way
// would have put it. Where both would, the rows are taken as reflowed, as most terminals do.
inline RowsAfterResize JudgeResize(int reported, int cut, int reflowed) {
  if (reported == reflowed) return RowsAfterResize::Reflowed;
  if (reported == cut) return RowsAfterResize::Cut;
  return std::abs(reported - reflowed) <= std::abs(reported - cut) ? RowsAfterResize::Reflowed : RowsAfterResize::Cut;
}

}  // namespace platform
