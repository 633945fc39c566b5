// Where a line ends: its text runs up to a CR, an LF or a Ctrl-Z; its line end is CR LF, a lone
// CR or a lone LF; a Ctrl-Z ends the whole text, whether it stops a line's text or follows a
// line end. Every line written ends with CR LF. The scanner's stop bytes and the copy's fast
// lane (both through stop_bytes.h), moving past a line end by the line-by-line rules and the
// copy inside a block all take these bytes and line ends from here, so each rule exists once.
#pragma once

#include <cstdint>

inline constexpr char CarriageReturn = 13;
inline constexpr char LineFeed = 10;
inline constexpr char EndOfText = 26;  // Ctrl-Z

// The bytes that stop a line's text.
constexpr bool IsLineStop(char byte) { return byte == CarriageReturn || byte == LineFeed || byte == EndOfText; }

// The line end that every line written gets.
inline constexpr char LineEnd[] = {CarriageReturn, LineFeed};

// How much of a line end has been taken: a line end may lie across two blocks.
enum class LineEndSeen : std::uint8_t {
  Nothing,
  CarriageReturn,  // a CR, which an LF may still follow
  LineFeed,        // its LF: the line end is whole
};

// What follows a line end, once the byte behind it is met.
enum class AfterLineEnd : std::uint8_t {
  NotYetKnown,  // the bytes ran out first
  NextLine,
  EndOfText,    // a Ctrl-Z, which is never taken
};

// Takes the bytes of a line end from at on, up to end, after what seen holds, and moves at
// behind them. At a line's stop byte seen starts as Nothing.
AfterLineEnd TakeLineEnd(const char*& at, const char* end, LineEndSeen& seen);
