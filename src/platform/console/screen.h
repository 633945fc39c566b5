// The screen: what the program shows on the terminal since it cleared it, as one model, and the
// one writer to the terminal while the console is up. It owns the bytes held for the terminal
// (sent in one write at the end of a row or a key, after SettleBeforeRow), the rows ended since
// the clear that can still be on a screen (the boxes dismissed among them), the current row (a
// prompt with its answer, the cursor behind it), the progress behind the last row ended, a box
// below them, where the model's rows are on the screen, the terminal's mode and the cursor's
// visibility for what is shown, and what takes it all away as the screen is given back. Every
// change is shown by the paint: the rows from where they changed, or the whole screen when the
// terminal was resized or continued.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/console/paint.h"

namespace platform {

// What shows below the current row (a box): its rows at the screen's width and height, which
// the view keeps until it is asked again. Once dismissed it stays among the rows ended and is
// asked again at every paint, for as long as the screen shows it.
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

class Screen {
 public:
  // The process's one screen.
  static Screen& Console();

  // The screen was cleared (its bytes held): no row is shown.
  void Clear();

  // Holds what the current row shows next, one unit of safe text, and adds it to the row. Once
  // the screen was cleared it is held as the paint places it at the width last measured: a unit
  // that does not fit the cells left on its screen row moves whole to the next one behind blank
  // cells, and one wider than the screen shows as a blank row of its own.
  void ShowOnRow(std::string_view unit);
  // The current row's last bytes shown are taken from it (a Backspace), and the screen rows from
  // where the row changed painted again: the whole screen where that is above the screen's top.
  void TakeFromRow(std::size_t shownBytes);
  // The current row's line end is held and the row ended: sent at once, or, to a standard output
  // that is not a terminal, gathered with the rows before it once the files are settled for it
  // (a failure raised there drops the row alone). It becomes the last row ended.
  void EndRow();
  // The current row ended by the terminal's own echo of a line end (line mode).
  void EndEchoedRow();
  // The progress behind the last row ended (empty: none), painted where it fits.
  void SetProgress(std::string_view progress);
  // The last row ended, its progress behind its text.
  ModelRow LastRow() const;
  // One terminal bell, but within a short while of the last one asked for: the characters
  // refused in one burst of keys (a paste, a key held down) ring it once.
  void RingBell();

  // From now on the screen shows view below the current row (nullptr: none), drawn below it
  // where it was not shown yet, the terminal in the mode given, the cursor behind the current
  // row's text, or at the start of the view's last row.
  void Show(View* view, Keys keys, Cursor cursor);
  // The view shown is dismissed: it stays among the rows ended, fitted again at every paint,
  // with the current row above it; the current row starts below it, and none is shown below.
  void Dismiss();

  // The one step that follows the terminal: the resizes and continues since the last step, with
  // those that follow within a short while, gathered. A continue enters the mode of what is
  // shown again (the shell set its own meanwhile); either paints the whole screen from the model
  // at the size now in place of the bytes held for it (terminal mode only).
  void FollowTerminal();
  // The terminal's size now, which the model's rows are drawn at until the next measure.
  int Width();

  // Holds bytes for the screen; more than the room holds sends what was held first.
  void Hold(std::string_view bytes);
  // Sends what is held, once a resize or a continue that waits is followed. A failure that
  // SettleBeforeRow raises drops what is held past the gathered rows. While the write waits (a
  // pipe nobody reads, a stopped terminal), a terminating signal ends the process at once.
  void SendHeld();

  // The screen given back as the process stops or ends (signal: the one that stops or ends it, 0
  // for an exit): the rows gathered sent, what the leaving bytes take away (the progress erased,
  // the cursor below the box), as the paint placed them last, then the terminal's mode. A row
  // that a terminating signal leaves behind its text is ended first, so that what the shell
  // writes starts a row of its own; after an interrupt the shell starts one itself.
  // Async-signal-safe.
  void GiveBack(int signal);
  // The same where no paint is under way (an exit, an end at a safe point): where the terminal
  // may have moved what was painted last (a resize not yet painted), the screen is first painted
  // again from the model by absolute addressing, without the progress, as the paint places it.
  void GiveBackAtSafePoint(int signal);

 private:
  struct KeptRow {
    std::size_t Offset;
    std::size_t Length;
    bool Cut;
    int Indent;
    View* Dismissed;  // a box: its rows asked again at each paint
  };
  // The rows ended since the clear, the last of them: as many as a screen of MostRowsKept rows
  // shows, in the room that their bytes may take. Memory stays bounded whatever the number of
  // inputs; the oldest half goes once either is full.
  static constexpr std::size_t MostRowsKept = 1024;
  static constexpr std::size_t KeptRoom = 512 * 1024;
  // The most rows of a view that a paint takes, and the views that it takes: the one shown and
  // those dismissed.
  static constexpr std::size_t MostViewRows = 256;
  static constexpr std::size_t MostViews = 4;
  static constexpr std::size_t LongestLeaving = 64;

