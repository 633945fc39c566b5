// The console's pieces over byte tables: the key decoder, the safe display and the line
// editor's screen output, fed exactly as a terminal would feed them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/resize.h"
#include "platform/console/safe_display.h"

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
      // Keys typed by hand after a string introducer (Alt+], Alt+Shift+P...) keep their meaning.
      {"Enter ends an OSC and acts", {"\x1b]abc\r"}, "<ENTER>"},
      {"Ctrl-D ends a DCS and acts", {"\x1bPab\x04"}, "\x04"},
      {"Backspace ends an OSC and acts", {"\x1b]a\x7f"}, "<BS>"},
      {"CAN ends an APC", {"\x1b_ab\x18" "c"}, "c"},
      {"SUB ends an SOS", {"\x1bXab\x1a" "c"}, "c"},
      {"a string ends after 32 bytes", {"\x1b^" + std::string(40, 'a') + "b"}, "aaaaaaaab"},
      {"an Esc in a string starts a new sequence", {"\x1b]ab\x1b[Ac"}, "c"},
      {"an Esc in a string then a pause is a lone Esc", {"\x1b]ab\x1b", "|", "c"}, "<ESC>c"},
      {"Enter interrupts a CSI", {"\x1b[1\r"}, "<ENTER>"},
      {"Esc then Enter is Enter", {"\x1b\r"}, "<ENTER>"},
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
      {"\xcc\x81 with nothing before", "\\xCC\\x81 with nothing before"},
      {"^A then \x01\xcc\x81", "^A then ^A\\xCC\\x81"},
      {"cafe\xcc\x81", "cafe\xcc\x81"},
      {"heart \xe2\x9d\xa4\xef\xb8\x8f", "heart \xe2\x9d\xa4\xef\xb8\x8f"},
      {"no joiner for a bidi control \xe2\x80\xae\xcc\x81", "no joiner for a bidi control \\xE2\\x80\\xAE\\xCC\\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.Text), c.Shown) << c.Text;
}

TEST(SafeDisplay, WaitsForTheRestOfASequenceThatMayStillGrow) {
  EXPECT_EQ(platform::NextDisplayUnit("\xe4\xb8", platform::TextEnd::MayGrow).Bytes, 0u);
  const platform::DisplayUnit wide = platform::NextDisplayUnit("\xe4\xb8\xad", platform::TextEnd::MayGrow);
  EXPECT_EQ(wide.Bytes, 3u);
  EXPECT_TRUE(wide.Wide);
  EXPECT_EQ(wide.Cells, 2);
  // A zero-width character joins its base as one unit, also when cut: the cut part waits.
  EXPECT_EQ(platform::NextDisplayUnit("e\xcc\x81x", platform::TextEnd::Final).Bytes, 3u);
  EXPECT_EQ(platform::NextDisplayUnit("e\xcc", platform::TextEnd::MayGrow).Bytes, 1u);
}

// The editor's bytes for the terminal, collected.
std::string Screen;
void Collect(std::string_view bytes) { Screen.append(bytes); }

struct Edited {
  std::string Answer;
  std::string Screen;
  platform::LineEditor::Outcome Outcome;
};

// Each step: keys fed to the editor, or "<resize N>" (a terminal that cuts its rows),
// "<reflow N>" (one that reflows them), "<reflow below N>" (one that also moved its cursor to
// the next row's start) or "<continue>".
Edited Edit(const std::vector<std::string>& steps, const std::string& prompt, int width) {
  Screen.clear();
  ShortText answer;
  platform::LineEditor editor(answer, prompt, static_cast<int>(prompt.size()), width, Collect);
  KeyDecoder decoder;
  platform::LineEditor::Outcome outcome = platform::LineEditor::Outcome::Editing;
  for (const std::string& step : steps) {
    if (step.starts_with("<resize ")) {
      editor.Redraw(std::stoi(step.substr(8)), editor.Cursor().Row);
      continue;
    }
    if (step.starts_with("<reflow below ")) {
      editor.RewrappedWithCursorBelow(std::stoi(step.substr(14)));
      continue;
    }
    if (step.starts_with("<reflow ")) {
      editor.Rewrapped(std::stoi(step.substr(8)));
      continue;
    }
    if (step == "<continue>") {
      editor.RedrawAfterContinue();
      continue;
    }
    for (const char byte : step) {
      outcome = editor.Apply(decoder.Feed(static_cast<unsigned char>(byte)));
      if (outcome != platform::LineEditor::Outcome::Editing) return {std::string(answer.View()), Screen, outcome};
    }
  }
  return {std::string(answer.View()), Screen, outcome};
}

