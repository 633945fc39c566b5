// The console that the merge run talks through, in one of two modes decided at start-up:
// terminal mode (standard input and output are terminals) with a raw-mode line editor and
// safe display of outside text, and line mode (pipes, files) with plain lines, where each
// answer is echoed so that the transcript has the same rows. Console output is held no longer
// than the end of a row, but for whole rows gathered for a standard output that is not a
// terminal, and a console write that fails is ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/short_text.h"

namespace platform {

// Sets the console up; closed is called when the console is closed at a prompt (end of
// input, a hang-up, Ctrl-D on an empty answer) and must not return.
void SetUpConsole(void (*closed)());

// Blanks the screen and homes the cursor (terminal mode); nothing in line mode.
void CLEARSCREEN();
// Shows text at the cursor; on a terminal, bytes it would act on are shown visibly.
void WRITESTR(std::string_view text);
// Ends the row.
void WRITELF();
// Reads one answer of at most 255 bytes; the line end is not part of it.
void READLF(ShortText& answer);

// Sends what the console still holds to the screen, after SettleBeforeRow (in terminal mode,
// after a paint for a resize or a continue that waits): a failure that it raises drops what is
// held past the gathered rows. While the write waits (a pipe nobody
// reads, a stopped terminal), a terminating signal ends the process at once.
void FlushConsole();
// One terminal bell (terminal mode only).
void SoundBell();

}  // namespace platform
