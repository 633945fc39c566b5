#include "platform/console/screen.h"

#include <csignal>
#include <cstring>

#include "platform/before_seen.h"
#include "platform/console/input.h"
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
// row goes out twice.
volatile sig_atomic_t GatheredLength = 0;
volatile sig_atomic_t GatheredSent = 0;

// What the row shows so far (the prompt, when an answer is read), and its cells: the line
// editor draws it again when it redraws the answer's rows.
char RowShownBytes[4096];
std::size_t RowShownLength = 0;
int RowCellsSoFar = 0;

char EndedRowBytes[4096];  // what the row that WRITELF ended last showed, and its cells
std::size_t EndedRowLength = 0;
int EndedRowCells = 0;

// Where a parked cursor goes back to, written also from a signal handler.
char Back[64];
std::size_t BackLength = 0;
volatile sig_atomic_t Parked = 0;

// What is shown below the rows ended, and the terminal's mode for it.
View* Shown = nullptr;
Keys KeysShown = Keys::Kept;
Cursor CursorShown = Cursor::Shown;
bool ModeEntered = false;  // the terminal is in the mode for what is shown
int Width = 0;             // 0: not known yet

void EnterModeShown() {
  ModeEntered = true;
  if (KeysShown == Keys::Read) {
    EnterRawMode();
  } else {
    SettleCursorReports();
    EnterQuietMode();
  }
  if (CursorShown == Cursor::Hidden) {
    HideCursor();
  } else {
    ShowCursor();
  }
}

void Send(std::string_view bytes) {
  // Everything is in the files now: the write itself is a safe point.
  const SignalTiming timing = DeferEndingSignals(SignalTiming::AtOnce);
  WriteToOutput(bytes);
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
  const auto sent = static_cast<std::size_t>(GatheredSent);
  GatheredSent = 0;
  const std::size_t length = PendingLength;
  PendingLength = 0;
  WriteToOutput({Pending + sent, end - sent});
  DeferEndingSignals(timing);
  std::memmove(Pending, Pending + end, length - end);
  PendingLength = length - end;
}

}  // namespace

// The mode is entered only where it changes: the progress of each of many small inputs costs
// no call on the terminal.
void Show(View* view, Keys keys, Cursor cursor) {
  Shown = view;
  if (ModeEntered && keys == KeysShown && cursor == CursorShown) return;
  KeysShown = keys;
  CursorShown = cursor;
  EnterModeShown();
}

void FollowTerminal() {
  const ConsoleSignals signals = TakeConsoleSignals();
  if (signals.Resized || Width == 0) Width = TerminalWidth();
  if (signals.Continued) {
    EnterModeShown();
    if (Shown != nullptr) Shown->FollowContinue(Width);
  }
  if (signals.Resized && Shown != nullptr) Shown->FollowResize(Width);
}

int ScreenWidth() {
  if (Width == 0) Width = TerminalWidth();
  return Width;
}

void Hold(std::string_view bytes) {
  if (Parked) ReturnCursor();
  HoldInPlace(bytes);
}

void HoldInPlace(std::string_view bytes) {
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

void ShowOnRow(std::string_view shown, int cells) {
  Hold(shown);
  RowCellsSoFar += cells;
  const std::size_t room = sizeof RowShownBytes - RowShownLength;
  RowShownLength += shown.copy(RowShownBytes + RowShownLength, shown.size() < room ? shown.size() : room);
}

void StartRow() {
  RowCellsSoFar = 0;
  RowShownLength = 0;
}

void EndRow() {
  EndedRowLength = RowShown().copy(EndedRowBytes, sizeof EndedRowBytes);
  EndedRowCells = RowCellsSoFar;
  StartRow();
}

void ParkCursor(std::string_view back) {
  BackLength = back.copy(Back, sizeof Back);
  Parked = 1;
}

bool CursorParked() { return Parked != 0; }

void ReturnCursor() {
  if (!Parked) return;
  Parked = 0;
  HoldInPlace({Back, BackLength});
}

void GiveBackScreen() {
  const sig_atomic_t gathered = GatheredLength;
  if (gathered > GatheredSent) {
    WriteToOutput({Pending + GatheredSent, static_cast<std::size_t>(gathered - GatheredSent)});
    GatheredSent = gathered;
  }
  if (Parked) {
    Parked = 0;
    WriteToOutput({Back, BackLength});
  }
  RestoreTerminal();
}

std::string_view RowShown() { return {RowShownBytes, RowShownLength}; }
std::string_view LastRowShown() { return {EndedRowBytes, EndedRowLength}; }
int RowCells() { return RowCellsSoFar; }
int LastRowCells() { return EndedRowCells; }

void EndHeldRow() {
  if (OutputIsTerminal()) {
    SendHeld();
    return;
  }
  SettleBehindGathered();
  GatheredLength = static_cast<sig_atomic_t>(PendingLength);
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

}  // namespace platform