TEST(LineEditor, EditsTheAnswerAndDrawsTheRowsFromItsModel) {
  struct Case {
    const char* Name;
    std::vector<std::string> Steps;
    std::string Prompt;
    int Width;
    std::string Answer;
    std::string Screen;
  };
  const std::string p8 = "PPPPPPPP";
  const std::string x10 = "xxxxxxxxxx";
  const std::string x60 = x10 + x10 + x10 + x10 + x10 + x10;
  const std::string prompt37 = "What is the name of the output file? ";
  const Case cases[] = {
      {"typed", {"ab\r"}, "", 80, "ab", "ab"},
      {"backspace in the row", {"ab\x7f\r"}, "p> ", 80, "a", "ab\r\x1b[4C\x1b[J"},
      {"backspace on an empty answer", {"\x7f\x7f" "a\r"}, "", 80, "a", "a"},
      {"a control shown in caret notation goes whole", {"\x01\x7f\r"}, "", 80, "", "^A\r\x1b[K\x1b[1C\x1b[J\r"},
      {"UTF-8 goes whole", {"\xc3\xa9\x7f\r"}, "", 80, "", "\xc3\xa9\r\x1b[K\x1b[1C\x1b[J\r"},
      {"back from the next row", {"abc\x7f\x7f\r"}, p8, 10, "a", "abc\x1b[1A\r\x1b[9C\x1b[Jb\r\x1b[9C\x1b[J"},
      // What is left fills its row: its last cell is written again, and the cursor waits behind
      // it, where the next character and a line end start the next row.
      {"back to a full row", {"abc\x7f" "d\r"}, p8, 10, "abd", "abc\x1b[1A\r\x1b[9C\x1b[Jbd"},
      {"back to a row that a wide character fills", {"a\xe4\xb8\xad" "b\x7f\r"}, "PPPPPPP", 10, "a\xe4\xb8\xad",
       "a\xe4\xb8\xad" "b\x1b[1A\r\x1b[8C\x1b[J\xe4\xb8\xad"},
      {"back to a row that a caret notation fills", {"a\x01" "b\x7f\r"}, "PPPPPPP", 10, "a\x01", "a^Ab\x1b[1A\r\x1b[9C\x1b[JA"},
      {"back to a prompt that fills its row", {"a\x7f\r"}, "PPPPPPPPPP", 10, "", "a\x1b[1A\r\x1b[9C\x1b[JP"},
      {"a wide character that wrapped goes whole, back behind what is left",
       {"a\xe4\xb8\xad" "b\x7f\x7f\r"}, p8, 10, "a",
       "a\xe4\xb8\xad" "b\r\x1b[2C\x1b[J\x1b[1A\r\x1b[9C\x1b[J"},
      {"cursor keys leave no trace", {"a\x1b[D\x1b[3~b\r"}, "", 80, "ab", "ab"},
      {"Ctrl-D with text is a character", {"a\x04\r"}, "", 80, "a\x04", "a^D"},
      {"a combining mark joins the character before and goes with it", {"e\xcc\x81", "\x7f\r"}, "", 80, "",
       "e\xcc\x81\r\x1b[K\x1b[1C\x1b[J\r"},
      {"a variation selector joins its emoji", {"\xe2\x9d\xa4\xef\xb8\x8f\r"}, "", 80, "\xe2\x9d\xa4\xef\xb8\x8f",
       "\xe2\x9d\xa4\xef\xb8\x8f"},
      // Typed at 100 columns, cut at 40: the screen showed 10 where the answer had 8.
      {"a cutting terminal's rows are redrawn at the new width", {x10, "<resize 40>", "\x7f\x7f\r"}, prompt37, 100,
       "xxxxxxxx", x10 + "\r\x1b[K\x1b[1C\x1b[J\r" + prompt37 + x10 + "\r\x1b[6C\x1b[J\r\x1b[5C\x1b[J"},
      // A redraw could not reach the rows that a reflow pushed above the screen's top, and the
      // prompt showed twice: the terminal's own reflow is what the model says.
      {"a reflowing terminal's rows are left as it reflowed them", {x60, "<reflow 40>", "<reflow 100>", "\r"},
       prompt37, 100, x60, x60},
      {"an erase after a reflow goes up the rows that the reflow made", {"abc", "<reflow 10>", "\x7f\x7f\r"}, p8, 100,
       "a", "abc\x1b[1A\r\x1b[9C\x1b[Jb\r\x1b[9C\x1b[J"},
      // tmux left its cursor at the next row's start: it goes back behind the text, where the
      // next character goes.
      {"a cursor below a reflowed full row goes back behind it", {"ab", "<reflow below 10>", "c\r"}, p8, 100, "abc",
       "ab\x1b[1A\r\x1b[9C\x1b[Jbc"},
      {"a continue redraws on the cursor's row", {"abc", "<continue>", "\r"}, p8, 10, "abc",
       "abc\r\x1b[K\x1b[1C\x1b[J\r" + p8 + "abc"},
  };
  for (const Case& c : cases) {
    const Edited edited = Edit(c.Steps, c.Prompt, c.Width);
    EXPECT_EQ(edited.Answer, c.Answer) << c.Name;
    EXPECT_EQ(edited.Screen, c.Screen) << c.Name;
    EXPECT_EQ(edited.Outcome, platform::LineEditor::Outcome::Done) << c.Name;
  }
}

