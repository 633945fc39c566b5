// The screen: what the program shows on the terminal since it cleared it, as one model that is
// painted whole. It owns the bytes held for the terminal (sent in one write at the end of a row
// or a key, after SettleBeforeRow), the rows ended since the clear that can still be on a
// screen, the current row (a prompt with its answer, the cursor behind it), the progress behind
// the last row ended, a box below them, the terminal's mode and the cursor's visibility for
// what is shown, and the one step that follows a resize or a continue: a paint of the model.
#pragma once

#include <span>
#include <string_view>

#include "platform/console/paint.h"

namespace platform {

// What shows below the current row (a box): its rows at the screen's width and height, which
// the view keeps until it is asked again.
class View {
 public:
  virtual std::span<const ModelRow> Rows(int width, int height) = 0;

 protected:
  ~View() = default;
};

// How the terminal treats keys while a view is shown.
enum class Keys {
  Kept,  // the terminal's mode without its echo: keys wait, unseen, for whoever reads next
  Read,  // raw mode: the program reads each key as it comes
};
enum class Cursor { Shown, Hidden };

// From now on the screen shows view below the current row (nullptr: none), the terminal in the
// mode given, the cursor behind the current row's text, or at the start of the view's last row.
void Show(View* view, Keys keys, Cursor cursor);
// The rows of the view shown become rows ended, as they were painted last; none is shown then.
void EndViewRows();
// The one step that follows the terminal: the resizes and continues since the last step, with
// those that follow within a short while, gathered. A continue enters the mode of what is shown
// again (the shell set its own meanwhile); either paints the screen (terminal mode only).
void FollowTerminal();
// Paints the whole screen from the model, at the terminal's size now, and sends it; nothing
// before the screen was cleared.
void PaintWhole();
// The terminal's size now, which the model's rows are drawn at until the next measure.
int ScreenWidth();
int ScreenHeight();

// Holds bytes for the screen; more than the room holds sends what was held first.
void Hold(std::string_view bytes);

// The screen given back as the process stops or ends (signal: the one that stops or ends it, 0
// for an exit): the rows gathered sent, what the leaving bytes take away, then the terminal's
// mode. A row that a terminating signal leaves behind its text is ended first, so that what the
// shell writes starts a row of its own; after an interrupt the shell starts one itself.
// Async-signal-safe.
void GiveBackScreen(int signal);
// The same where no paint is under way (an exit, an end at a safe point): where the terminal
// may have moved what was painted last (a resize not yet painted), the screen is first painted
// again from the model by absolute addressing, without the progress, as the paint places it.
void GiveBackScreenAtSafePoint(int signal);
// Bytes (at most 64) that take what is shown away as the screen is given back, from where the
// cursor waits (the progress erased, the cursor below the box); written once for each paint or
// ArmLeaving.
void SetLeaving(std::string_view bytes);
void ArmLeaving();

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

// The screen was cleared: no row is shown.
void ClearRows();
// Holds what the current row shows next, and adds it to the row. Once the screen was cleared it
// is held as the paint places it at the width last measured: a character that does not fit the
// cells left on its screen row moves whole to the next one behind blank cells, and one wider
// than the screen shows as a blank row of its own.
void ShowOnRow(std::string_view shown);
// Adds to the current row what it shows next, not to the screen.
void AddToRow(std::string_view shown);
// The current row's last bytes shown are taken from it (a Backspace), not from the screen.
void TakeFromRow(std::size_t bytes);
// The current row ends (its line end is held): it becomes the last row ended.
void EndRow();
// The last row ended as the model holds it; its progress shown behind its text, where it fits.
ModelRow LastRow();
void SetProgress(std::string_view progress);

}  // namespace platform
