// Every escape sequence that the console sends to the terminal (ECMA-48 and the DEC private
// modes that every terminal emulator in use knows), in one table.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

namespace platform::escapes {

inline constexpr std::string_view HomeAndClearScreen = "\x1b[H\x1b[2J";
inline constexpr std::string_view EraseToEndOfScreen = "\x1b[J";
inline constexpr std::string_view EraseToEndOfRow = "\x1b[K";
inline constexpr std::string_view ReturnToColumnZero = "\r";
// Erases the screen from the start of the cursor's row, where the cursor then waits: the row on
// its own, then the rest from the row's second cell. tmux takes an erase from the screen's
// top-left cell for a clear and keeps the rows in its history (its scroll-on-clear), where what
// was erased would show again above what is drawn there.
inline constexpr std::string_view EraseFromRowStart = "\r\x1b[K\x1b[1C\x1b[J\r";
// Cursor movements: the introducer, a count, then the final byte.
inline constexpr std::string_view ControlSequenceIntroducer = "\x1b[";
inline constexpr char CursorUpFinal = 'A';
inline constexpr char CursorDownFinal = 'B';
inline constexpr char CursorForwardFinal = 'C';
inline constexpr char CursorBackFinal = 'D';
inline constexpr std::string_view ReverseVideo = "\x1b[7m";
inline constexpr std::string_view PlainVideo = "\x1b[0m";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view Bell = "\a";
// Asks the terminal where its cursor is; it answers ESC [ row ; column R on standard input.
inline constexpr std::string_view CursorPositionRequest = "\x1b[6n";

// Room for a cursor movement with any count that an int holds.
inline constexpr std::size_t LongestMovement = 16;

// The movement by count cells or rows in the direction of final, built in room.
inline std::string_view CursorMovement(char (&room)[LongestMovement], int count, char final) {
  std::size_t length = ControlSequenceIntroducer.copy(room, ControlSequenceIntroducer.size());
  length = static_cast<std::size_t>(std::to_chars(room + length, room + sizeof room - 1, count).ptr - room);
  room[length++] = final;
  return {room, length};
}

}  // namespace platform::escapes
