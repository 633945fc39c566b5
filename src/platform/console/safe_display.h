// Safe display: how outside text (file names, typed answers) is shown on a terminal so that
// no byte of it acts as a control. C0 controls and DEL are shown in caret notation (^[, ^?),
// valid printable UTF-8 as it is, with the characters that take no cell of their own
// (combining marks, variation selectors, joiners) joined to the character before them, and C1
// controls, bidirectional controls, a zero-width character with nothing to join, and invalid
// UTF-8 as \xNN per byte. Only the display changes; the text keeps its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Room for what one unit shows: a character and the zero-width ones joined to it.
inline constexpr std::size_t LongestShownUnit = 64;

// One character of text as the terminal shows it, with the zero-width characters joined to it.
struct DisplayUnit {
  std::size_t Bytes;          // bytes of the text it stands for; 0: an unfinished UTF-8 sequence
  char Shown[LongestShownUnit];  // what is written to the terminal
  std::uint8_t ShownLength;
  std::uint8_t Cells;         // cells it takes on the screen
  bool Wide;                  // one character of two cells, which wraps as a whole
};

enum class TextEnd {
  Final,     // nothing follows: a cut UTF-8 sequence is shown as invalid bytes
  MayGrow,   // more bytes may follow: a cut UTF-8 sequence at the end is not shown yet
};

// The bytes of the UTF-8 sequence that a lead byte starts; 0 for a byte that starts none.
int Utf8SequenceLength(unsigned char lead);
bool IsUtf8Continuation(unsigned char byte);

// The unit at the start of text (which is not empty).
DisplayUnit NextDisplayUnit(std::string_view text, TextEnd end);

// Calls each with every unit of a text that nothing follows, in turn.
template <class Each>
void ForEachDisplayUnit(std::string_view text, Each each) {
  while (!text.empty()) {
    const DisplayUnit unit = NextDisplayUnit(text, TextEnd::Final);
    each(unit);
    text.remove_prefix(unit.Bytes);
  }
}

}  // namespace platform
