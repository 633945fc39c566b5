// The terminal behind the console (standard input and output): which mode the console runs
// in, raw mode for a wait, the cursor's visibility, the width, and writes to the screen.
#pragma once

#include <string_view>

namespace platform {

// Terminal mode: standard input and output are terminals and TERM is not "dumb". Decided
// once, at the first question.
bool TerminalMode();

// Standard output is a terminal (also in line mode): outside text is then shown safely.
bool OutputIsTerminal();
// Standard input is a terminal (also in line mode, with TERM=dumb or output redirected): the
// terminal itself then shows what is typed.
bool InputIsTerminal();
// Standard input is a terminal whose echo of a typed LF, as its mode stands now, ends a row.
bool InputEchoesLineFeed();
// Standard output is a regular file: the rows kept there never show what the terminal echoed.
bool OutputIsFile();
// Standard error is a terminal: the reports of line mode then show outside text safely.
bool ErrorIsTerminal();

// Remembers the terminal's mode, to give it back after every wait and on every way out.
void SaveTerminalMode();

// Raw mode for a wait: no echo, keys one by one, signal keys and output processing kept.
// Applied at once, so keys typed ahead are kept.
void EnterRawMode();
// The terminal's own mode without its echo, while the program works: keys typed meanwhile
// show nowhere on the program's rows and wait, as typed, for whoever reads next (the shell,
// once the program ends). Applied at once.
void EnterQuietMode();
// Hides the cursor until it is shown again or the terminal is given back.
void HideCursor();
void ShowCursor();
// Gives the terminal its remembered mode back and shows the cursor, also where the process's
// group is no longer the terminal's foreground (a shell took the terminal back as a wrapper
// stopped first): the give-back is never itself stopped. Safe to repeat, and from a signal
// handler.
void RestoreTerminal();
// Waits, touching the terminal neither by its mode nor by a write, until the process's group
// is the terminal's foreground: continued in the background (bg), the program goes on only once
// it is in the foreground again (fg). Called by the main thread; an ending signal acts meanwhile.
void AwaitTheForeground();

int TerminalWidth();
// The terminal's rows; 0 where it does not tell.
int TerminalHeight();

// Writes straight to standard output, the console's screen; a failed write is ignored.
void WriteToOutput(std::string_view bytes);

}  // namespace platform
