// Fuzzes the key decoder, the line editor and the safe display: whatever bytes arrive, no byte
// of the answer reaches the screen as a control, and the answer never exceeds 255 bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/safe_display.h"

namespace {

std::string Screen;
void Collect(std::string_view bytes) { Screen.append(bytes); }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// The editor's own sequences: cursor up, cursor forward, erase to the end of the screen or of
// the row, CR, the bell.
std::string WithoutEditorSequences(const std::string& screen) {
  static const std::regex own("\x1b\\[[0-9]+A|\x1b\\[[0-9]+C|\x1b\\[J|\x1b\\[K|\r|\a");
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
  // The first byte chooses the layout; the rest are the keys as they arrive, where 0xFF is
  // a pause and 0xFE a resize to a width that the byte's position chooses, of a terminal that
  // cuts its rows or, at odd positions, of one that reflows them.
  const int width = 1 + data[0] % 100;
  const std::string prompt(data[0] % 61, 'p');
  Screen.clear();
  ShortText answer;
  platform::LineEditor editor(answer, prompt, static_cast<int>(prompt.size()), width, Collect);
  platform::KeyDecoder decoder;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFE) {
      const int newWidth = 1 + static_cast<int>(i % 100);
      if (i % 2 == 0) {
        editor.Redraw(newWidth, editor.Cursor().Row);
      } else {
        editor.Rewrapped(newWidth);
      }
      continue;
    }
    const platform::Key key = data[i] == 0xFF ? decoder.Pause() : decoder.Feed(data[i]);
    if (editor.Apply(key) != platform::LineEditor::Outcome::Editing) break;
  }
  editor.Apply({platform::KeyKind::Enter, '\r'});
  const std::string shown = WithoutEditorSequences(Screen);
  if (HasControl(shown) || HasBidirectionalControl(shown)) Fail("a control byte reached the screen");
  if (answer.Size() > ShortText::Capacity) Fail("the answer grew past 255 bytes");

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
