// Standard input, where the console's answers and keys come from: the one reader of
// descriptor 0 and its buffer, for both console modes. A wait blocks in poll (no CPU), also
// when the descriptor was inherited non-blocking.
#pragma once

#include "platform/console/key_decoder.h"
#include "platform/console/resize.h"

namespace platform {

enum class InputEvent {
  Byte,    // the next byte is in byte
  Closed,  // the end of input, a read error or a hang-up
  Quiet,   // nothing arrived within the time given
  Signal,  // a resize or a continue arrived (TakeConsoleSignals tells which)
};

// The next byte of standard input. quietMilliseconds limits the wait for one (-1: no limit).
InputEvent NextInputByte(unsigned char& byte, int quietMilliseconds = -1);

enum class KeyEvent {
  Key,     // the next key is in key
  Closed,  // the end of input, a read error or a hang-up
  Signal,  // a resize or a continue arrived (TakeConsoleSignals tells which)
};

// The next key that the decoder makes of standard input. An Esc that nothing follows within
// a short while is a key of its own.
KeyEvent NextKey(KeyDecoder& decoder, Key& key);

// Bytes of standard input wait to be taken, already read or ready to read: typed ahead.
bool InputWaiting();

// Drops keys typed so far, also those already read but not yet taken.
void DiscardTypedAhead();

// Where the terminal's cursor is on its screen, 0-based, as the terminal reports it when asked
// (a cursor position report); in raw mode, once the caller has sent what the screen holds.
// Keys typed meanwhile are kept for the next key. False when no report came within a short
// while: a terminal that answers nothing does not hold the wait up. A report that comes later
// is still owed: it is taken out of the input whenever it arrives, never seen as keys.
bool AskCursorPosition(CursorPlace& place);

// Waits a while for the reports still owed and takes them, so that none is left for the shell
// or for a mode that would show it: in raw mode, before the terminal leaves it; out of raw
// mode it does nothing.
void SettleCursorReports();

}  // namespace platform
