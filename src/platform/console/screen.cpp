#include "platform/console/screen.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/before_seen.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/terminal.h"
#include "platform/signals.h"

namespace platform {
namespace {

// What goes to the screen, sent at the end of each row or key, one write each, but for the
// rows gathered below.
char Pending[8192];
std::size_t PendingLength = 0;

// To a standard output that is not a terminal, whole rows are gathered at the start of Pending
// and go out together, in one write for many rows: each row's end settles the files as a row
// sent at once does, and its bytes then stay. A signal handler that gives the screen back (the
// process stops or ends) sends the rows gathered since it last did, up to GatheredLength, and
// marks them sent; SendHeld takes GatheredLength to 0 before it reads that mark, so that no
// row goes out twice. Atomic, as every value that a handler reads: a fault's handler may run
// on another thread.
std::atomic<std::size_t> GatheredLength{0};
std::atomic<std::size_t> GatheredSent{0};

// The rows ended since the clear, the last of them: as many as a screen of MostRowsKept rows
// shows, in the room that their bytes may take. Memory stays bounded whatever the number of
// inputs; the oldest half goes once either is full.
constexpr std::size_t MostRowsKept = 1024;
constexpr std::size_t KeptRoom = 512 * 1024;
struct KeptRow {
  std::size_t Offset;
  std::size_t Length;
  bool Cut;
  int Indent;
};
char KeptBytes[KeptRoom];
std::size_t KeptLength = 0;
KeptRow Kept[MostRowsKept];
std::size_t KeptCount = 0;

bool Cleared = false;  // the screen was cleared: the model holds all that it shows

// The current row: what it shows so far (a prompt and its answer), the cursor behind it.
char RowBytes[4096];
std::size_t RowLength = 0;
// Where the cursor waits behind the current row's text as sent: the column on its last screen
// row at Width (Width itself where the text fills that row).
int RowEndColumn = 0;
std::atomic<bool> RowHasText{false};  // read by a signal handler

char Progress[64];  // behind the last row ended
std::size_t ProgressLength = 0;

// Written as the screen is given back, from a signal handler too.
char Leaving[64];
std::atomic<std::size_t> LeavingLength{0};
std::atomic<bool> LeavingArmed{false};
// A resize or a continue is being followed and its paint has not gone out: the terminal may have
// moved the rows painted last (a reflow), so bytes made for them could land inside them.
std::atomic<bool> PaintOwed{false};
std::atomic<bool> ViewShown{false};  // a box below the rows: the leaving bytes go below it
static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// What is shown below the current row, and the terminal's mode for it.
View* Shown = nullptr;
Keys KeysShown = Keys::Kept;
Cursor CursorShown = Cursor::Shown;
bool ModeEntered = false;  // the terminal is in the mode for what is shown
int Width = 0;  // as last measured
int Height = 0;
// The size that the screen was last painted whole at (or cleared at): the rows sent since are
// placed for it.
int PaintedWidth = 0;
int PaintedHeight = 0;
// A screen whose height the terminal does not tell is taken as this many rows.
constexpr int AssumedHeight = 24;
// Resizes that come within this while of the last are one paint.
constexpr int BurstMilliseconds = 30;
constexpr int LongestBurst = 20;  // waits of BurstMilliseconds

// The model's rows, as a paint takes them: the rows ended, the current row, the view's rows.
constexpr std::size_t MostViewRows = 256;
ModelRow Painted[MostRowsKept + 1 + MostViewRows];

void EnterModeShown() {
  ModeEntered = true;
  if (KeysShown == Keys::Read) {
    EnterRawMode();
  } else {
    EnterQuietMode();
  }
  if (CursorShown == Cursor::Hidden) {
    HideCursor();
  } else {
    ShowCursor();
  }
}

// Bytes held before a stop (a suspend that came in the middle of a paint) go out only once the
// program is in the foreground again, where the continue's paint follows them; a suspend waits
// for the end of a write to the terminal, so that no piece of a paint goes out after the screen
// was given back for it.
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

void Send(std::string_view bytes) {
  // Everything is in the files now: the write itself is a safe point.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  WriteToScreen(bytes);
  DeferEndingSignals(timing);
}

// The files settled for the held bytes behind the gathered rows. A failure raised there drops
// those bytes, as it drops a row sent at once; the gathered rows stay, each settled already.
void SettleBehindGathered() {
  const std::size_t length = PendingLength;
  PendingLength = static_cast<std::size_t>(GatheredLength);
  SettleBeforeRow();
  PendingLength = length;
}

// Sends the held bytes up to end (the gathered rows, or all of them) once the files are
// settled; the bytes behind end stay held, at the front.
void SendUpTo(std::size_t end) {
  SettleBehindGathered();
  // Everything is in the files now: the write itself is a safe point. A signal that waited
  // ends the process here, and the gathered rows go out as it does.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  GatheredLength = 0;
  const std::size_t sent = GatheredSent.exchange(0);
  const std::size_t length = PendingLength;
  PendingLength = 0;
  WriteToScreen({Pending + sent, end - sent});
  DeferEndingSignals(timing);
  std::memmove(Pending, Pending + end, length - end);
  PendingLength = length - end;
}

// The oldest rows kept go, their bytes with them.
void DropOldest(std::size_t rows) {
  const std::size_t from = rows < KeptCount ? Kept[rows].Offset : KeptLength;
  std::memmove(KeptBytes, KeptBytes + from, KeptLength - from);
  KeptLength -= from;
  for (std::size_t at = rows; at < KeptCount; ++at) {
    Kept[at - rows] = Kept[at];
    Kept[at - rows].Offset -= from;
  }
  KeptCount -= rows;
}

void Keep(std::string_view shown, bool cut, int indent) {
  shown = shown.substr(0, KeptRoom);
  if (KeptCount == MostRowsKept) DropOldest(MostRowsKept / 2);
  while (KeptCount > 0 && KeptLength + shown.size() > KeptRoom) DropOldest((KeptCount + 1) / 2);
  shown.copy(KeptBytes + KeptLength, shown.size());
  Kept[KeptCount++] = {KeptLength, shown.size(), cut, indent};
  KeptLength += shown.size();
  ProgressLength = 0;
}

ModelRow KeptModelRow(std::size_t at) {
  return {{KeptBytes + Kept[at].Offset, Kept[at].Length}, Kept[at].Cut, Kept[at].Indent, {}};
}

// The view's rows at the size now; none where no view is shown.
std::span<const ModelRow> ViewRows() {
  if (Shown == nullptr) return {};
  const std::span<const ModelRow> rows = Shown->Rows(Width, Height);
  return rows.last(rows.size() < MostViewRows ? rows.size() : MostViewRows);
}

// The model's rows into Painted, as a paint takes them, with the progress given behind the last
// row ended.
struct PaintedRows {
  std::size_t Count;
  bool WithView;
};
PaintedRows GatherPainted(std::string_view progress) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < KeptCount; ++at) Painted[count++] = KeptModelRow(at);
  if (count > 0) Painted[count - 1].Suffix = progress;
  Painted[count++] = {{RowBytes, RowLength}, false, 0, {}};
  const std::span<const ModelRow> view = ViewRows();
  for (const ModelRow& row : view) Painted[count++] = row;
  return {count, !view.empty()};
}

