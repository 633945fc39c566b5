// The console's pieces over byte tables: the key decoder, the safe display, the line editor's
// row, fed exactly as a terminal would feed them, and the paint of the screen's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console/key_decoder.h"
#include "platform/console/line_editor.h"
#include "platform/console/message_box.h"
#include "platform/console/paint.h"
#include "platform/console/safe_display.h"

namespace {

using platform::Key;
using platform::KeyDecoder;
using platform::KeyKind;

// The keys for the bytes, read in the given pieces; "|" in a piece list marks a pause, after
// which a lone Esc counts as a key.
std::string Decode(const std::vector<std::string>& reads) {
  // One decoder serves all reads of a case, so a sequence cut between two reads is still
  // recognised: "\x1b", "[", "2", "~z" leaves only "z".
  KeyDecoder decoder;
  std::string keys;
  // A Feed that yields None adds nothing, so the bytes swallowed inside a sequence leave no trace
  // in the result. Control characters go in as their raw byte, while Backspace, Enter and Esc get
  // names in angle brackets that cannot be mistaken for that byte.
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
    // The comparison takes a whole read, so a bar inside a longer piece is fed as an ordinary
    // byte. Pause can itself yield a key: after a pending Esc it gives the Esc, with nothing
    // pending it gives None.
    if (read == "|") {
      note(decoder.Pause());
      continue;
    }
    // Where plain char is signed, a byte such as 0xC3 would be negative; the cast keeps it at 195.
    for (const char byte : read) note(decoder.Feed(static_cast<unsigned char>(byte)));
  }
  return keys;
}

