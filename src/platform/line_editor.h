// The line editor of terminal mode: collects one typed answer of at most 255 bytes, shows
// each character safely at the cursor, and erases with Backspace, also back across rows
// that the answer wrapped onto. It keeps its own model of where the terminal's cursor is,
// so erasing never depends on how a terminal treats a backspace at the left edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/key_decoder.h"
#include "platform/safe_display.h"
#include "platform/short_text.h"

namespace platform {

// A cell position relative to the start of the row that the prompt began. PendingWrap: the
// last column has just been written and the cursor waits there for the next character.
struct ScreenPosition {
  int Row = 0;
  int Column = 0;
  bool PendingWrap = false;
};

class LineEditor {
 public:
  // cellsBefore: the cells already on the row (the prompt); width: the terminal's columns.
  // show receives every byte meant for the terminal.
  LineEditor(ShortText& answer, int cellsBefore, int width, void (*show)(std::string_view));

  enum class Outcome {
    Editing,
    Done,    // Enter: the answer is complete
    Closed,  // Ctrl-D on an empty answer
  };
  Outcome Apply(const Key& key);

 private:
  struct ShownUnit {
    std::uint8_t Bytes;
    ScreenPosition Start;
  };
  void Add(unsigned char byte);
  void ShowNewUnits(TextEnd end);
  void EraseLastUnit();
  void Put(int cells);
  ScreenPosition Landing(ScreenPosition position, int cells) const;

  ShortText& answer_;
  int width_;
  void (*show_)(std::string_view);
  ScreenPosition cursor_;
  std::size_t shownBytes_ = 0;
  ShownUnit units_[ShortText::Capacity];
  std::size_t unitCount_ = 0;
};

}  // namespace platform