ConsoleSignals GatheredSignals() {
  ConsoleSignals all = TakeConsoleSignals();
  for (int waited = 0; waited < LongestBurst && AwaitConsoleSignal(BurstMilliseconds); ++waited) {
    const ConsoleSignals more = TakeConsoleSignals();
    all.Resized = all.Resized || more.Resized;
    all.Continued = all.Continued || more.Continued;
  }
  return all;
}

void MeasureScreen() {
  Width = TerminalWidth();
  Height = TerminalHeight();
  if (Height <= 0) Height = AssumedHeight;
}

// The terminal may have moved what was painted last: a resize or a continue waits or is being
// followed, or the size is not the one painted at (a resize whose signal has not been taken).
bool RepaintOwed() {
  const int height = TerminalHeight();
  return PaintOwed || ConsoleSignalsPending() || TerminalWidth() != PaintedWidth ||
         (height <= 0 ? AssumedHeight : height) != PaintedHeight;
}

// The end's paint goes out in writes of the held bytes' room, without the settle before a row
// (the files were settled last already) and without the hold's safe points.
void SendAtTheEnd(std::string_view bytes) {
  if (PendingLength + bytes.size() > sizeof Pending) {
    WriteToOutput({Pending, PendingLength});
    PendingLength = 0;
  }
  if (bytes.size() > sizeof Pending) {
    WriteToOutput(bytes);
    return;
  }
  bytes.copy(Pending + PendingLength, bytes.size());
  PendingLength += bytes.size();
}

// The whole screen painted from the model for the end, by absolute addressing, without the
// progress: the cursor behind the current row's text, or below the box.
void PaintForTheEnd() {
  PendingLength = 0;  // what was held was made for the screen painted last
  MeasureScreen();
  const PaintedRows rows = GatherPainted({});
  PaintScreen({Painted, rows.Count}, rows.WithView ? CursorAt::RowStart : CursorAt::TextEnd, Width, Height,
              SendAtTheEnd);
  if (rows.WithView) SendAtTheEnd(escapes::NextRowStart);
  WriteToOutput({Pending, PendingLength});
  PendingLength = 0;
}

}  // namespace

// The mode is entered only where it changes: the progress of each of many small inputs costs
// no call on the terminal.
void Show(View* view, Keys keys, Cursor cursor) {
  Shown = view;
  ViewShown = view != nullptr;
  if (ModeEntered && keys == KeysShown && cursor == CursorShown) return;
  KeysShown = keys;
  CursorShown = cursor;
  EnterModeShown();
}

void EndViewRows() {
  if (Shown == nullptr) return;
  for (const ModelRow& row : ViewRows()) Keep(row.Shown, row.Cut, row.Indent);
  Shown = nullptr;
  ViewShown = false;
}

