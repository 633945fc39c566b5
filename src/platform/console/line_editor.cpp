#include "platform/console/line_editor.h"

#include <algorithm>
#include <cstring>

#include "platform/console/control_bytes.h"

namespace platform {

LineEditor::LineEditor(ShortText& answer, EditedRow row) : answer_(answer), row_(row) { answer_.Clear(); }

LineEditor::Outcome LineEditor::Apply(const Key& key) {
  switch (key.Kind) {
    case KeyKind::Character:
      if (key.Byte == controls::EndOfTransmission && answer_.Empty()) return Outcome::Closed;
      Add(key.Byte);
      return Outcome::Editing;
    case KeyKind::Backspace:
      refusedContinuations_ = 0;
      // The last unit shown goes, or an unfinished UTF-8 sequence, not shown yet, goes whole.
      answer_.SetSize(answer_.Size() > shownBytes_ ? shownBytes_ : lastUnitStart_);
      Refresh(TextEnd::MayGrow);
      return Outcome::Editing;
    case KeyKind::Enter:
      Refresh(TextEnd::Final);
      return Outcome::Done;
    case KeyKind::None:
    case KeyKind::Escape:
      return Outcome::Editing;
  }
  return Outcome::Editing;
}

// A character that would not fit whole into the answer is neither added nor shown: its lead
// byte rings the bell, and its continuation bytes are dropped as they come.
bool LineEditor::Refused(unsigned char byte) {
  if (refusedContinuations_ > 0 && IsUtf8Continuation(byte)) {
    --refusedContinuations_;
    return true;
  }
  refusedContinuations_ = 0;
  const bool continuesSequence = answer_.Size() > shownBytes_ && IsUtf8Continuation(byte);
  const int length = continuesSequence ? 1 : std::max(1, Utf8SequenceLength(byte));
  if (answer_.Size() + static_cast<std::size_t>(length) <= ShortText::Capacity) return false;
  refusedContinuations_ = length - 1;
  row_.Bell();
  return true;
}

void LineEditor::Add(unsigned char byte) {
  if (Refused(byte)) return;
  answer_.Room()[answer_.Size()] = static_cast<char>(byte);
  answer_.SetSize(answer_.Size() + 1);
  Refresh(TextEnd::MayGrow);
}

// The row shows the answer's display as it is now: a zero-width character joins the unit
// before it, and a byte may complete a character whose lead byte was shown as a byte of its
// own. What the row shows already stays where it shows the same units; the rest is taken and
// the units behind it shown, one by one.
void LineEditor::Refresh(TextEnd end) {
  const std::string_view answer = answer_.View();
  char now[sizeof shown_];
  std::size_t unitEnds[ShortText::Capacity];
  std::size_t units = 0;
  std::size_t length = 0;
  std::size_t same = 0;  // the bytes shown that stay, up to the end of a unit that shows the same
  std::size_t at = 0;
  lastUnitStart_ = 0;
  while (at < answer.size()) {
    const DisplayUnit unit = NextDisplayUnit(answer.substr(at), end);
    if (unit.Bytes == 0) break;
    std::memcpy(now + length, unit.Shown, unit.ShownLength);
    length += unit.ShownLength;
    unitEnds[units++] = length;
    if (same == length - unit.ShownLength && length <= shownLength_ && std::memcmp(now, shown_, length) == 0) {
      same = length;
    }
    lastUnitStart_ = at;
    at += unit.Bytes;
  }
  shownBytes_ = at;
  if (same < shownLength_) row_.Take(shownLength_ - same);
  for (std::size_t unit = 0, start = 0; unit < units; start = unitEnds[unit++]) {
    if (start >= same) row_.Show({now + start, unitEnds[unit] - start});
  }
  std::memcpy(shown_, now, length);
  shownLength_ = length;
}

}  // namespace platform
