// The terminal behind terminal mode (standard input and output): its raw mode, its width,
// waiting for keys, and the signals that must give the terminal back before they act.
// Shared by the console and the message boxes.
#pragma once

#include <string_view>

#include "platform/key_decoder.h"

namespace platform {

// Terminal mode: standard input and output are terminals and TERM is not "dumb". Decided
// once, at the first question.
bool TerminalMode();

// Standard output is a terminal (also in line mode, when only the answers come from a pipe):
// outside text is then shown safely, as in terminal mode.
bool OutputIsTerminal();

// Remembers the terminal's mode and installs the signal handling of the console: a hang-up
// is recorded (it closes the console at a prompt and is otherwise not taken), SIGPIPE is
// ignored, and interrupt, quit, terminate and suspend give the terminal back first.
void SetUpTerminal();

// Raw mode for a wait: no echo, keys one by one, signal keys and output processing kept.
// Applied at once, so keys typed ahead are kept.
void EnterRawMode();
// Gives the terminal its remembered mode back. Safe to repeat, and from a signal handler.
void RestoreTerminal();

int TerminalWidth();

// Writes straight to standard output, the console's screen; a failed write is ignored.
void WriteToOutput(std::string_view bytes);

// True once the terminal has hung up (SIGHUP).
bool HangUpSeen();

enum class KeyWait { Key, Closed };
// Blocks until the decoder yields a key, or the console closes (end of input, a hang-up).
KeyWait WaitForKey(KeyDecoder& decoder, Key& key);

// Drops keys typed so far, also those already read but not yet decoded.
void DiscardTypedAhead();

}  // namespace platform