void FollowTerminal() {
  if (!TerminalMode()) {
    TakeConsoleSignals();
    return;
  }
  PaintOwed = true;
  const ConsoleSignals signals = GatheredSignals();
  // Continued in the background (bg), nothing is drawn until the program is in the foreground.
  if (signals.Continued) {
    AwaitTheForeground();
    EnterModeShown();
  }
  if (signals.Resized || signals.Continued) PaintWhole();
  PaintOwed = false;
}

void PaintWhole() {
  if (!Cleared) return;  // what the screen shows is not the program's
  MeasureScreen();
  const PaintedRows rows = GatherPainted({Progress, ProgressLength});
  PaintScreen({Painted, rows.Count}, rows.WithView ? CursorAt::RowStart : CursorAt::TextEnd, Width, Height, Hold);
  PaintedWidth = Width;
  PaintedHeight = Height;
  RowEndColumn = TextEndColumn({{RowBytes, RowLength}}, Width);
  ArmLeaving();
  SendHeld();
}

int ScreenWidth() {
  MeasureScreen();
  return Width;
}

int ScreenHeight() {
  MeasureScreen();
  return Height;
}

void Hold(std::string_view bytes) {
  // The room is full: the gathered rows go first, and the row being held stays whole.
  if (PendingLength + bytes.size() > sizeof Pending && GatheredLength > 0) {
    SendUpTo(static_cast<std::size_t>(GatheredLength));
  }
  if (PendingLength + bytes.size() > sizeof Pending) SendHeld();
  if (bytes.size() > sizeof Pending) {
    Send(bytes);
    return;
  }
  bytes.copy(Pending + PendingLength, bytes.size());
  PendingLength += bytes.size();
}

void GiveBackScreen(int signal) {
  const std::size_t gathered = GatheredLength;
  const std::size_t sent = GatheredSent;
  if (gathered > sent) {
    WriteToOutput({Pending + sent, gathered - sent});
    GatheredSent = gathered;
  }
  if (LeavingArmed.exchange(false)) {
    // Below a box whose rows the terminal may have moved, the shell's rows start below the
    // screen's last row, never on a piece of the box.
    const bool belowMovedBox = ViewShown && (PaintOwed || ConsoleSignalsPending());
    WriteToOutput(belowMovedBox ? escapes::BelowLastRow : std::string_view{Leaving, LeavingLength});
  } else if (RowHasText && signal != 0 && signal != SIGINT && signal != SIGTSTP) {
    WriteToOutput("\n");
  }
  RestoreTerminal();
}

// Bytes that move the cursor from where it waits land inside the rows only where the terminal
// kept them as painted; where it may have moved them, the screen is painted again first.
void GiveBackScreenAtSafePoint(int signal) {
  if (TerminalMode() && Cleared && RepaintOwed()) {
    PaintForTheEnd();
    LeavingArmed = false;  // the cursor waits where the paint put it, not where the leaving bytes start
  }
  GiveBackScreen(signal);
}

void SetLeaving(std::string_view bytes) {
  LeavingArmed = false;
  LeavingLength = bytes.copy(Leaving, sizeof Leaving);
}

void ArmLeaving() { LeavingArmed = LeavingLength > 0; }

void EndHeldRow() {
  if (OutputIsTerminal()) {
    SendHeld();
    return;
  }
  SettleBehindGathered();
  GatheredLength = PendingLength;
}

void SendHeld() {
  if (PendingLength > 0) SendUpTo(PendingLength);
}

// Only a terminal is drawn on (a box), and rows are gathered only where standard output is not
// one: what is held here holds no gathered rows.
void SendDrawing() {
  const std::size_t length = PendingLength;
  PendingLength = 0;
  Send({Pending, length});
}

void ClearRows() {
  Cleared = true;
  MeasureScreen();
  PaintedWidth = Width;
  PaintedHeight = Height;
  RowEndColumn = 0;
  KeptCount = 0;
  KeptLength = 0;
  ProgressLength = 0;
  RowLength = 0;
  RowHasText = false;
}

// Terminals differ where a character does not fit the cells left on its screen row: sent as the
// paint places it, it shows the model in each of them.
void ShowOnRow(std::string_view shown) {
  if (Cleared) {
    RowEndColumn = ShowBehindText(shown, RowEndColumn, Width, Hold);
  } else {
    Hold(shown);
  }
  AddToRow(shown);
}

void AddToRow(std::string_view shown) {
  RowLength += shown.copy(RowBytes + RowLength, sizeof RowBytes - RowLength);
  RowHasText = TerminalMode() && RowLength > 0;
}

void TakeFromRow(std::size_t bytes) {
  RowLength -= bytes < RowLength ? bytes : RowLength;
  RowHasText = TerminalMode() && RowLength > 0;
}

void EndRow() {
  if (TerminalMode()) Keep({RowBytes, RowLength}, false, 0);
  RowLength = 0;
  RowEndColumn = 0;
  RowHasText = false;
}

ModelRow LastRow() {
  if (KeptCount == 0) return {};
  ModelRow row = KeptModelRow(KeptCount - 1);
  row.Suffix = {Progress, ProgressLength};
  return row;
}

void SetProgress(std::string_view progress) { ProgressLength = progress.copy(Progress, sizeof Progress); }

}  // namespace platform
