#include "platform/line_editor.h"

#include <charconv>

namespace platform {
namespace {

constexpr unsigned char EndOfTransmission = 0x04;  // Ctrl-D

// The escape sequences that the editor sends (ECMA-48).
constexpr std::string_view ControlSequence = "\x1b[";  // + count + 'A' (cursor up) or 'C' (forward)
constexpr std::string_view ReturnToColumnZero = "\r";
constexpr std::string_view EraseToEndOfScreen = "\x1b[J";

void ShowMove(void (*show)(std::string_view), int count, char final) {
  char sequence[16];
  std::size_t length = ControlSequence.copy(sequence, ControlSequence.size());
  length = static_cast<std::size_t>(std::to_chars(sequence + length, sequence + sizeof sequence - 1, count).ptr - sequence);
  sequence[length++] = final;
  show({sequence, length});
}

ScreenPosition AfterCells(int cells, int width) {
  if (cells == 0) return {};
  const int last = cells - 1;
  const int column = last % width;
  if (column == width - 1) return {last / width, column, true};
  return {last / width, column + 1, false};
}

}  // namespace

LineEditor::LineEditor(ShortText& answer, int cellsBefore, int width, void (*show)(std::string_view))
    : answer_(answer), width_(width), show_(show), cursor_(AfterCells(cellsBefore, width)) {
  answer_.Clear();
}

LineEditor::Outcome LineEditor::Apply(const Key& key) {
  switch (key.Kind) {
    case KeyKind::Character:
      if (key.Byte == EndOfTransmission && answer_.Empty()) return Outcome::Closed;
      Add(key.Byte);
      return Outcome::Editing;
    case KeyKind::Backspace:
      if (answer_.Size() > shownBytes_) {
        answer_.SetSize(shownBytes_);  // an unfinished UTF-8 sequence, not shown yet, goes whole
      } else if (unitCount_ > 0) {
        EraseLastUnit();
      }
      return Outcome::Editing;
    case KeyKind::Enter:
      ShowNewUnits(TextEnd::Final);
      return Outcome::Done;
    case KeyKind::None:
    case KeyKind::Escape:
      return Outcome::Editing;
  }
  return Outcome::Editing;
}

void LineEditor::Add(unsigned char byte) {
  if (answer_.Size() == ShortText::Capacity) return;
  answer_.Room()[answer_.Size()] = static_cast<char>(byte);
  answer_.SetSize(answer_.Size() + 1);
  ShowNewUnits(TextEnd::MayGrow);
}

void LineEditor::ShowNewUnits(TextEnd end) {
  while (shownBytes_ < answer_.Size()) {
    const DisplayUnit unit = NextDisplayUnit(answer_.View().substr(shownBytes_), end);
    if (unit.Bytes == 0) return;
    const int atom = unit.Wide ? 2 : 1;
    units_[unitCount_++] = {static_cast<std::uint8_t>(unit.Bytes), Landing(cursor_, atom)};
    for (int placed = 0; placed < unit.Cells; placed += atom) Put(atom);
    show_({unit.Shown, unit.ShownLength});
    shownBytes_ += unit.Bytes;
  }
}

// Moves to where the unit began and clears everything from there on.
void LineEditor::EraseLastUnit() {
  const ShownUnit unit = units_[--unitCount_];
  shownBytes_ -= unit.Bytes;
  answer_.SetSize(shownBytes_);
  const int rowsUp = cursor_.Row - unit.Start.Row;
  if (rowsUp > 0) ShowMove(show_, rowsUp, 'A');
  show_(ReturnToColumnZero);
  if (unit.Start.Column > 0) ShowMove(show_, unit.Start.Column, 'C');
  show_(EraseToEndOfScreen);
  cursor_ = unit.Start;
}

// Where a character of these cells lands: on the next row after a pending wrap, and a wide
// character that no longer fits in the row moves to the next one whole.
ScreenPosition LineEditor::Landing(ScreenPosition position, int cells) const {
  if (position.PendingWrap || position.Column + cells > width_) return {position.Row + 1, 0, false};
  return position;
}

void LineEditor::Put(int cells) {
  cursor_ = Landing(cursor_, cells);
  if (cursor_.Column + cells >= width_) {
    cursor_.Column = width_ - 1;
    cursor_.PendingWrap = true;
  } else {
    cursor_.Column += cells;
  }
}

}  // namespace platform