// Each case compares the whole key string, so both a byte that leaks out of a sequence and a key
// lost behind one fail. In the case of the 32-byte limit, the 40 letters after the introducer lose
// their first 32, and the other 8 come out as characters before the "b".
TEST(KeyDecoder, KeepsCharactersAndSkipsEverySequenceWhole) {
  struct Case {
    const char* Name;
    std::vector<std::string> Reads;
    std::string Keys;
  };
  // Literals such as "\x18" "c" are written in two parts because a hex escape takes in every hex
  // digit that follows it: "\x18c" would be one escape, not CAN and a letter.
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

// Turns a whole text into its display form, unit by unit. TextEnd::Final matters here: with
// MayGrow a cut sequence yields a unit of 0 bytes, and the loop, which advances by unit.Bytes,
// would never end.
std::string Shown(const std::string& text) {
  std::string shown;
  std::string_view rest = text;
  while (!rest.empty()) {
    const platform::DisplayUnit unit = platform::NextDisplayUnit(rest, platform::TextEnd::Final);
    // The bytes shown and the bytes taken differ in number: 0x07 takes one byte of the text and
    // shows two, "^G". So one count is appended and the other is removed.
    shown.append(unit.Shown, unit.ShownLength);
    rest.remove_prefix(unit.Bytes);
  }
  return shown;
}

// Printable text passes unchanged, C0 controls and DEL become caret forms, and C1 controls, bidi
// controls and invalid bytes become one \x form per byte. A combining mark stays raw only behind a
// character it can join: "e" keeps it, but behind "^A", or at the start of the text, it is spelled
// out.
TEST(SafeDisplay, ShowsEveryByteThatATerminalWouldActOnVisibly) {
  struct Case {
    std::string Text;
    std::string Shown;
  };
  // The text with a NUL is given its length of 4, as a std::string made from a bare literal would
  // end before the NUL.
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
  // E4 B8 are the first two bytes of a three-byte character. A count of 0 tells the caller to keep
  // them and ask again when more has come.
  EXPECT_EQ(platform::NextDisplayUnit("\xe4\xb8", platform::TextEnd::MayGrow).Bytes, 0u);
  // With its third byte the character is delivered at once, even under MayGrow: it does not wait
  // for a combining mark that might follow.
  const platform::DisplayUnit wide = platform::NextDisplayUnit("\xe4\xb8\xad", platform::TextEnd::MayGrow);
  EXPECT_EQ(wide.Bytes, 3u);
  EXPECT_TRUE(wide.Wide);
  EXPECT_EQ(wide.Cells, 2);
  // A zero-width character joins its base as one unit, also when cut: the cut part waits.
  EXPECT_EQ(platform::NextDisplayUnit("e\xcc\x81x", platform::TextEnd::Final).Bytes, 3u);
  // The "e" is complete and is returned alone, while the lead byte 0xCC stays in the rest until
  // its second byte comes.
  EXPECT_EQ(platform::NextDisplayUnit("e\xcc", platform::TextEnd::MayGrow).Bytes, 1u);
}

// The row that the editor shows behind the prompt, as it adds to it and takes from it, and its
// bells.
std::string EditedRow;
// The editor is given free functions, which have no object to keep a count in, so the row and the
// bells are globals. Edit resets both before each run.
int Bells = 0;
void AddToRow(std::string_view shown) { EditedRow.append(shown); }
// The count is held to the row's length because the subtraction is unsigned: taking 5 bytes from a
// row of 2 would otherwise wrap to a huge size. Such a call leaves the row empty.
void TakeFromRow(std::size_t bytes) { EditedRow.resize(EditedRow.size() - std::min(bytes, EditedRow.size())); }
void Ring() { ++Bells; }

// The answer and the row are kept apart because they differ wherever a byte is not shown as
// itself: the answer "\x01" is one byte, its row "^A" is two.
struct Edited {
  std::string Answer;
  std::string Row;
  int Bells;
  platform::LineEditor::Outcome Outcome;
};

// count bytes 'x' and then the tail: the answers at the 255-byte limit. Built in place, as
// GCC 12 sees an overflow that is none in the operator+ of a long temporary string.
std::string Xs(std::size_t count, std::string_view tail = {}) {
  std::string text(count, 'x');
  text.append(tail);
  return text;
}

// Runs the reads through a decoder and an editor made for this call, as the keys of one question.
// Without an Enter or a closing Ctrl-D among the bytes, the returned outcome is still Editing.
Edited Edit(const std::vector<std::string>& reads) {
  EditedRow.clear();
  Bells = 0;
  ShortText answer;
  // The editor writes into answer, which is read after the loop, so answer is declared first and
  // outlives the editor.
  platform::LineEditor editor(answer, {AddToRow, TakeFromRow, Ring});
  KeyDecoder decoder;
  platform::LineEditor::Outcome outcome = platform::LineEditor::Outcome::Editing;
  for (const std::string& read : reads) {
    for (const char byte : read) {
      // Once the outcome is Done or Closed, the bytes left over are dropped without reaching the
      // decoder or the editor.
      if (outcome == platform::LineEditor::Outcome::Editing) {
        outcome = editor.Apply(decoder.Feed(static_cast<unsigned char>(byte)));
      }
    }
  }
  return {std::string(answer.View()), EditedRow, Bells, outcome};
}

// The row is checked as well as the answer because one key may have to take back several shown
// bytes, or replace a form already shown. For "\xc3@\x7f\xb8" the lead byte is first shown as
// \xC3; the Backspace removes the "@", and the last byte then completes the character, so the
// four-byte form must give way to the two raw bytes.
TEST(LineEditor, EditsTheAnswerAndTheRowThatShowsIt) {
  struct Case {
    const char* Name;
    std::vector<std::string> Reads;
    std::string Answer;
    std::string Row;
  };
  const Case cases[] = {
      {"typed", {"ab\r"}, "ab", "ab"},
      {"backspace", {"ab\x7f\r"}, "a", "a"},
      {"backspace on an empty answer", {"\x7f\x7f" "a\r"}, "a", "a"},
      {"a control shown in caret notation goes whole", {"x\x01\x7f\r"}, "x", "x"},
      {"a control shown in caret notation", {"\x01\r"}, "\x01", "^A"},
      {"UTF-8 goes whole", {"a\xc3\xa9\x7f\r"}, "a", "a"},
      {"a wide character goes whole", {"a\xe4\xb8\xad\x7f" "b\r"}, "ab", "ab"},
      {"cursor keys leave no trace", {"a\x1b[D\x1b[3~b\r"}, "ab", "ab"},
      {"Ctrl-D with text is a character", {"a\x04\r"}, "a\x04", "a^D"},
      {"a combining mark joins the character before and goes with it", {"xe\xcc\x81", "\x7f\r"}, "x", "x"},
      {"a combining mark split across reads", {"e\xcc", "\x81\r"}, "e\xcc\x81", "e\xcc\x81"},
      {"a variation selector joins its emoji", {"\xe2\x9d\xa4\xef\xb8\x8f\r"}, "\xe2\x9d\xa4\xef\xb8\x8f",
       "\xe2\x9d\xa4\xef\xb8\x8f"},
      {"an unfinished sequence goes whole, unshown", {"a\xe4\xb8\x7f" "b\r"}, "ab", "ab"},
      {"a cut sequence at Enter shows as its bytes", {"a\xe4\xb8\r"}, "a\xe4\xb8", "a\\xE4\\xB8"},
      // The continuation byte went to the terminal raw, behind the lead byte shown as \xC3.
      {"a lone lead byte that a later byte completes shows as the character", {"\xc3@\x7f\xb8\r"}, "\xc3\xb8",
       "\xc3\xb8"},
      {"a lead byte two units back completed after a Backspace", {"\xe4\xb8" "c\x7f\xad\r"}, "\xe4\xb8\xad",
       "\xe4\xb8\xad"},
      {"invalid UTF-8 shown as its bytes and erased whole", {"\xff\xff\x7f\r"}, "\xff", "\\xFF"},
  };
  for (const Case& c : cases) {
    const Edited edited = Edit(c.Reads);
    EXPECT_EQ(edited.Answer, c.Answer) << c.Name;
    EXPECT_EQ(edited.Row, c.Row) << c.Name;
    // A Backspace on an empty answer is among the cases, so it must stay silent: in these tests
    // the bell stands for a refused character.
    EXPECT_EQ(edited.Bells, 0) << c.Name;
    EXPECT_EQ(edited.Outcome, platform::LineEditor::Outcome::Done) << c.Name;
  }
}

// The same byte is an ordinary character once the answer holds text, as the case "a\x04" above
// shows. On an empty answer it ends the editing by itself, with no Enter behind it.
TEST(LineEditor, CtrlDOnAnEmptyAnswerClosesTheConsole) {
  EXPECT_EQ(Edit({"\x04"}).Outcome, platform::LineEditor::Outcome::Closed);
}

TEST(LineEditor, KeepsAtMost255BytesAndRingsTheBellForEachCharacterRefused) {
  // Of the 300 characters 255 fit and 45 are refused, one bell for each. The Enter behind them
  // must still act on a full answer.
  const Edited edited = Edit({Xs(300, "\r")});
  EXPECT_EQ(edited.Answer, std::string(255, 'x'));
  EXPECT_EQ(edited.Row, std::string(255, 'x'));
  EXPECT_EQ(edited.Bells, 45);
}

TEST(LineEditor, ACharacterThatDoesNotFitWholeIsRefused) {
  // A three-byte character from byte 254 on was cut to broken UTF-8 at the end of the name.
  const Edited edited = Edit({Xs(253, "\xe4\xb8\xad" "ab\r")});
  // The character needs three bytes and 253 + 3 = 256 is one too many, so it is refused whole. The
  // two places left are still usable: "a" and "b" fill the answer to exactly 255.
  EXPECT_EQ(edited.Answer, Xs(253, "ab"));
  EXPECT_EQ(edited.Row, Xs(253, "ab"));
  // One bell for the character, not one for each of its three bytes.
  EXPECT_EQ(edited.Bells, 1);
}

// The paint's bytes, collected.
std::string Painted;
// The bytes are only ever appended, so a test has to clear Painted before the call whose output it
// compares.
void CollectPaint(std::string_view bytes) { Painted.append(bytes); }

// One unit of safe text as a row holds it.
std::string Held(const std::string& unit) {
  // HeldUnit gets this local array to build its result in, so the result is copied into a string
  // before the array goes out of scope.
  char room[platform::LongestHeldUnit];
  return std::string(platform::HeldUnit(unit, room));
}

// A held unit is a control's form behind one byte that gives the form's length: "^I" gets 2,
// "\xFF" gets 4 and the two-byte form "\xC2\x85" gets 8. The paint can then tell such a form from
// the same characters typed as plain text, and keep it on one row. Ordinary characters, with their
// combining marks, are held unchanged.
TEST(Paint, HoldsAControlsFormAsOneUnitAndNothingElse) {
  struct Case {
    std::string Unit;
    std::string Held;
  };
  const Case cases[] = {
      {"^I", "\x02^I"},
      {"\\xC2\\x85", std::string("\x08\\xC2\\x85")},
      {"\\xFF", "\x04\\xFF"},
      {"a", "a"},
      {"\xe4\xb8\xad", "\xe4\xb8\xad"},
      {"e\xcc\x81", "e\xcc\x81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Held(c.Unit), c.Held) << c.Unit;
    // The length byte is not shown and so is not counted: the three held bytes of "^I" count as 2.
    EXPECT_EQ(platform::ShownBytesOf(Held(c.Unit)), c.Unit.size()) << c.Unit;
  }
  // A Backspace counts the bytes shown: a held form goes whole.
  const std::string row = "> a" + Held("^I") + "b";
  // The row holds 7 bytes, "> a", the length byte with "^I", and "b", and shows 6.
  EXPECT_EQ(platform::ShownBytesOf(row), 6u);
  // The first five bytes shown are "> a^I", which take six held bytes because of the length byte.
  // Asked for three, the count stops before that byte, so a cut at either place leaves no part of
  // the form behind.
  EXPECT_EQ(platform::HeldBytesShowing(row, 5), row.size() - 1);
  EXPECT_EQ(platform::HeldBytesShowing(row, 3), 3u);
  EXPECT_EQ(platform::HeldBytesShowing(row, 0), 0u);
}

// A row of the model, holding its bytes.
struct Row {
  // Text already in its display form, with controls as Held makes them where a case needs them
  // kept in one piece.
  std::string Shown;
  bool Cut = false;
  int Indent = 0;
  std::string Suffix = {};
};

// Paints the rows through PaintScreen and returns the bytes sent. The model is built from rows,
// which the caller keeps alive during the call.
std::string Paint(const std::vector<Row>& rows, platform::CursorAt cursor, int width, int height) {
  std::vector<platform::ModelRow> model;
  for (const Row& row : rows) model.push_back({row.Shown, row.Cut, row.Indent, row.Suffix});
  Painted.clear();
  platform::PaintScreen(model, cursor, width, height, CollectPaint);
  return Painted;
}

// The expected bytes follow one pattern: each screen row is placed, written, and erased to its end
// unless its text fills it; then the cursor is placed. Escapes count rows and columns from 1. No
// line feed is sent, so a paint of the full screen cannot scroll it.
TEST(Paint, PlacesTheModelsLastScreenRowsFromTheTopLeftCell) {
  using platform::CursorAt;
  struct Case {
    const char* Name;
    std::vector<Row> Rows;
    CursorAt Cursor;
    int Width, Height;
    std::string Bytes;
  };
  const std::string wide = "\xe4\xb8\xad";
  // Where the text fills its last row, the cursor cannot be placed behind it, so the last unit is
  // written again: for "abcde" at width 5 the paint goes back to column 5 and repeats the "e". The
  // progress needs a free last column: "Load a" and " 5%" take 9 cells, which fit a width of 10
  // but not of 9.
  const Case cases[] = {
      {"rows shorter than the screen: the rest erased row by row", {{"ab"}, {"c"}}, CursorAt::TextEnd, 10, 3,
       "\x1b[1;1Hab\x1b[K\x1b[2;1Hc\x1b[K\x1b[3;1H\x1b[K\x1b[2;2H"},
      {"a row that wraps; rows that fill the width are not erased", {{"abcdefghijkl"}}, CursorAt::TextEnd, 5, 4,
       "\x1b[1;1Habcde\x1b[2;1Hfghij\x1b[3;1Hkl\x1b[K\x1b[4;1H\x1b[K\x1b[3;3H"},
      {"a text that fills its row: the cursor waits behind its last character", {{"abcde"}}, CursorAt::TextEnd, 5, 2,
       "\x1b[1;1Habcde\x1b[2;1H\x1b[K\x1b[1;5He"},
      {"an empty last row", {{"ab"}, {""}}, CursorAt::TextEnd, 5, 2, "\x1b[1;1Hab\x1b[K\x1b[2;1H\x1b[K\x1b[2;1H"},
      {"more rows than the screen: the last ones", {{"r1"}, {"r2"}, {"r3"}}, CursorAt::TextEnd, 5, 2,
       "\x1b[1;1Hr2\x1b[K\x1b[2;1Hr3\x1b[K\x1b[2;3H"},
      {"a row whose first screen rows are above the top", {{"abcdefgh"}}, CursorAt::TextEnd, 3, 2,
       "\x1b[1;1Hdef\x1b[2;1Hgh\x1b[K\x1b[2;3H"},
      {"a wide character that does not fit moves to the next row whole", {{"abcd" + wide}}, CursorAt::TextEnd, 5, 2,
       "\x1b[1;1Habcd\x1b[K\x1b[2;1H" + wide + "\x1b[K\x1b[2;3H"},
      {"a wide character that fills the row is written again for the cursor", {{"abc" + wide}}, CursorAt::TextEnd, 5,
       1, "\x1b[1;1Habc" + wide + "\x1b[1;4H" + wide},
      // It was left out of the model, yet sent as typed: the terminal showed it, or took the cell before it.
      {"a character wider than the screen takes a blank row of its own", {{"a" + wide + "b"}}, CursorAt::TextEnd, 1,
       3, "\x1b[1;1Ha\x1b[2;1H \x1b[3;1Hb\x1b[3;1Hb"},
      {"a character wider than the screen last: the cursor waits behind its row", {{"a" + wide}}, CursorAt::TextEnd,
       1, 3, "\x1b[1;1Ha\x1b[2;1H \x1b[3;1H\x1b[K\x1b[2;1H "},
      {"a character wider than the screen at a row's start", {{wide + "b"}}, CursorAt::TextEnd, 1, 2,
       "\x1b[1;1H \x1b[2;1Hb\x1b[2;1Hb"},
      {"in a box's row a character wider than the screen cuts the rest off", {{""}, {wide + "b", true}},
       CursorAt::RowStart, 1, 2, "\x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[2;1H"},
      {"a box's row cut at the width behind its indent, its video attributes kept",
       {{""}, {"+[\x1b[7mOK\x1b[0m]+", true, 2}}, CursorAt::RowStart, 5, 2,
       "\x1b[1;1H\x1b[K\x1b[2;1H  +[\x1b[7mO\x1b[0m\x1b[2;1H"},
      {"the progress behind the text where it fits", {{"Load a", false, 0, " 5%"}, {""}}, CursorAt::TextEnd, 10, 2,
       "\x1b[1;1HLoad a 5%\x1b[K\x1b[2;1H\x1b[K\x1b[2;1H"},
      {"no progress where it would reach the last column", {{"Load a", false, 0, " 5%"}, {""}}, CursorAt::TextEnd,
       9, 2, "\x1b[1;1HLoad a\x1b[K\x1b[2;1H\x1b[K\x1b[2;1H"},
      {"the text's safe display, wrapped by its cells", {{"^A\\xFF"}}, CursorAt::TextEnd, 4, 2,
       "\x1b[1;1H^A\\x\x1b[2;1HFF\x1b[K\x1b[2;3H"},
      // The form of a Tab, or of a C1 control, was split across the two rows as plain text.
      {"a control's caret form held as one unit moves to the next row whole", {{"abc" + Held("^I")}},
       CursorAt::TextEnd, 4, 2, "\x1b[1;1Habc\x1b[K\x1b[2;1H^I\x1b[K\x1b[2;3H"},
      {"a control's \\x form held as one unit moves to the next row whole", {{"ab" + Held("\\xC2\\x85") + "c"}},
       CursorAt::TextEnd, 9, 2, "\x1b[1;1Hab\x1b[K\x1b[2;1H\\xC2\\x85c\x1b[2;9Hc"},
      {"a form that fills its row stays on it, written again whole for the cursor", {{"ab" + Held("^I")}},
       CursorAt::TextEnd, 4, 1, "\x1b[1;1Hab^I\x1b[1;3H^I"},
      {"a held form wider than the screen takes a blank row of its own", {{"a" + Held("^I") + "b"}},
       CursorAt::TextEnd, 1, 3, "\x1b[1;1Ha\x1b[2;1H \x1b[3;1Hb\x1b[3;1Hb"},
      {"in a box's row a held form that does not fit is cut off whole", {{""}, {"ab" + Held("^I") + "c", true}},
       CursorAt::RowStart, 3, 2, "\x1b[1;1H\x1b[K\x1b[2;1Hab\x1b[K\x1b[2;1H"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paint(c.Rows, c.Cursor, c.Width, c.Height), c.Bytes) << c.Name;
}

// The counts must agree with what the paint does, as an echo continues from the column given here.
// A full row ends at the width, not at column 0 of the next row: ten characters at width 10 give
// one row and column 10, the eleventh makes it two rows and column 1.
TEST(Paint, TheRowsAndTheTextEndOfARowAtAWidth) {
  const std::string wide = "\xe4\xb8\xad";
  // At width 1 the wide character cannot be shown and takes a blank row, which counts as filled:
  // two rows, the text ending at column 1. At width 2 it does not fit beside the "a" and takes the
  // second row whole.
  EXPECT_EQ(platform::ScreenRowsOf({"a" + wide}, 1), 2);
  EXPECT_EQ(platform::TextEndColumn({"a" + wide}, 1), 1);
  EXPECT_EQ(platform::ScreenRowsOf({"a" + wide}, 2), 2);
  EXPECT_EQ(platform::TextEndColumn({"a" + wide}, 2), 2);
  EXPECT_EQ(platform::ScreenRowsOf({""}, 10), 1);
  EXPECT_EQ(platform::ScreenRowsOf({"abcdefghij"}, 10), 1);
  EXPECT_EQ(platform::ScreenRowsOf({"abcdefghijk"}, 10), 2);
  // A row marked as cut never wraps, so it takes one screen row whatever its length.
  EXPECT_EQ(platform::ScreenRowsOf({"abcdefghijk", true}, 10), 1);
  EXPECT_EQ(platform::TextEndColumn({"abcdefghijk"}, 10), 1);
  EXPECT_EQ(platform::TextEndColumn({"abcdefghij"}, 10), 10);
  EXPECT_EQ(platform::TextEndColumn({""}, 10), 0);
}

// What changed, painted from the screen row where it changed, or below the cursor's row.
TEST(Paint, PaintsRowsFromAScreenRowOrBelowTheCursor) {
  using platform::CursorAt;
  struct Case {
    const char* Name;
    std::vector<Row> Rows;
    // Skip counts the model's screen rows left unpainted at the top. From and EraseTo are screen
    // rows counted from 0, and EraseTo is not itself erased: in the first case row 3 is painted,
    // row 4 is erased and row 5 is left alone.
    int Skip, From, EraseTo;
    CursorAt Cursor;
    int Width, Height;
    std::string Bytes;
    // The value PaintRows returns. Where the cursor is placed by an escape, it is that row counted
    // from 0: 3 for "\x1b[4;4H".
    int LastRow;
  };
  // In the last case the first row goes to the bottom row of a screen of two, so each CR LF behind
  // it scrolls the screen up by one. The cursor's final row is still the bottom one.
  const Case cases[] = {
      {"a row's last screen row, the one below that it took before erased", {{"abcdefgh"}}, 1, 3, 5,
       CursorAt::TextEnd, 5, 6, "\x1b[4;1Hfgh\x1b[K\x1b[5;1H\x1b[K\x1b[4;4H", 3},
      {"a row's progress, the cursor at the start of the row below", {{"Load a", false, 0, " 5%"}, {""}}, 0, 2, 4,
       CursorAt::TextEnd, 10, 6, "\x1b[3;1HLoad a 5%\x1b[K\x1b[4;1H\x1b[K\x1b[4;1H", 3},
      {"rows below the cursor, each on a new row", {{"+--+", true}, {"|ab|", true, 1}}, 0, platform::BelowCursor, 0,
       CursorAt::RowStart, 5, 3, "\r\n+--+\x1b[K\r\n |ab|\r", 1},
      {"rows below the screen's last scroll it up", {{"ab"}, {"cd"}, {"ef"}}, 0, 1, 0, CursorAt::RowStart, 5, 2,
       "\x1b[2;1Hab\x1b[K\r\ncd\x1b[K\r\nef\x1b[K\x1b[2;1H", 1},
  };
  for (const Case& c : cases) {
    std::vector<platform::ModelRow> model;
    for (const Row& row : c.Rows) model.push_back({row.Shown, row.Cut, row.Indent, row.Suffix});
    // The collector is shared by the cases, and the call in the next statement both returns the
    // row and fills it, so it is emptied here first.
    Painted.clear();
    EXPECT_EQ(platform::PaintRows(model, c.Skip, c.From, c.EraseTo, c.Cursor, c.Width, c.Height, CollectPaint),
              c.LastRow)
        << c.Name;
    EXPECT_EQ(Painted, c.Bytes) << c.Name;
  }
}

TEST(Paint, ErasesAProgressAndLeavesTheCursorBelowItsRow) {
  Painted.clear();
  // The text's six cells end before column 7, counted from 1, so the erase starts there on the
  // third row. The cursor then goes to row 3, counted from 0, which the escape writes as 4.
  platform::EraseSuffix({"Load a", false, 0, " 5%"}, 2, 3, 10, CollectPaint);
  EXPECT_EQ(Painted, "\x1b[3;7H\x1b[K\x1b[4;1H");
  // A text that fills its row has no progress behind it, and an erase would take its last character.
  Painted.clear();
  // The nine characters fill the width of 9, so the only thing sent is the move of the cursor.
  platform::EraseSuffix({"Load abcd"}, 0, 1, 9, CollectPaint);
  EXPECT_EQ(Painted, "\x1b[2;1H");
}

// The echo of text behind a row's text, as the paint of the row places it.
TEST(Echo, TextBehindARowsTextWrapsWhereThePaintPlacesIt) {
  struct Case {
    const char* Name;
    std::string Shown;
    // Column is the number of cells taken on the text's last screen row, from 0 up to Width. At
    // Width the row is full and the terminal wraps by itself before the next character.
    int Column, Width;
    std::string Bytes;
    int ColumnAfter;
  };
  const std::string wide = "\xe4\xb8\xad";
  // With one cell left in a row of 5, a wide character is preceded by a space: the space fills the
  // row, the terminal wraps, and the character ends at column 2 of the next row. Behind a row
  // already full no space is needed.
  const Case cases[] = {
      {"a character that fits", "b", 1, 5, "b", 2},
      {"behind a full row the terminal wraps", "b", 5, 5, "b", 1},
      {"a wide character that fills the row", wide, 3, 5, wide, 5},
      // pyte put it into the row's last cell, the paint on the next row.
      {"a wide character with one cell left: that cell written blank", wide, 4, 5, " " + wide, 2},
      {"a wide character behind a full row", wide, 5, 5, wide, 2},
      {"two columns, a wide character behind one", wide, 1, 2, " " + wide, 2},
      {"one column: a wide character as a blank row of its own", wide + "b", 1, 1, " b", 1},
      {"one column, at the row's start", wide, 0, 1, " ", 1},
      {"a held form with one cell left: that cell written blank", Held("^I"), 4, 5, " ^I", 2},
      {"a held form that fits", Held("^I"), 3, 5, "^I", 5},
  };
  for (const Case& c : cases) {
    Painted.clear();
    EXPECT_EQ(platform::ShowBehindText(c.Shown, c.Column, c.Width, CollectPaint), c.ColumnAfter) << c.Name;
    EXPECT_EQ(Painted, c.Bytes) << c.Name;
  }
}

// A terminal that knows placements, erases to a row's end and text: enough to compare what an
// echo and a paint leave on it. Given a character with fewer cells left on its row than it takes,
// terminals differ (tmux wraps it, pyte puts it into the last cell): that is a failure here.
class SmallTerminal {
 public:
  explicit SmallTerminal(int width) : width_(width) {}

  void Feed(std::string_view bytes) {
    while (!bytes.empty()) {
      // The erase is looked for before the placement, as both start with the same two bytes.
      if (bytes.substr(0, 3) == "\x1b[K") {
        Erase();
        bytes.remove_prefix(3);
      } else if (bytes.substr(0, 2) == "\x1b[") {
        // A placement is taken to be "row;column" up to its "H", with both numbers present. They
        // count from 1 and are stored from 0.
        const std::size_t end = bytes.find('H');
        const std::string placement(bytes.substr(2, end - 2));
        const std::size_t semicolon = placement.find(';');
        row_ = std::stoi(placement.substr(0, semicolon)) - 1;
        column_ = std::stoi(placement.substr(semicolon + 1)) - 1;
        bytes.remove_prefix(end + 1);
      } else {
        // A held form arrives here without its length byte, so "^I" is written as two characters
        // of one cell each, from the echo and from the paint alike.
        const platform::DisplayUnit unit = platform::NextDisplayUnit(bytes, platform::TextEnd::Final);
        Write(std::string(bytes.substr(0, unit.Bytes)), unit.Cells);
        bytes.remove_prefix(unit.Bytes);
      }
    }
  }
  // The rows as shown, a wide character's second cell empty, and the cursor; a cursor that
  // waits to wrap is at the width.
  std::string Shown() const {
    // A cell never written holds a space and the second half of a wide character shows as a dot,
    // so a wide character's place is compared along with its bytes. The cursor and a failure are
    // part of the string, so one comparison covers them too.
    std::string shown;
    for (const std::vector<std::string>& row : rows_) {
      for (const std::string& cell : row) shown += cell.empty() ? "." : cell;
      shown += "|";
    }
    return shown + " cursor " + std::to_string(row_) + "," + std::to_string(column_) + (failed_ ? " FAILED" : "");
  }

 private:
  std::vector<std::string>& Row() {
    // Rows come into being when first written or erased; a placement alone adds none. The
    // reference returned holds until the next growth, so it is fetched anew for each write.
    if (rows_.size() <= static_cast<std::size_t>(row_)) rows_.resize(row_ + 1, std::vector<std::string>(width_, " "));
    return rows_[row_];
  }
  void Erase() {
    std::vector<std::string>& row = Row();
    // A cursor that waits to wrap stands at the width, where nothing is left to erase.
    std::fill(row.begin() + std::min(column_, width_), row.end(), " ");
  }
  void Write(const std::string& unit, int cells) {
    // The wrap is put off until a further unit arrives. A row just filled leaves the cursor at the
    // width, which is the state that the echo's column describes.
    if (column_ == width_) {
      ++row_;
      column_ = 0;
    }
    // Checked after the wrap, so a unit that fails here lacks room on the row where it would
    // really go. Nothing is written then, which also keeps the second cell of a wide character
    // inside the row.
    if (column_ + cells > width_) {
      failed_ = true;
      return;
    }
    std::vector<std::string>& row = Row();
    row[column_] = unit;
    if (cells == 2) row[column_ + 1] = "";
    column_ += cells;
  }

  int width_;
  int row_ = 0;
  // From 0 to the width; the width itself means that the row is full and the next unit wraps.
  int column_ = 0;
  bool failed_ = false;
  std::vector<std::vector<std::string>> rows_;
};

// Tries rows of up to six units behind the prompt at widths 1 to 5. Each row is sent once unit by
// unit, as typing does, and once as a whole paint; the two terminals must end with the same cells
// and the same cursor. This ties ShowBehindText, PaintScreen and TextEndColumn to one rule for
// wrapping.
TEST(Echo, ARowEchoedUnitByUnitShowsWhatItsPaintShows) {
  const std::string units[] = {"a", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "b", Held("^I")};
  constexpr int kinds = static_cast<int>(std::size(units));
  for (int width = 1; width <= 5; ++width) {
    // With five kinds of unit there are 5 to the 6th, 15625, codes for each width.
    for (int code = 0; code < kinds * kinds * kinds * kinds * kinds * kinds; ++code) {
      std::vector<std::string> row = {">", " "};
      // The code's base-5 digits choose the units, lowest first: 7 is 2 + 1 * 5, which adds
      // units[2] and then units[1]. Code 0 adds nothing and tests the bare prompt.
      for (int at = code; at > 0; at /= kinds) row.push_back(units[at % kinds]);
      std::string text;
      SmallTerminal echoed(width);
      int column = 0;
      for (const std::string& unit : row) {
        text += unit;
        Painted.clear();
        // The column returned for one unit is the start for the next, so an error in it would
        // carry on through the rest of the row.
        column = platform::ShowBehindText(unit, column, width, CollectPaint);
        echoed.Feed(Painted);
      }
      SmallTerminal painted(width);
      Painted.clear();
      const platform::ModelRow rows[] = {{text}};
      // The height is exactly the number of rows that the text takes: with fewer the paint would
      // drop the first ones, with more it would erase rows that the echo never touched.
      platform::PaintScreen(rows, platform::CursorAt::TextEnd, width, platform::ScreenRowsOf(rows[0], width),
                            CollectPaint);
      painted.Feed(Painted);
      // ASSERT ends the test at the first difference, so one wrong rule does not print thousands
      // of rows.
      ASSERT_EQ(echoed.Shown(), painted.Shown()) << "width " << width << ", text " << text;
      ASSERT_EQ(column, platform::TextEndColumn(rows[0], width)) << "width " << width << ", text " << text;
    }
  }
}

// A failure box as the terminal shows it: one string per row, each row's left margin as
// spaces, its held units' count bytes and its video escapes left out.
std::vector<std::string> BoxShown(std::string_view text, int width, int height) {
  std::vector<std::string> shown;
  for (const platform::ModelRow& row : platform::MessageBoxRows("Exception occured", text, width, height)) {
    std::string line(static_cast<std::size_t>(row.Indent), ' ');
    for (std::size_t at = 0; at < row.Shown.size(); ++at) {
      // As a signed char, a byte of UTF-8 would be negative and fail the comparison with 0x20
      // below, and so be dropped as if it were a length byte.
      const unsigned char byte = static_cast<unsigned char>(row.Shown[at]);
      if (byte == 0x1b) {
        // Moves to the escape's last byte, which the loop's own step then passes. This relies on
        // the escapes in a box ending in "m", as those for video attributes do.
        at = row.Shown.find('m', at);
      } else if (byte >= 0x20) {
        line += static_cast<char>(byte);
      }
    }
    shown.push_back(line);
  }
  return shown;
}

// The text rows of a box shown: between its sides, without the cells behind the text.
std::vector<std::string> TextRowsOf(const std::vector<std::string>& box) {
  std::vector<std::string> rows;
  // Leaves out the first row and the last two, which hold no message text. The sum on the left
  // avoids an unsigned subtraction that would wrap for a box of fewer than two rows.
  for (std::size_t at = 1; at + 2 < box.size(); ++at) {
    const std::size_t left = box[at].find('|');
    // The sides are the first and the last bar of the row, so a bar within the text would stay
    // part of it.
    std::string row = box[at].substr(left + 1, box[at].rfind('|') - left - 1);
    // For a row of spaces alone the search gives npos, and npos + 1 is 0, so the row becomes the
    // empty string.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// As the height shrinks, rows of the message give way to an ellipsis while the detail line stays
// whole, and the empty rows around the text go later. Only when the detail line alone is too long
// for the screen is it cut, with an ellipsis at its end.
TEST(MessageBox, ALowScreenDropsTheEmptyRowsAndTheMessageBeforeTheDetailLine) {
  const std::string text = "File not found exception (EFileNotFound) occured\r\nb.txt: read-only file (code 5)";
  struct Case {
    int Width, Height;
    std::vector<std::string> TextRows;  // the empty rows around the text included
  };
  // The heights follow from the rows: eight text rows, the box's three others and the empty row
  // above it make 12, so at 11 one text row must go. Text has 21 cells at width 30 and 16 at width
  // 25, which is where "read-only file" breaks differently.
  const Case cases[] = {
      {30, 12, {"", "  ?  File not found", "     exception", "     (EFileNotFound)", "     occured",
                "     b.txt: read-only file", "     (code 5)", ""}},
      {30, 11, {"", "  ?  File not found", "     exception", "     ...", "     b.txt: read-only file",
                "     (code 5)", ""}},
      {30, 8, {"", "  ?  b.txt: read-only file", "     (code 5)", ""}},
      {30, 7, {"  ?  ...", "     b.txt: read-only file", "     (code 5)"}},
      {30, 6, {"  ?  b.txt: read-only file", "     (code 5)"}},
      {25, 8, {"", "  ?  b.txt: read-only", "     file (code 5)", ""}},
      {25, 7, {"  ?  ...", "     b.txt: read-only", "     file (code 5)"}},
      {25, 6, {"  ?  b.txt: read-only", "     file (code 5)"}},
      // Too low for the detail line alone: its first rows, the last ended by the ellipsis.
      {30, 5, {"  ?  b.txt: read-only f..."}},
      {25, 5, {"  ?  b.txt: read-o..."}},
      {18, 6, {"  ?  b.txt:", "     read-o..."}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> box = BoxShown(text, c.Width, c.Height);
    const std::string where = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    EXPECT_EQ(TextRowsOf(box), c.TextRows) << where;
    EXPECT_LE(box.size() + 1, static_cast<std::size_t>(c.Height)) << where;  // an empty row above it
    for (const std::string& row : box) EXPECT_EQ(row.size(), box[0].size()) << where << ": " << row;
  }
}

TEST(MessageBox, WrapsItsTextInsideItsSidesWithoutARowOrAStartMadeOfAWrappedSpace) {
  struct Case {
    std::string Text;
    int Width;
    std::vector<std::string> TextRows;
  };
  // The text has nine cells fewer than the screen. At width 18 that leaves 9, so
  // "(EFileNotFound)", 15 characters long, is broken after "(EFileNot", and at width 24 it fits
  // exactly. Spaces at a wrap disappear, as between "abcdefghi" and "jk".
  const Case cases[] = {
      {"Input/Output error exception (EInOutError) occured", 24,
       {"", "  ?  Input/Output", "     error exception", "     (EInOutError)", "     occured", ""}},
      {"File not found exception (EFileNotFound) occured", 24,
       {"", "  ?  File not found", "     exception", "     (EFileNotFound)", "     occured", ""}},
      {"File not found exception (EFileNotFound) occured", 18,
       {"", "  ?  File not", "     found", "     exception", "     (EFileNot", "     Found)", "     occured", ""}},
      {"abcdefghi  jk", 18, {"", "  ?  abcdefghi", "     jk", ""}},
      {"ab\r\n  cd", 30, {"", "  ?  ab", "       cd", ""}},  // a line's own spaces stay
      // A control's form wider than the text's room: over rows of its own, inside the sides.
      {"a\xe2\x80\xae.txt: gone", 18, {"", "  ?  a", "     \\xE2\\x80\\", "     xAE", "     .txt:", "     gone", ""}},
      {"a\xe2\x80\xae.txt: gone", 16, {"", "  ?  a", "     \\xE2\\x8", "     0\\xAE", "     .txt:", "     gone", ""}},
  };
  for (const Case& c : cases) {
    // At a height of 40 no row has to be dropped, so only the wrapping is tested.
    const std::vector<std::string> box = BoxShown(c.Text, c.Width, 40);
    EXPECT_EQ(TextRowsOf(box), c.TextRows) << c.Text << " at " << c.Width;
    // Rows of equal length mean that the right side stands in one column. Bytes can stand for
    // cells here because the boxes of these cases show only ASCII.
    for (const std::string& row : box) EXPECT_EQ(row.size(), box[0].size()) << c.Text << ": " << row;
  }
}

}  // namespace