  static void HoldForConsole(std::string_view bytes);
  static void HoldForTheEnd(std::string_view bytes);
  static void AddToLeaving(std::string_view bytes);

  void EnterModeShown();
  void Send(std::string_view bytes);
  void SettleBehindGathered();
  void SendUpTo(std::size_t end);
  void SendDrawing();
  void DropOldest(std::size_t rows);
  void Keep(std::string_view shown, bool cut, int indent, View* dismissed);
  ModelRow KeptModelRow(std::size_t at) const;
  ModelRow CurrentRow() const;
  std::span<const ModelRow> ViewRows(View* view);
  void MeasureScreen();
  void PaintWhole(void (*send)(std::string_view) = HoldForConsole);
  bool RepaintOwed() const;
  void PaintForTheEnd();
  void PaintProgress();
  void DrawView();
  void PrepareLeaving();
  int CurrentRowTop() const;
  bool RowsAboveTheTop(int top);
  int CurrentRowBottom() const;

  // What goes to the screen, sent at the end of each row or key, one write each, but for the
  // rows gathered below.
  char pending_[8192] = {};
  std::size_t pendingLength_ = 0;
  // To a standard output that is not a terminal, whole rows are gathered at the start of
  // pending_ and go out together, in one write for many rows: each row's end settles the files
  // as a row sent at once does, and its bytes then stay. A signal handler that gives the screen
  // back (the process stops or ends) sends the rows gathered since it last did, up to
  // gatheredLength_, and marks them sent; SendHeld takes gatheredLength_ to 0 before it reads that
  // mark, so that no row goes out twice.
  // Atomic, as every value that a handler reads: a fault's handler may run on another thread.
  std::atomic<std::size_t> gatheredLength_{0};
  std::atomic<std::size_t> gatheredSent_{0};
  bool bellHeld_ = false;  // a bell among the bytes held, which a paint in their place keeps
  std::int64_t bellAskedAt_ = 0;  // when a bell was last asked for (ms), rung or not

  char keptBytes_[KeptRoom] = {};
  std::size_t keptLength_ = 0;
  KeptRow kept_[MostRowsKept] = {};
  std::size_t keptCount_ = 0;

  bool cleared_ = false;  // the screen was cleared: the model holds all that it shows

  // The current row: what it shows so far (a prompt and its answer), the cursor behind it.
  char rowBytes_[4096] = {};
  std::size_t rowLength_ = 0;
  // Where the cursor waits behind the current row's text as sent: the column on its last screen
  // row at width_ (width_ itself where the text fills that row).
  int rowEndColumn_ = 0;
  std::atomic<bool> rowHasText_{false};  // read by a signal handler

  char progress_[64] = {};  // behind the last row ended
  std::size_t progressLength_ = 0;

  // Where the model's rows are on the screen: the screen row of the current row's first screen
  // row when it was last placed (negative: above the screen's top), and the rows of the view
  // below it as last painted. A row that grew since scrolled the screen as its echo reached the
  // screen's last row.
  int rowTop_ = 0;
  int viewRowsShown_ = 0;

  // Written as the screen is given back, from a signal handler too.
  char leaving_[LongestLeaving] = {};
  std::atomic<std::size_t> leavingLength_{0};
  std::atomic<bool> leavingArmed_{false};
  // A resize or a continue is being followed and its paint has not gone out: the terminal may have
  // moved the rows painted last (a reflow), so bytes made for them could land inside them.
  std::atomic<bool> paintOwed_{false};
  std::atomic<bool> viewShown_{false};  // a box below the rows: the leaving bytes go below it
  static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

  // What is shown below the current row, and the terminal's mode for it.
  View* shown_ = nullptr;
  Keys keysShown_ = Keys::Kept;
  Cursor cursorShown_ = Cursor::Shown;
  bool modeEntered_ = false;  // the terminal is in the mode for what is shown
  int width_ = 0;  // as last measured
  int height_ = 0;
  // The size that the screen was last painted whole at (or cleared at): the rows sent since are
  // placed for it.
  int paintedWidth_ = 0;
  int paintedHeight_ = 0;

  // The end's paint, held apart from pending_, which a write that waits may still be sending.
  char endPaint_[8192] = {};
  std::size_t endPaintLength_ = 0;

  // The model's rows, as a paint takes them: the rows ended, the current row, the views' rows.
  ModelRow painted_[MostRowsKept + 1 + MostViews * MostViewRows];
};

// The console's screen given back (Screen::GiveBack and Screen::GiveBackAtSafePoint), as the
// process registers it.
void GiveBackScreen(int signal);
void GiveBackScreenAtSafePoint(int signal);

}  // namespace platform
