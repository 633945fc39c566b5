#include "platform/console/screen.h"

#include <csignal>

#include "platform/before_seen.h"
#include "platform/console/input.h"
#include "platform/console/terminal.h"
#include "platform/signals.h"

namespace platform {
namespace {

// What goes to the screen, sent at the end of each row or key: one write each.
char Pending[8192];
std::size_t PendingLength = 0;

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
    if (InRawMode()) SettleCursorReports();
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

void ForgetParkedCursor() { Parked = 0; }

void GiveBackScreen() {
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

void SendHeld() {
  const std::size_t length = PendingLength;
  PendingLength = 0;
  if (length == 0) return;
  SettleBeforeRow();
  Send({Pending, length});
}

void SendDrawing() {
  const std::size_t length = PendingLength;
  PendingLength = 0;
  Send({Pending, length});
}

}  // namespace platform
