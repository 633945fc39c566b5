#include "platform/console/line_editor.h"

#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/resize.h"

namespace platform {
namespace {

// The bytes of the UTF-8 character that a byte starts: 1 for every byte that starts none.
int CharacterLength(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

LineEditor::LineEditor(ShortText& answer, std::string_view prompt, int promptCells, int width,
                       void (*show)(std::string_view))
    : answer_(answer),
      prompt_(prompt),
      promptCells_(promptCells),
      width_(width),
      show_(show),
      cursor_(BehindCells(promptCells, width)) {
  answer_.Clear();
}

LineEditor::Outcome LineEditor::Apply(const Key& key) {
  switch (key.Kind) {
    case KeyKind::Character:
      if (key.Byte == controls::EndOfTransmission && answer_.Empty()) return Outcome::Closed;
      Add(key.Byte);
      return Outcome::Editing;
    case KeyKind::Backspace:
      refusedContinuations_ = 0;
      if (answer_.Size() > shownBytes_) {
        answer_.SetSize(shownBytes_);  // an unfinished UTF-8 sequence, not shown yet, goes whole
      } else if (shownBytes_ > 0) {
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

void LineEditor::Rewrapped(int width) {
  width_ = width;
  cursor_ = CursorAtWidth(width);
}

void LineEditor::RewrappedWithCursorBelow(int width) {
  Rewrapped(width);
  const CursorPlace behind = cursor_;
  cursor_ = {behind.Row + 1, 0, false};
  WaitBehindFullRow(behind);
  cursor_ = behind;
}

void LineEditor::Redraw(int width, int rowsUp) {
  width_ = width;
  char movement[escapes::LongestMovement];
  if (rowsUp > 0) show_(escapes::CursorMovement(movement, rowsUp, escapes::CursorUpFinal));
  DrawFromRowStart();
}

void LineEditor::RedrawAfterContinue() { DrawFromRowStart(); }

CursorPlace LineEditor::CursorAtWidth(int width) const { return PlaceAfter(shownBytes_, width); }

// Where the cursor stands behind the prompt and the answer's first bytes, as they wrap at width.
CursorPlace LineEditor::PlaceAfter(std::size_t answerBytes, int width) const {
  CursorPlace position = BehindCells(promptCells_, width);
  ForEachDisplayUnit(answer_.View().substr(0, answerBytes),
                     [&](const DisplayUnit& unit) { position = Placed(position, unit, width); });
  return position;
}

// A character that would not fit whole into the answer is neither added nor shown: its lead
// byte rings the bell, and its continuation bytes are dropped as they come.
bool LineEditor::Refused(unsigned char byte) {
  if (refusedContinuations_ > 0 && IsContinuation(byte)) {
    --refusedContinuations_;
    return true;
  }
  refusedContinuations_ = 0;
  const bool continuesSequence = answer_.Size() > shownBytes_ && IsContinuation(byte);
  const int length = continuesSequence ? 1 : CharacterLength(byte);
  if (answer_.Size() + static_cast<std::size_t>(length) <= ShortText::Capacity) return false;
  refusedContinuations_ = length - 1;
  show_(escapes::Bell);
  return true;
}

void LineEditor::Add(unsigned char byte) {
  if (Refused(byte)) return;
  answer_.Room()[answer_.Size()] = static_cast<char>(byte);
  answer_.SetSize(answer_.Size() + 1);
  ShowNewUnits(TextEnd::MayGrow);
}

void LineEditor::ShowNewUnits(TextEnd end) {
  const std::string_view answer = answer_.View();
  // A zero-width character joins the unit before it: that unit now covers more bytes.
  if (lastUnitStart_ < shownBytes_) {
    const DisplayUnit last = NextDisplayUnit(answer.substr(lastUnitStart_), end);
    if (lastUnitStart_ + last.Bytes > shownBytes_) {
      show_(answer.substr(shownBytes_, lastUnitStart_ + last.Bytes - shownBytes_));
      shownBytes_ = lastUnitStart_ + last.Bytes;
    }
  }
  while (shownBytes_ < answer.size()) {
    const DisplayUnit unit = NextDisplayUnit(answer.substr(shownBytes_), end);
    if (unit.Bytes == 0) return;
    cursor_ = Placed(cursor_, unit, width_);
    show_({unit.Shown, unit.ShownLength});
    lastUnitStart_ = shownBytes_;
    shownBytes_ += unit.Bytes;
  }
}

// The last unit goes from the answer, and from the screen: everything behind what is left is
// erased, and the cursor waits there for the next character.
void LineEditor::EraseLastUnit() {
  shownBytes_ = lastUnitStart_;
  answer_.SetSize(shownBytes_);
  lastUnitStart_ = 0;
  std::size_t at = 0;
  ForEachDisplayUnit(answer_.View(), [&](const DisplayUnit& unit) {
    lastUnitStart_ = at;
    at += unit.Bytes;
  });
  const CursorPlace behind = PlaceAfter(shownBytes_, width_);
  if (behind.PendingWrap) {
    WaitBehindFullRow(behind);
  } else {
    EraseFrom(behind);
  }
  cursor_ = behind;
}

// What is left fills its row: its last cell is written again, so that the cursor waits at the
// row's last column as it does behind any text that fills its row. A terminal that reflows its
// rows then keeps the cursor behind the text; one left at the next row's start would stay on
// a row of its own, and a line end from there would leave that row empty.
void LineEditor::WaitBehindFullRow(CursorPlace behind) {
  const DisplayUnit last = LastShownUnit();
  const bool whole = last.Wide || last.Cells == 1;  // else a unit shown as several characters
  EraseFrom({behind.Row, last.Wide && width_ > 1 ? width_ - 2 : width_ - 1, false});
  show_(whole ? std::string_view(last.Shown, last.ShownLength) : std::string_view(last.Shown + last.ShownLength - 1, 1));
}

// Erases the screen from place on, where the cursor then waits; place is on the cursor's row
// or above it.
void LineEditor::EraseFrom(CursorPlace place) {
  char movement[escapes::LongestMovement];
  if (cursor_.Row > place.Row) show_(escapes::CursorMovement(movement, cursor_.Row - place.Row, escapes::CursorUpFinal));
  if (place.Column == 0) {
    show_(escapes::EraseFromRowStart);
    return;
  }
  show_(escapes::ReturnToColumnZero);
  show_(escapes::CursorMovement(movement, place.Column, escapes::CursorForwardFinal));
  show_(escapes::EraseToEndOfScreen);
}

// The last unit shown: the answer's, or the prompt's where the answer is empty.
DisplayUnit LineEditor::LastShownUnit() const {
  if (shownBytes_ > 0) {
    return NextDisplayUnit(answer_.View().substr(lastUnitStart_, shownBytes_ - lastUnitStart_), TextEnd::Final);
  }
  DisplayUnit last{};
  ForEachDisplayUnit(prompt_, [&](const DisplayUnit& unit) { last = unit; });
  return last;
}

// The prompt and the answer drawn from the start of the cursor's row.
void LineEditor::DrawFromRowStart() {
  show_(escapes::EraseFromRowStart);
  show_(prompt_);
  cursor_ = BehindCells(promptCells_, width_);
  ForEachDisplayUnit(answer_.View().substr(0, shownBytes_), [&](const DisplayUnit& unit) {
    cursor_ = Placed(cursor_, unit, width_);
    show_({unit.Shown, unit.ShownLength});
  });
}

// Where the cursor goes past a unit: a wide character moves to the next row whole when it no
// longer fits in the row; the cells of a unit shown as several characters wrap one by one.
CursorPlace LineEditor::Placed(CursorPlace position, const DisplayUnit& unit, int width) {
  const int atom = unit.Wide ? 2 : 1;
  for (int placed = 0; placed < unit.Cells; placed += atom) {
    position = Landing(position, atom, width);
    if (position.Column + atom >= width) {
      position.Column = width - 1;
      position.PendingWrap = true;
    } else {
      position.Column += atom;
    }
  }
  return position;
}

// Where a character of these cells lands: on the next row after a pending wrap, and a wide
// character that no longer fits in the row moves to the next one whole.
CursorPlace LineEditor::Landing(CursorPlace position, int cells, int width) {
  if (position.PendingWrap || position.Column + cells > width) return {position.Row + 1, 0, false};
  return position;
}

}  // namespace platform
