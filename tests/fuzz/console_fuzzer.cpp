// Fuzzes the key decoder, the line editor, the safe display and the paint: whatever bytes
// arrive, no byte of the answer reaches the screen as a control (nor a byte that counts a held
// unit), the row shows the answer, and the answer never exceeds 255 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/paint.h"
#include "platform/console/safe_display.h"

namespace {

// The row as the editor shows it, and as the screen holds it: each unit of several cells behind
// the byte that counts it.
std::string Row;
std::string HeldRow;
std::string Painted;
void AddToRow(std::string_view unit) {
  Row.append(unit);
  char room[platform::LongestHeldUnit];
  HeldRow.append(platform::HeldUnit(unit, room));
}
void TakeFromRow(std::size_t bytes) {
  Row.resize(Row.size() - std::min(bytes, Row.size()));
  HeldRow.resize(platform::HeldBytesShowing(HeldRow, Row.size()));
}
void Ring() {}
void CollectPaint(std::string_view bytes) { Painted.append(bytes); }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The paint's own sequences: cursor placements and erases to the row's end.
std::string WithoutPaintSequences(const std::string& screen) {
  static const std::regex own("\x1b\\[[0-9]+;[0-9]+H|\x1b\\[K");
  return std::regex_replace(screen, own, "");
}

bool HasControl(const std::string& shown) {
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) return true;  // C1
  }
  return false;
}

bool HasBidirectionalControl(const std::string& shown) {
  for (const char* control : {"\xd8\x9c", "\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xaa", "\xe2\x80\xab",
                              "\xe2\x80\xac", "\xe2\x80\xad", "\xe2\x80\xae", "\xe2\x81\xa6", "\xe2\x81\xa7",
                              "\xe2\x81\xa8", "\xe2\x81\xa9"}) {
    if (shown.find(control) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the prompt; the rest are the keys as they arrive, where 0xFF is a
  // pause and 0xFE a paint of the row at a width that the byte's position chooses.
  const std::string prompt(data[0] % 61, 'p');
  Row = prompt;
  HeldRow = prompt;
  ShortText answer;
  platform::LineEditor editor(answer, {AddToRow, TakeFromRow, Ring});
  platform::KeyDecoder decoder;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE) {
      Painted.clear();
      const platform::ModelRow rows[] = {{HeldRow}};
      platform::PaintScreen(rows, platform::CursorAt::TextEnd, 1 + static_cast<int>(i % 100), 1 + data[0] % 7,
                            CollectPaint);
      const std::string shown = WithoutPaintSequences(Painted);
      if (HasControl(shown) || HasBidirectionalControl(shown)) Fail("a control byte reached the screen");
      continue;
    }
    const platform::Key key = data[i] == 0xFF ? decoder.Pause() : decoder.Feed(data[i]);
    if (editor.Apply(key) != platform::LineEditor::Outcome::Editing) break;
  }
  editor.Apply({platform::KeyKind::Enter, '\r'});
  if (HasControl(Row) || HasBidirectionalControl(Row)) Fail("a control byte reached the row");
  if (answer.Size() > ShortText::Capacity) Fail("the answer grew past 255 bytes");
  std::string answerShown = prompt;
  platform::ForEachDisplayUnit(answer.View(), [&](const platform::DisplayUnit& unit) {
    answerShown.append(unit.Shown, unit.ShownLength);
  });
  if (answerShown != Row) Fail("the row does not show the answer");
  if (platform::ShownBytesOf(HeldRow) != Row.size()) Fail("the row held does not show the row");

  std::string text(reinterpret_cast<const char*>(data), size);
  std::string displayed;
  for (std::string_view rest = text; !rest.empty();) {
    const platform::DisplayUnit unit = platform::NextDisplayUnit(rest, platform::TextEnd::Final);
    if (unit.Bytes == 0 || unit.Bytes > rest.size()) Fail("a display unit stood for no bytes");
    displayed.append(unit.Shown, unit.ShownLength);
    rest.remove_prefix(unit.Bytes);
  }
  if (HasControl(displayed) || HasBidirectionalControl(displayed)) Fail("safe display let a control through");
  return 0;
}
