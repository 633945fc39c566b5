// What the console sends to the screen: bytes held until the end of a row or a key and then
// sent in one write, after SettleBeforeRow; and what the current row shows, which the
// redraws of the line editor and the progress need.
#pragma once

#include <string_view>

namespace platform {

// Holds bytes for the screen; more than the room holds sends what was held first. A cursor
// parked elsewhere is brought back first.
void Hold(std::string_view bytes);

// The cursor may wait elsewhere than at the start of the row below the last one ended (the
// progress waits behind its text on that row): back (at most 64 bytes) brings it there again,
// and is held before anything else the screen holds, or written when the screen is given back.
void ParkCursor(std::string_view back);
bool CursorParked();
// Holds bytes where the parked cursor is, leaving it parked.
void HoldInPlace(std::string_view bytes);
// Brings a parked cursor back (held).
void ReturnCursor();
// The cursor is no longer where it was parked (the terminal moved it): its way back is dropped.
void ForgetParkedCursor();

// The screen given back as the process stops or ends: the rows gathered sent, a parked cursor
// brought back, then the terminal's mode. Async-signal-safe.
void GiveBackScreen();
// The row held is ended: sent at once, or, to a standard output that is not a terminal,
// gathered with the rows before it once the files are settled for it (a failure raised there
// drops the row alone).
void EndHeldRow();
// Sends what is held. A failure that SettleBeforeRow raises drops what is held past the
// gathered rows. While the write waits (a pipe nobody reads, a stopped terminal), a
// terminating signal ends the process at once.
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
// What the row that EndRow ended last showed, and its cells.
std::string_view LastRowShown();
int LastRowCells();

}  // namespace platform
