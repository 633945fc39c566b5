// Message boxes for the failure reports. In terminal mode: a modal box below the transcript,
// centred, with its caption as the title, a "?" icon, the text and a highlighted OK button;
// it waits for Enter, Space or Esc and stays on the screen. In line mode: the text as lines
// on standard error. CR LF in a text is a line break. Nothing here uses the heap, so a box
// can be shown after a processor fault.
#pragma once

#include <span>
#include <string_view>

#include "platform/console/paint.h"

namespace platform {

// Returns when the box is dismissed (or at once in line mode).
void ShowMessageBox(std::string_view caption, std::string_view text);

// The rows of the box for caption and text on a screen of width x height cells, as a box shown
// there gives them to the paint; they hold until the next call. For checks of the box's layout.
std::span<const ModelRow> MessageBoxRows(std::string_view caption, std::string_view text, int width, int height);

// Chooses box-drawing characters (a UTF-8 locale) or ASCII for the frames; at start-up.
void ChooseBoxCharacters();

}  // namespace platform
