// Standard input, where the console's answers and keys come from: the one reader of
// descriptor 0 and its buffer, for both console modes. A wait blocks in poll (no CPU), also
// when the descriptor was inherited non-blocking.
#pragma once

#include "platform/console/key_decoder.h"

namespace platform {

enum class InputEvent {
  Byte,    // the next byte is in byte
  Closed,  // the end of input, a read error or a hang-up
  Quiet,   // nothing arrived within the time given
};

// The next byte of standard input. quietMilliseconds limits the wait for one (-1: no limit). A
// resize or a continue that comes first has the screen follow the terminal (FollowTerminal).
InputEvent NextInputByte(unsigned char& byte, int quietMilliseconds = -1);

enum class KeyEvent {
  Key,     // the next key is in key
  Closed,  // the end of input, a read error or a hang-up
};

// The next key that the decoder makes of standard input. An Esc that nothing follows within
// a short while is a key of its own.
KeyEvent NextKey(KeyDecoder& decoder, Key& key);

// Bytes of standard input wait to be taken, already read or ready to read: typed ahead.
bool InputWaiting();

// Drops keys typed so far, also those already read but not yet taken.
void DiscardTypedAhead();

}  // namespace platform
