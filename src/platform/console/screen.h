// What the console sends to the screen: bytes held until the end of a row or a key and then
// sent in one write, after BeforeSeen (ConsoleRow); and what the current row shows, which the
// redraws of the line editor and the progress need.
#pragma once

#include <string_view>

namespace platform {

// Holds bytes for the screen; more than the room holds sends what was held first.
void Hold(std::string_view bytes);
// Sends what is held. A failure that BeforeSeen raises drops it. While the write waits (a
// pipe nobody reads, a stopped terminal), a terminating signal ends the process at once.
void SendHeld();

// Holds what a row shows, of cells cells, and counts it as the current row's.
void ShowOnRow(std::string_view shown, int cells);
// A new row begins: the screen was cleared.
void StartRow();
// The current row ends (its line end is held): it becomes the row above the cursor.
void EndRow();

// What the current row shows so far, and its cells.
std::string_view RowShown();
int RowCells();
// The cells of the row that EndRow ended last.
int LastRowCells();

}  // namespace platform
