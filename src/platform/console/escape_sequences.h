// Every escape sequence that the console sends to the terminal (ECMA-48 and the DEC private
// modes that every terminal emulator in use knows), in one table.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

namespace platform::escapes {

inline constexpr std::string_view HomeAndClearScreen = "\x1b[H\x1b[2J";
inline constexpr std::string_view EraseToEndOfRow = "\x1b[K";
inline constexpr std::string_view ReturnToColumnZero = "\r";
inline constexpr std::string_view NextRowStart = "\r\n";
// A new row below the screen's last one, wherever the cursor is: a row number past the screen
// puts the cursor on its last row.
inline constexpr std::string_view BelowLastRow = "\x1b[9999;1H\r\n";
// The introducer of a cursor placement (below).
inline constexpr std::string_view ControlSequenceIntroducer = "\x1b[";
inline constexpr std::string_view ReverseVideo = "\x1b[7m";
inline constexpr std::string_view PlainVideo = "\x1b[0m";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view Bell = "\a";

// Room for a cursor placement with any row and column that an int holds.
inline constexpr std::size_t LongestPlacement = 32;

// The cursor placed at row and column, counted from 1 at the screen's top-left cell, built in room.
inline std::string_view CursorPlacement(char (&room)[LongestPlacement], int row, int column) {
  char* at = room + ControlSequenceIntroducer.copy(room, ControlSequenceIntroducer.size());
  at = std::to_chars(at, room + sizeof room - 1, row).ptr;
  *at++ = ';';
  at = std::to_chars(at, room + sizeof room - 1, column).ptr;
  *at++ = 'H';
  return {room, static_cast<std::size_t>(at - room)};
}

}  // namespace platform::escapes