TEST(LineEditor, CtrlDOnAnEmptyAnswerClosesTheConsole) {
  EXPECT_EQ(Edit({"\x04"}, "", 80).Outcome, platform::LineEditor::Outcome::Closed);
}

TEST(LineEditor, KeepsAtMost255BytesAndRingsTheBellForEachCharacterRefused) {
  const Edited edited = Edit({std::string(300, 'x') + "\r"}, "", 80);
  EXPECT_EQ(edited.Answer, std::string(255, 'x'));
  EXPECT_EQ(edited.Screen, std::string(255, 'x') + std::string(45, '\a'));
}

TEST(LineEditor, ACharacterThatDoesNotFitWholeIsRefused) {
  // A three-byte character from byte 254 on was cut to broken UTF-8 at the end of the name.
  const Edited edited = Edit({std::string(253, 'x') + "\xe4\xb8\xad" "ab\r"}, "", 80);
  EXPECT_EQ(edited.Answer, std::string(253, 'x') + "ab");
  EXPECT_EQ(edited.Screen, std::string(253, 'x') + "\aab");
}

TEST(ResizeGeometry, WhereEachKindOfTerminalKeepsTheCursor) {
  struct Case {
    const char* Name;
    int Cells, DrawnWidth, Width;
    int ReflowedRow, ReflowedColumn, CutColumn;
  };
  const Case cases[] = {
      {"one row, narrower but fitting", 30, 100, 40, 0, 30, 30},
      {"one row split by a reflow, cut into by a cut", 80, 100, 25, 3, 5, 24},
      {"two rows joined by a reflow", 180, 100, 200, 0, 180, 80},
      {"a full row waits at its last column", 50, 100, 25, 1, 24, 24},
      {"nothing drawn", 0, 100, 15, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const platform::CursorPlace drawn = platform::BehindCells(c.Cells, c.DrawnWidth);
    const platform::CursorPlace reflowed = platform::BehindCells(c.Cells, c.Width);
    EXPECT_EQ(reflowed.Row, c.ReflowedRow) << c.Name;
    EXPECT_EQ(reflowed.Column, c.ReflowedColumn) << c.Name;
    EXPECT_EQ(platform::CutPlace(drawn, c.Width).Column, c.CutColumn) << c.Name;
    EXPECT_EQ(platform::CutPlace(drawn, c.Width).Row, drawn.Row) << c.Name;
  }
}

TEST(ResizeGeometry, TheReportedColumnTellsTheKindOfTerminalOnlyWhereOneKindFitsIt) {
  using platform::RowsAfterResize;
  struct Case {
    const char* Name;
    int Cells, DrawnWidth, Narrowest, Width, Reported;
    RowsAfterResize Rows;
    bool Certain;
  };
  const Case cases[] = {
      {"a reflow's column", 80, 100, 25, 25, 5, RowsAfterResize::Reflowed, true},
      {"the column cut to the row", 80, 100, 25, 25, 24, RowsAfterResize::Cut, true},
      {"the column kept past the cut row", 80, 100, 25, 25, 80, RowsAfterResize::Cut, true},
      {"far from both: the nearer", 80, 100, 25, 25, 20, RowsAfterResize::Cut, false},
      {"a reflow that waits to wrap, reported past the last column", 54, 100, 27, 27, 27, RowsAfterResize::Reflowed,
       true},
      {"a column that both kinds fit tells nothing", 150, 100, 50, 50, 49, RowsAfterResize::Reflowed, false},
      {"both fit once the row was cut to the width now", 63, 40, 16, 16, 15, RowsAfterResize::Reflowed, false},
      // 291 cells fill three rows at 97 columns: tmux moved the cursor to the next row's start.
      {"a reflow that fills its last row, reported at the next row's start", 291, 142, 142, 97, 0,
       RowsAfterResize::Reflowed, true},
      // Cut at 25 columns, then widened to 60 before the report: the column stays cut (xterm).
      {"a column cut at a narrower width since", 80, 100, 25, 60, 24, RowsAfterResize::Cut, true},
  };
  for (const Case& c : cases) {
    const platform::CursorPlace drawn = platform::BehindCells(c.Cells, c.DrawnWidth);
    const platform::ResizeJudgement judged = platform::JudgeResize(
        c.Reported, drawn, c.DrawnWidth, c.Narrowest, platform::BehindCells(c.Cells, c.Width), c.Width);
    EXPECT_EQ(judged.Rows, c.Rows) << c.Name;
    EXPECT_EQ(judged.Certain, c.Certain) << c.Name;
  }
  // A cursor that waits to wrap is reported at the last column or past it; one that a reflow
  // left elsewhere in the text (tmux, from a wait to wrap) is not where the text ends.
  const platform::CursorPlace waiting = platform::BehindCells(54, 27);
  EXPECT_TRUE(platform::ReportsPlace(26, waiting, 27));
  EXPECT_TRUE(platform::ReportsPlace(27, waiting, 27));
  EXPECT_FALSE(platform::ReportsPlace(15, platform::BehindCells(60, 63), 63));
  // A text that a reflow made fill its row: the cursor on it, or at the next row's start.
  const platform::CursorPlace filled = platform::BehindCells(122, 122);
  EXPECT_EQ(platform::ReflowedCursorRow(0, filled), 1);
  EXPECT_EQ(platform::ReflowedCursorRow(121, filled), 0);
  EXPECT_EQ(platform::ReflowedCursorRow(0, platform::BehindCells(0, 122)), 0);
}

TEST(ResizeGeometry, TheRoomBehindARowsTextInBothKindsOfTerminal) {
  struct Case {
    const char* Name;
    int Cells, DrawnWidth;
    std::vector<int> Widths;  // the resizes since, the last the width now
    int Room, Column;         // Column: where both agree the text ends; -1 where they do not
  };
  const Case cases[] = {
      {"as drawn", 16, 100, {100}, 83, 16},
      {"narrower, still fitting", 16, 100, {40}, 23, 16},
      {"narrowed past the text, widened again: a cut terminal's cursor stands on the text", 16, 100, {10, 100}, 0,
       -1},
      {"a row that wraps: room on its last row", 133, 100, {100}, 66, 33},
      {"a row that wraps, reflowed: the room that both leave", 133, 100, {60}, 26, -1},
      {"a text that ends at the last column leaves none", 100, 100, {100}, 0, -1},
      {"a text that a reflow ends at the last column leaves none", 40, 100, {20}, 0, -1},
  };
  for (const Case& c : cases) {
    platform::TextEndPlace end = platform::DrawnTextEnd(c.Cells, c.DrawnWidth);
    for (const int width : c.Widths) end = platform::AfterResize(end, width);
    EXPECT_EQ(platform::RoomBehind(end, c.Widths.back()), c.Room) << c.Name;
    EXPECT_EQ(platform::AgreedColumn(end, c.Widths.back()), c.Column) << c.Name;
  }
}

}  // namespace
