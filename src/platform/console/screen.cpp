#include "platform/console/screen.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>

#include "platform/console/clock.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/terminal.h"
#include "platform/engine_settles.h"
#include "platform/signals.h"

namespace platform {
namespace {

// A screen whose height the terminal does not tell is taken as this many rows.
constexpr int AssumedHeight = 24;
// Resizes that come within this while of the last are one paint.
constexpr int BurstMilliseconds = 30;
constexpr int LongestBurst = 20;  // waits of BurstMilliseconds
// Bells asked for within this while of the last one are one: the keys of a paste or of a key
// held down come much closer together, and keys typed by hand further apart.
constexpr std::int64_t BellBurstMilliseconds = 50;

ConsoleSignals GatheredSignals() {
  ConsoleSignals all = TakeConsoleSignals();
  for (int waited = 0; waited < LongestBurst && AwaitConsoleSignal(BurstMilliseconds); ++waited) {
    const ConsoleSignals more = TakeConsoleSignals();
    all.Resized = all.Resized || more.Resized;
    all.Continued = all.Continued || more.Continued;
  }
  return all;
}

// Bytes held before a stop (a suspend that came in the middle of a paint) go out only once the
// program is in the foreground again, where the continue's paint follows them; a suspend waits
// for the end of a write to the terminal, so that no piece of a paint goes out after the screen
// was given back for it. While the write waits, an ending signal is acted on.
void WriteToScreen(std::string_view bytes) {
  if (!TerminalMode()) {
    WaitingOutside outside;
    WriteToOutput(bytes);
    return;
  }
  if (ConsoleSignalsPending()) AwaitTheForeground();
  sigset_t suspend;
  sigset_t previous;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &suspend, &previous);
  {
    WaitingOutside outside;
    WriteToOutput(bytes);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Static, so that a signal handler reaches it; built before any code runs.
constinit Screen ConsoleScreen;

}  // namespace

Screen& Screen::Console() { return ConsoleScreen; }

void GiveBackScreen(int signal) { ConsoleScreen.GiveBack(signal); }

void GiveBackScreenAtSafePoint(int signal) { ConsoleScreen.GiveBackAtSafePoint(signal); }

void Screen::HoldForConsole(std::string_view bytes) { ConsoleScreen.Hold(bytes); }

// The end's paint goes out in writes of its room, without the settle before a row (the files
// were settled last already).
void Screen::HoldForTheEnd(std::string_view bytes) {
  Screen& screen = ConsoleScreen;
  if (screen.endPaintLength_ + bytes.size() > sizeof screen.endPaint_) {
    WriteToOutput({screen.endPaint_, screen.endPaintLength_});
    screen.endPaintLength_ = 0;
  }
  if (bytes.size() > sizeof screen.endPaint_) {
    WriteToOutput(bytes);
    return;
  }
  screen.endPaintLength_ += bytes.copy(screen.endPaint_ + screen.endPaintLength_, bytes.size());
}

void Screen::AddToLeaving(std::string_view bytes) {
  const std::size_t length = ConsoleScreen.leavingLength_;
  const std::size_t room = sizeof ConsoleScreen.leaving_ - length;
  if (bytes.size() > room) return;  // a sequence is given back whole or not at all
  ConsoleScreen.leavingLength_ = length + bytes.copy(ConsoleScreen.leaving_ + length, room);
}

void Screen::EnterModeShown() {
  modeEntered_ = true;
  if (keysShown_ == Keys::Read) {
    EnterRawMode();
  } else {
    EnterQuietMode();
  }
  if (cursorShown_ == Cursor::Hidden) {
    HideCursor();
  } else {
    ShowCursor();
  }
}

void Screen::Send(std::string_view bytes) {
  // Everything is in the files now: the write itself is a safe point.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  WriteToScreen(bytes);
  DeferEndingSignals(timing);
}

// The files settled for the held bytes behind the gathered rows. A failure raised there drops
// those bytes, as it drops a row sent at once; the gathered rows stay, each settled already.
void Screen::SettleBehindGathered() {
  const std::size_t length = pendingLength_;
  pendingLength_ = gatheredLength_;
  SettleBeforeRow();
  pendingLength_ = length;
}

// Sends the held bytes up to end (the gathered rows, or all of them) once the files are
// settled; the bytes behind end stay held, at the front.
void Screen::SendUpTo(std::size_t end) {
  SettleBehindGathered();
  // Everything is in the files now: the write itself is a safe point. A signal that waited
  // ends the process here, and the gathered rows go out as it does.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  gatheredLength_ = 0;
  const std::size_t sent = gatheredSent_.exchange(0);
  const std::size_t length = pendingLength_;
  pendingLength_ = 0;
  bellHeld_ = false;
  WriteToScreen({pending_ + sent, end - sent});
  DeferEndingSignals(timing);
  std::memmove(pending_, pending_ + end, length - end);
  pendingLength_ = length - end;
}

// Only a terminal is drawn on (a box), once the run's output was settled for the report that it
// shows, and rows are gathered only where standard output is not one: what is held here holds
// no gathered rows.
void Screen::SendDrawing() {
  const std::size_t length = pendingLength_;
  pendingLength_ = 0;
  bellHeld_ = false;
  Send({pending_, length});
}

// The oldest rows kept go, their bytes with them.
void Screen::DropOldest(std::size_t rows) {
  const std::size_t from = rows < keptCount_ ? kept_[rows].Offset : keptLength_;
  std::memmove(keptBytes_, keptBytes_ + from, keptLength_ - from);
  keptLength_ -= from;
  for (std::size_t at = rows; at < keptCount_; ++at) {
    kept_[at - rows] = kept_[at];
    kept_[at - rows].Offset -= from;
  }
  keptCount_ -= rows;
}

void Screen::Keep(std::string_view shown, bool cut, int indent, View* dismissed) {
  shown = shown.substr(0, KeptRoom);
  if (keptCount_ == MostRowsKept) DropOldest(MostRowsKept / 2);
  while (keptCount_ > 0 && keptLength_ + shown.size() > KeptRoom) DropOldest((keptCount_ + 1) / 2);
  shown.copy(keptBytes_ + keptLength_, shown.size());
  kept_[keptCount_++] = {keptLength_, shown.size(), cut, indent, dismissed};
  keptLength_ += shown.size();
  progressLength_ = 0;
}

ModelRow Screen::KeptModelRow(std::size_t at) const {
  return {{keptBytes_ + kept_[at].Offset, kept_[at].Length}, kept_[at].Cut, kept_[at].Indent, {}};
}

ModelRow Screen::CurrentRow() const { return {{rowBytes_, rowLength_}}; }

// The view's rows at the size now.
std::span<const ModelRow> Screen::ViewRows(View* view) {
  const std::span<const ModelRow> rows = view->Rows(width_, height_);
  return rows.last(rows.size() < MostViewRows ? rows.size() : MostViewRows);
}

void Screen::MeasureScreen() {
  width_ = TerminalWidth();
  height_ = TerminalHeight();
  if (height_ <= 0) height_ = AssumedHeight;
}

// While a view is shown the current row stays as it is; without one it only grows between
// paints, and a row that reached below the screen's last row scrolled the screen.
int Screen::CurrentRowTop() const {
  if (shown_ != nullptr) return rowTop_;
  return std::min(rowTop_, height_ - ScreenRowsOf(CurrentRow(), width_));
}

int Screen::CurrentRowBottom() const { return CurrentRowTop() + ScreenRowsOf(CurrentRow(), width_) - 1; }

void Screen::PaintWhole(void (*send)(std::string_view)) {
  if (!cleared_) return;  // what the screen shows is not the program's
  MeasureScreen();
  paintedWidth_ = width_;
  paintedHeight_ = height_;
  std::size_t count = 0;
  const auto add = [&](const ModelRow& row) {
    if (count < std::size(painted_)) painted_[count++] = row;
  };
  for (std::size_t at = 0; at < keptCount_; ++at) {
    if (kept_[at].Dismissed == nullptr) {
      add(KeptModelRow(at));
    } else {
      for (const ModelRow& row : ViewRows(kept_[at].Dismissed)) add(row);
    }
  }
  if (keptCount_ > 0 && kept_[keptCount_ - 1].Dismissed == nullptr) {
    painted_[count - 1].Suffix = {progress_, progressLength_};
  }
  add(CurrentRow());
  const std::span<const ModelRow> view = shown_ != nullptr ? ViewRows(shown_) : std::span<const ModelRow>{};
  for (const ModelRow& row : view) add(row);
  viewRowsShown_ = static_cast<int>(view.size());
  const int lastRow = PaintScreen({painted_, count}, view.empty() ? CursorAt::TextEnd : CursorAt::RowStart, width_,
                                  height_, send);
  rowTop_ = lastRow - viewRowsShown_ - (ScreenRowsOf(CurrentRow(), width_) - 1);
  rowEndColumn_ = TextEndColumn(CurrentRow(), width_);
  PrepareLeaving();
}

// The last row ended's last screen row, with its progress, and the current row below it, where
// the cursor waits; nothing where the progress's row is above the screen's top.
void Screen::PaintProgress() {
  if (!cleared_ || keptCount_ == 0 || kept_[keptCount_ - 1].Dismissed != nullptr) return;
  const int top = CurrentRowTop();
  if (top < 1) return;
  const ModelRow rows[] = {LastRow(), CurrentRow()};
  PaintRows(rows, ScreenRowsOf(rows[0], width_) - 1, top - 1, top + 1, CursorAt::TextEnd, width_, height_,
            HoldForConsole);
}

// The view drawn below the current row, the terminal scrolling as it does for any row.
void Screen::DrawView() {
  MeasureScreen();
  const int top = CurrentRowTop();
  const int bottom = CurrentRowBottom();
  const std::span<const ModelRow> rows = ViewRows(shown_);
  PaintRows(rows, 0, BelowCursor, 0, CursorAt::RowStart, width_, height_, HoldForConsole);
  viewRowsShown_ = static_cast<int>(rows.size());
  rowTop_ = top - std::max(0, bottom + viewRowsShown_ - (height_ - 1));
  PrepareLeaving();
}

// From where the cursor waits: below a box, or back to the current row with the progress erased.
void Screen::PrepareLeaving() {
  leavingArmed_ = false;
  leavingLength_ = 0;
  if (shown_ != nullptr) {
    AddToLeaving(escapes::NextRowStart);
  } else if (progressLength_ > 0 && cleared_ && CurrentRowTop() >= 1) {
    EraseSuffix(LastRow(), CurrentRowTop() - 1, CurrentRowTop(), width_, AddToLeaving);
  }
  leavingArmed_ = leavingLength_ > 0;
}

void Screen::Clear() {
  Hold(escapes::HomeAndClearScreen);
  cleared_ = true;
  MeasureScreen();
  paintedWidth_ = width_;
  paintedHeight_ = height_;
  rowEndColumn_ = 0;
  keptCount_ = 0;
  keptLength_ = 0;
  progressLength_ = 0;
  rowLength_ = 0;
  rowHasText_ = false;
  rowTop_ = 0;
}

// Terminals differ where a character does not fit the cells left on its screen row: sent as the
// paint places it, it shows the model in each of them.
void Screen::ShowOnRow(std::string_view unit) {
  char room[LongestHeldUnit];
  std::string_view held = unit;
  if (cleared_) {
    held = HeldUnit(unit, room);
    rowEndColumn_ = ShowBehindText(held, rowEndColumn_, width_, HoldForConsole);
  } else {
    Hold(unit);
  }
  rowLength_ += held.copy(rowBytes_ + rowLength_, sizeof rowBytes_ - rowLength_);
  rowHasText_ = TerminalMode() && rowLength_ > 0;
}

// Whether the rows ended above the current row take more screen rows than the top rows above it
// on the screen: some of them went above the screen's top.
bool Screen::RowsAboveTheTop(int top) {
  int rows = 0;
  for (std::size_t at = keptCount_; at > 0 && rows <= top; --at) {
    const KeptRow& kept = kept_[at - 1];
    rows += kept.Dismissed == nullptr ? ScreenRowsOf(KeptModelRow(at - 1), width_)
                                      : static_cast<int>(ViewRows(kept.Dismissed).size());
  }
  return rows > top;
}

// The row only grows shorter, so the screen rows from its new last one on are all that change.
// The whole screen is painted again where a screen row that changes is above the screen's top,
// and where the row takes fewer screen rows while rows above went above the top, which then
// come down as the last rows fill the screen.
void Screen::TakeFromRow(std::size_t shownBytes) {
  const std::size_t shown = ShownBytesOf(CurrentRow().Shown);
  const std::size_t kept = HeldBytesShowing(CurrentRow().Shown, shown - std::min(shownBytes, shown));
  const int top = cleared_ ? CurrentRowTop() : 0;
  const int rowsBefore = cleared_ ? ScreenRowsOf(CurrentRow(), width_) : 0;
  rowLength_ = kept;
  rowHasText_ = TerminalMode() && rowLength_ > 0;
  if (!cleared_) return;
  const ModelRow row = CurrentRow();
  const int rowsAfter = ScreenRowsOf(row, width_);
  const int changed = rowsAfter - 1;
  if (top + changed < 0 || shown_ != nullptr || (rowsAfter < rowsBefore && (top < 0 || RowsAboveTheTop(top)))) {
    PaintWhole();
    return;
  }
  PaintRows({&row, 1}, changed, top + changed, top + rowsBefore, CursorAt::TextEnd, width_, height_, HoldForConsole);
  rowTop_ = top;
  rowEndColumn_ = TextEndColumn(row, width_);
}

// The row's bytes go out before the model ends it, as a failure that their settle raises
// leaves it unended.
void Screen::EndRow() {
  Hold("\n");
  if (OutputIsTerminal()) {
    if (pendingLength_ > 0) SendUpTo(pendingLength_);
  } else {
    SettleBehindGathered();
    gatheredLength_ = pendingLength_;
  }
  EndEchoedRow();
}

void Screen::EndEchoedRow() {
  if (TerminalMode()) {
    const int below = cleared_ ? CurrentRowBottom() + 1 : 0;
    Keep({rowBytes_, rowLength_}, false, 0, nullptr);
    rowTop_ = std::min(below, height_ - 1);
  }
  rowLength_ = 0;
  rowEndColumn_ = 0;
  rowHasText_ = false;
}

void Screen::SetProgress(std::string_view progress) {
  if (progress == std::string_view{progress_, progressLength_}) return;
  progressLength_ = progress.copy(progress_, sizeof progress_);
  PaintProgress();
  PrepareLeaving();
  SendHeld();
}

ModelRow Screen::LastRow() const {
  if (keptCount_ == 0 || kept_[keptCount_ - 1].Dismissed != nullptr) return {};
  ModelRow row = KeptModelRow(keptCount_ - 1);
  row.Suffix = {progress_, progressLength_};
  return row;
}

void Screen::RingBell() {
  const std::int64_t now = NowInMilliseconds();
  const bool inBurst = bellAskedAt_ != 0 && now - bellAskedAt_ <= BellBurstMilliseconds;
  bellAskedAt_ = now;
  if (inBurst) return;
  Hold(escapes::Bell);
  bellHeld_ = true;
}

// The mode is entered only where it changes: the progress of each of many small inputs costs
// no call on the terminal. A view shown again after its dismissal (its room used for another
// box) leaves the rows ended.
void Screen::Show(View* view, Keys keys, Cursor cursor) {
  const bool drawn = view != nullptr && view != shown_;
  if (drawn) {
    for (std::size_t at = 0; at < keptCount_; ++at) {
      if (kept_[at].Dismissed == view) kept_[at].Dismissed = nullptr;
    }
  }
  shown_ = view;
  viewShown_ = view != nullptr;
  if (!modeEntered_ || keys != keysShown_ || cursor != cursorShown_) {
    keysShown_ = keys;
    cursorShown_ = cursor;
    EnterModeShown();
  }
  if (!drawn) return;
  DrawView();
  SendDrawing();
}

void Screen::Dismiss() {
  if (shown_ == nullptr) return;
  const int below = CurrentRowBottom() + viewRowsShown_ + 1;
  Hold(escapes::NextRowStart);
  View* const dismissed = shown_;
  EndEchoedRow();
  Keep({}, true, 0, dismissed);
  shown_ = nullptr;
  viewShown_ = false;
  viewRowsShown_ = 0;
  rowTop_ = std::min(below, height_ - 1);
  PrepareLeaving();
  SendDrawing();
}

void Screen::FollowTerminal() {
  if (!TerminalMode()) {
    TakeConsoleSignals();
    return;
  }
  paintOwed_ = true;
  const ConsoleSignals signals = GatheredSignals();
  // Continued in the background (bg), nothing is drawn until the program is in the foreground.
  if (signals.Continued) {
    AwaitTheForeground();
    EnterModeShown();
  }
  if ((signals.Resized || signals.Continued) && cleared_) {
    // The paint at the size now shows all that was held for the size before, but a bell.
    const bool bell = bellHeld_;
    pendingLength_ = gatheredLength_;
    PaintWhole();
    if (bell) Hold(escapes::Bell);
  }
  if (pendingLength_ > 0) SendUpTo(pendingLength_);
  paintOwed_ = false;
}

int Screen::Width() {
  MeasureScreen();
  return width_;
}

void Screen::Hold(std::string_view bytes) {
  // The room is full: the gathered rows go first, and the row being held stays whole.
  if (pendingLength_ + bytes.size() > sizeof pending_ && gatheredLength_ > 0) {
    SendUpTo(gatheredLength_);
  }
  if (pendingLength_ + bytes.size() > sizeof pending_) SendUpTo(pendingLength_);
  if (bytes.size() > sizeof pending_) {
    Send(bytes);
    return;
  }
  bytes.copy(pending_ + pendingLength_, bytes.size());
  pendingLength_ += bytes.size();
}

void Screen::SendHeld() {
  if (TerminalMode() && ConsoleSignalsPending()) {
    FollowTerminal();
  } else if (pendingLength_ > 0) {
    SendUpTo(pendingLength_);
  }
}

void Screen::GiveBack(int signal) {
  const std::size_t gathered = gatheredLength_;
  const std::size_t sent = gatheredSent_;
  if (gathered > sent) {
    WriteToOutput({pending_ + sent, gathered - sent});
    gatheredSent_ = gathered;
  }
  if (leavingArmed_.exchange(false)) {
    // Below a box whose rows the terminal may have moved, the shell's rows start below the
    // screen's last row, never on a piece of the box.
    const bool belowMovedBox = viewShown_ && (paintOwed_ || ConsoleSignalsPending());
    WriteToOutput(belowMovedBox ? escapes::BelowLastRow : std::string_view{leaving_, leavingLength_});
  } else if (rowHasText_ && signal != 0 && signal != SIGINT && signal != SIGTSTP) {
    WriteToOutput("\n");
  }
  RestoreTerminal();
}

// The terminal may have moved what was painted last: a resize or a continue waits or is being
// followed, or the size is not the one painted at (a resize whose signal has not been taken).
bool Screen::RepaintOwed() const {
  const int height = TerminalHeight();
  return paintOwed_ || ConsoleSignalsPending() || TerminalWidth() != paintedWidth_ ||
         (height <= 0 ? AssumedHeight : height) != paintedHeight_;
}

// The whole screen painted from the model for the end, by absolute addressing, without the
// progress: the cursor behind the current row's text, or below the box.
void Screen::PaintForTheEnd() {
  progressLength_ = 0;
  endPaintLength_ = 0;
  PaintWhole(HoldForTheEnd);
  if (shown_ != nullptr) HoldForTheEnd(escapes::NextRowStart);
  WriteToOutput({endPaint_, endPaintLength_});
  endPaintLength_ = 0;
  leavingArmed_ = false;  // the cursor waits where the paint put it, not where the leaving bytes start
}

void Screen::GiveBackAtSafePoint(int signal) {
  if (TerminalMode() && cleared_ && RepaintOwed()) PaintForTheEnd();
  GiveBack(signal);
}

}  // namespace platform
