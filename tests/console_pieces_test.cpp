// The console's pieces over byte tables: the key decoder, the safe display and the line
// editor's screen output, fed exactly as a terminal would feed them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/line_editor.h"
#include "platform/safe_display.h"

namespace {

using platform::Key;
using platform::KeyDecoder;
using platform::KeyKind;

// The keys for the bytes, read in the given pieces; "|" in a piece list marks a pause, after
// which a lone Esc counts as a key.
std::string Decode(const std::vector<std::string>& reads) {
  KeyDecoder decoder;
  std::string keys;
  auto note = [&](const Key& key) {
    switch (key.Kind) {
      case KeyKind::None: break;
      case KeyKind::Character: keys += static_cast<char>(key.Byte); break;
      case KeyKind::Backspace: keys += "<BS>"; break;
      case KeyKind::Enter: keys += "<ENTER>"; break;
      case KeyKind::Escape: keys += "<ESC>"; break;
    }
  };
  for (const std::string& read : reads) {
    if (read == "|") {
      note(decoder.Pause());
      continue;
    }
    for (const char byte : read) note(decoder.Feed(static_cast<unsigned char>(byte)));
  }
  return keys;
}

TEST(KeyDecoder, KeepsCharactersAndSkipsEverySequenceWhole) {
  struct Case {
    const char* Name;
    std::vector<std::string> Reads;
    std::string Keys;
  };
  const Case cases[] = {
      {"plain", {"ab c"}, "ab c"},
      {"CR, LF and CR LF are one Enter each", {"a\rb\nc\r\nd"}, "a<ENTER>b<ENTER>c<ENTER>d"},
      {"CR then LF in the next read", {"a\r", "\nb"}, "a<ENTER>b"},
      {"two CRs are two Enters", {"\r\r"}, "<ENTER><ENTER>"},
      {"DEL and BS", {"a\x7f\b"}, "a<BS><BS>"},
      {"controls are characters", {"\t\x01\x04"}, "\t\x01\x04"},
      {"cursor keys", {"a\x1b[A\x1b[1;5Cb"}, "ab"},
      {"function keys (SS3)", {"\x1bOPx"}, "x"},
      {"Linux console F1", {"\x1b[[Ay"}, "y"},
      {"a CSI split across reads", {"\x1b", "[", "2", "~z"}, "z"},
      {"an OSC ended by BEL", {"\x1b]0;title\x07q"}, "q"},
      {"an OSC ended by ESC backslash", {"\x1b]52;c;abc\x1b\\q"}, "q"},
      {"Alt and a key", {"\x1bxq"}, "q"},
      {"a lone Esc after a pause", {"\x1b", "|", "a"}, "<ESC>a"},
      {"no pause, no lone Esc", {"|", "a"}, "a"},
      {"UTF-8 bytes pass through", {"\xc3\xa9"}, "\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.Reads), c.Keys) << c.Name;
}

std::string Shown(const std::string& text) {
  std::string shown;
  std::string_view rest = text;
  while (!rest.empty()) {
    const platform::DisplayUnit unit = platform::NextDisplayUnit(rest, platform::TextEnd::Final);
    shown.append(unit.Shown, unit.ShownLength);
    rest.remove_prefix(unit.Bytes);
  }
  return shown;
}

TEST(SafeDisplay, ShowsEveryByteThatATerminalWouldActOnVisibly) {
  struct Case {
    std::string Text;
    std::string Shown;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"\x1b[2Jx", "^[[2Jx"},
      {"bell\x07", "bell^G"},
      {"del\x7f", "del^?"},
      {std::string("nul\0", 4), "nul^@"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"c1 \xc2\x9b", "c1 \\xC2\\x9B"},
      {"bidi \xe2\x80\xae", "bidi \\xE2\\x80\\xAE"},
      {"alm \xd8\x9c", "alm \\xD8\\x9C"},
      {"bad \xff", "bad \\xFF"},
      {"cut \xc3", "cut \\xC3"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
      {"combining \xcc\x81", "combining \\xCC\\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.Text), c.Shown) << c.Text;
}

TEST(SafeDisplay, WaitsForTheRestOfASequenceThatMayStillGrow) {
  EXPECT_EQ(platform::NextDisplayUnit("\xe4\xb8", platform::TextEnd::MayGrow).Bytes, 0u);
  const platform::DisplayUnit wide = platform::NextDisplayUnit("\xe4\xb8\xad", platform::TextEnd::MayGrow);
  EXPECT_EQ(wide.Bytes, 3u);
  EXPECT_TRUE(wide.Wide);
  EXPECT_EQ(wide.Cells, 2);
}

// The editor's bytes for the terminal, collected.
std::string Screen;
void Collect(std::string_view bytes) { Screen.append(bytes); }

struct Edited {
  std::string Answer;
  std::string Screen;
  platform::LineEditor::Outcome Outcome;
};

Edited Edit(const std::string& keys, int cellsBefore, int width) {
  Screen.clear();
  ShortText answer;
  platform::LineEditor editor(answer, cellsBefore, width, Collect);
  KeyDecoder decoder;
  platform::LineEditor::Outcome outcome = platform::LineEditor::Outcome::Editing;
  for (const char byte : keys) {
    outcome = editor.Apply(decoder.Feed(static_cast<unsigned char>(byte)));
    if (outcome != platform::LineEditor::Outcome::Editing) break;
  }
  return {std::string(answer.View()), Screen, outcome};
}

TEST(LineEditor, EditsTheAnswerAndErasesWhatBackspaceRemoves) {
  struct Case {
    const char* Name;
    std::string Keys;
    int CellsBefore;
    int Width;
    std::string Answer;
    std::string Screen;
  };
  const Case cases[] = {
      {"typed", "ab\r", 0, 80, "ab", "ab"},
      {"backspace in the row", "ab\x7f\r", 3, 80, "a", "ab\r\x1b[4C\x1b[J"},
      {"backspace on an empty answer", "\x7f\x7f" "a\r", 0, 80, "a", "a"},
      {"a control shown in caret notation goes whole", "\x01\x7f\r", 0, 80, "", "^A\r\x1b[J"},
      {"UTF-8 goes whole", "\xc3\xa9\x7f\r", 0, 80, "", "\xc3\xa9\r\x1b[J"},
      {"back across the wrap: prompt of 8 and 2 typed at width 10", "ab\x7f\r", 8, 10, "a",
       "ab\r\x1b[9C\x1b[J"},
      {"back from the next row", "abc\x7f\x7f\r", 8, 10, "a", "abc\r\x1b[J\x1b[1A\r\x1b[9C\x1b[J"},
      {"cursor keys leave no trace", "a\x1b[D\x1b[3~b\r", 0, 80, "ab", "ab"},
      {"Ctrl-D with text is a character", "a\x04\r", 0, 80, "a\x04", "a^D"},
  };
  for (const Case& c : cases) {
    const Edited edited = Edit(c.Keys, c.CellsBefore, c.Width);
    EXPECT_EQ(edited.Answer, c.Answer) << c.Name;
    EXPECT_EQ(edited.Screen, c.Screen) << c.Name;
    EXPECT_EQ(edited.Outcome, platform::LineEditor::Outcome::Done) << c.Name;
  }
}

TEST(LineEditor, CtrlDOnAnEmptyAnswerClosesTheConsole) {
  EXPECT_EQ(Edit("\x04", 0, 80).Outcome, platform::LineEditor::Outcome::Closed);
}

TEST(LineEditor, KeepsAtMost255BytesAndShowsNoMore) {
  const Edited edited = Edit(std::string(300, 'x') + "\r", 0, 80);
  EXPECT_EQ(edited.Answer, std::string(255, 'x'));
  EXPECT_EQ(edited.Screen, std::string(255, 'x'));
}

TEST(LineEditor, ACutUtf8SequenceAtTheLimitIsShownAtEnter) {
  const Edited edited = Edit(std::string(254, 'x') + "\xc3\xa9\r", 0, 80);
  EXPECT_EQ(edited.Answer, std::string(254, 'x') + "\xc3");
  EXPECT_EQ(edited.Screen, std::string(254, 'x') + "\\xC3");
}

}  // namespace
