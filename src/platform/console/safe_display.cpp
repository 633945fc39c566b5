/*
 * Turns the start of a text into one unit that can be shown on a terminal, with the input bytes it
 * uses up and the cells it fills. ASCII controls take caret form; bytes that are not valid UTF-8,
 * and characters that must not reach the terminal raw, become \xNN; the rest is copied. A caller
 * walks a text by dropping the unit's bytes and asking again. The one state kept between calls is
 * the locale used for measuring widths.
 */
#include "platform/console/safe_display.h"

#include <locale.h>
#include <wchar.h>

#include <cstring>

#include "platform/console/control_bytes.h"

namespace platform {
namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Adding 0x40 maps a control to its letter, so 0x0D shows as ^M; Delete would leave ASCII that way
// and takes ^? instead.
DisplayUnit Caret(unsigned char byte) {
  DisplayUnit unit{1, {'^', static_cast<char>(byte == controls::Delete ? '?' : byte + 0x40)}, 2, 2, false};
  return unit;
}

// Four characters come out for each byte, so a whole four-byte sequence needs 16 in Shown. U+202E,
// held as E2 80 AE, shows as \xE2\x80\xAE in 12 cells.
DisplayUnit Escaped(std::string_view bytes) {
  DisplayUnit unit{bytes.size(), {}, 0, 0, false};
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    char* shown = unit.Shown + unit.ShownLength;
    shown[0] = '\\';
    shown[1] = 'x';
    shown[2] = HexDigits[byte >> 4];
    shown[3] = HexDigits[byte & 0xF];
    unit.ShownLength += 4;
    unit.Cells += 4;
  }
  return unit;
}

// The second byte of a sequence is narrowed for some leads, which rules out overlong forms,
// surrogates and code points above U+10FFFF.
bool SecondByteFits(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return IsUtf8Continuation(second);
}

// Needs a sequence already checked by DecodeSequence. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
char32_t Decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  char32_t point = lead & (bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < bytes.size(); ++i) point = (point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return point;
}

bool IsBidirectionalControl(char32_t point) {
  return point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

// Cells the character takes, by the C library's UTF-8 tables, whatever the user's locale.
int CellsOf(char32_t point) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // Without that locale every character counts as one cell, so none is found to be zero-width and
  // joined.
  if (utf8 == static_cast<locale_t>(nullptr)) return 1;
  const locale_t previous = uselocale(utf8);
  const int cells = wcwidth(static_cast<wchar_t>(point));
  // uselocale switches the calling thread's locale, so the previous one has to be put back.
  uselocale(previous);
  return cells;
}

DisplayUnit ShownAsIs(std::string_view bytes, int cells) {
  DisplayUnit unit{bytes.size(), {}, static_cast<std::uint8_t>(bytes.size()), static_cast<std::uint8_t>(cells),
                   cells == 2};
  std::memcpy(unit.Shown, bytes.data(), bytes.size());
  return unit;
}

// The UTF-8 sequence at the start of text: complete and valid, valid so far but cut short by
// the end of the text, or invalid (also an ASCII byte).
struct Decoded {
  enum { Complete, Cut, Invalid } Form;
  std::size_t Length;
  char32_t Point;
};

Decoded DecodeSequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const auto length = static_cast<std::size_t>(Utf8SequenceLength(lead));
  if (length == 0) return {Decoded::Invalid, 0, 0};
  for (std::size_t have = 1; have < length; ++have) {
    // Checked before the byte is read, which keeps the loop inside the text; E2 82 at the end is
    // Cut, while E2 41 is Invalid.
    if (have == text.size()) return {Decoded::Cut, 0, 0};
    const auto next = static_cast<unsigned char>(text[have]);
    if (!(have == 1 ? SecondByteFits(lead, next) : IsUtf8Continuation(next))) return {Decoded::Invalid, 0, 0};
  }
  return {Decoded::Complete, length, Decode(text.substr(0, length))};
}

bool IsShownAsIs(char32_t point) { return point > 0x9F && !IsBidirectionalControl(point); }

// Joins the zero-width characters that follow the unit's character to it, while they fit.
void JoinZeroWidth(DisplayUnit& unit, std::string_view text) {
  for (;;) {
    const std::string_view rest = text.substr(unit.Bytes);
    if (rest.empty()) return;
    const Decoded next = DecodeSequence(rest);
    // Point means something only for a Complete sequence, so Form is tested first.
    if (next.Form != Decoded::Complete || !IsShownAsIs(next.Point) || CellsOf(next.Point) != 0) return;
    // A mark that no longer fits is left for the next unit, where its zero width gets it escaped.
    if (unit.ShownLength + next.Length > sizeof unit.Shown) return;
    std::memcpy(unit.Shown + unit.ShownLength, rest.data(), next.Length);
    unit.ShownLength = static_cast<std::uint8_t>(unit.ShownLength + next.Length);
    unit.Bytes += next.Length;
  }
}

}  // namespace

int Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The text must not be empty, as its first byte is read unchecked.
DisplayUnit NextDisplayUnit(std::string_view text, TextEnd end) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x20 || lead == controls::Delete) return Caret(lead);
  DisplayUnit unit;
  if (lead < 0x80) {
    unit = ShownAsIs(text.substr(0, 1), 1);
  } else {
    const Decoded decoded = DecodeSequence(text);
    // Zero bytes used tells the caller to come back with more text.
    if (decoded.Form == Decoded::Cut && end == TextEnd::MayGrow) return DisplayUnit{0, {}, 0, 0, false};
    // Only one byte is consumed, so a valid character right behind a broken lead is still found.
    if (decoded.Form != Decoded::Complete) return Escaped(text.substr(0, 1));
    const std::string_view sequence = text.substr(0, decoded.Length);
    if (!IsShownAsIs(decoded.Point)) return Escaped(sequence);
    const int cells = CellsOf(decoded.Point);
    if (cells <= 0) return Escaped(sequence);
    unit = ShownAsIs(sequence, cells == 2 ? 2 : 1);
  }
  JoinZeroWidth(unit, text);
  return unit;
}

}  // namespace platform
