// The line editor of terminal mode: collects one typed answer of at most 255 bytes, shows each
// character safely behind what the row shows, and erases with Backspace. Its model is the
// answer and what of it is shown; it tells the screen what to add to the row and what to take
// from it, and knows nothing of the terminal, its width or its signals.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/console/key_decoder.h"
#include "platform/console/safe_display.h"
#include "shared/short_text.h"

namespace platform {

// Where the editor's changes go: one unit of safe text shown next behind the row's end; the
// row's last bytes shown, taken (a Backspace, or a character that a later byte completes, shown
// next); the bell for a character refused.
struct EditedRow {
  void (*Show)(std::string_view unit);
  void (*Take)(std::size_t shownBytes);
  void (*Bell)();
};

class LineEditor {
 public:
  LineEditor(ShortText& answer, EditedRow row);

  enum class Outcome {
    Editing,
    Done,    // Enter: the answer is complete
    Closed,  // Ctrl-D on an empty answer
  };
  Outcome Apply(const Key& key);

 private:
  void Add(unsigned char byte);
  bool Refused(unsigned char byte);
  void Refresh(TextEnd end);

  ShortText& answer_;
  EditedRow row_;
  // What the row shows of the answer: its safe display, each byte at most four bytes shown.
  char shown_[ShortText::Capacity * 4];
  std::size_t shownLength_ = 0;
  std::size_t shownBytes_ = 0;      // the answer's bytes shown; the rest is an unfinished UTF-8 sequence
  std::size_t lastUnitStart_ = 0;   // where the last shown unit begins
  int refusedContinuations_ = 0;    // bytes still to drop of a character that did not fit
};

}  // namespace platform
