// The screen: what the program shows on the terminal from the row where its drawing starts.
// It owns the bytes held for the terminal (sent in one write at the end of a row or a key,
// after SettleBeforeRow), the rows ended and the current one, where the cursor waits
// when it waits elsewhere than behind what was drawn last, the width, the terminal's mode and
// the cursor's visibility for what is shown, and the one step that follows a resize or a
// continue for whatever is shown.
#pragma once

#include <string_view>

namespace platform {

// What is shown below the rows ended (a prompt and its answer, a row's progress, a box): it
// draws itself again from its own model, at the width given, and sends what it drew.
class View {
 public:
  // The terminal's width changed to width.
  virtual void FollowResize(int width) = 0;
  // The program was continued after a stop: the shell may have written rows meanwhile, or
  // (a stop from outside) the screen may be as it was.
  virtual void FollowContinue(int width) = 0;

 protected:
  ~View() = default;
};

// How the terminal treats keys while a view is shown.
enum class Keys {
  Kept,  // the terminal's mode without its echo: keys wait, unseen, for whoever reads next
  Read,  // raw mode: the program reads each key as it comes
};
enum class Cursor { Shown, Hidden };

// From now on the screen shows view (nullptr: rows only, which nothing draws again), the
// terminal in the mode given. Leaving raw mode, the cursor reports still owed are taken first.
void Show(View* view, Keys keys, Cursor cursor);
// The one step that follows the terminal: the resizes and continues since the last step, for
// whatever is shown. A continue enters the mode of what is shown again (the shell set its own
// meanwhile) before the view draws itself again.
void FollowTerminal();
// The terminal's width, as the last step found it.
int ScreenWidth();

// Holds bytes for the screen; more than the room holds sends what was held first. A cursor
// that waits elsewhere is brought back first.
void Hold(std::string_view bytes);

// The cursor waits elsewhere than behind what was drawn last (the progress's cursor behind its
// row's text, the box's at its top): back (at most 64 bytes) brings it there again, and is held
// before anything else the screen holds, or written when the screen is given back.
void ParkCursor(std::string_view back);
bool CursorParked();
// Holds bytes where the parked cursor is, leaving it parked.
void HoldInPlace(std::string_view bytes);
// Brings a parked cursor back (held).
void ReturnCursor();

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
// Sends what is held without SettleBeforeRow: what is drawn once the run's output was settled for
// a report (a box).
void SendDrawing();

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
