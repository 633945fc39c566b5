/*
 * Turns terminal input bytes into keys, one byte per call, and swallows escape sequences instead
 * of passing them on as text. Feed advances state_ and gives bytes outside a sequence to Ground. A
 * lone ESC looks like the start of a sequence, so Feed reports nothing for it and Pause settles
 * it.
 */
#include "platform/key_decoder.h"

namespace platform {
namespace {

constexpr unsigned char Bell = 0x07;
constexpr unsigned char BackspaceByte = 0x08;
constexpr unsigned char LineFeedByte = 0x0A;
constexpr unsigned char CarriageReturnByte = 0x0D;
constexpr unsigned char EscapeByte = 0x1B;
constexpr unsigned char DeleteByte = 0x7F;

constexpr Key Nothing{KeyKind::None, 0};

bool IsStringIntroducer(unsigned char byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

}  // namespace

Key KeyDecoder::Ground(unsigned char byte) {
  switch (byte) {
    case EscapeByte:
      state_ = State::Escape;
      return Nothing;
    case CarriageReturnByte:
      // Enter is reported at once, so the line feed of a CR LF pair must be dropped afterwards.
      state_ = State::AfterCarriageReturn;
      return {KeyKind::Enter, byte};
    case LineFeedByte:
      return {KeyKind::Enter, byte};
    case BackspaceByte:
    case DeleteByte:
      return {KeyKind::Backspace, byte};
    default:
      return {KeyKind::Character, byte};
  }
}

Key KeyDecoder::Feed(unsigned char byte) {
  switch (state_) {
    case State::Ground:
      return Ground(byte);
    case State::AfterCarriageReturn:
      // The reset comes first because Ground may set the next state itself, as for a second
      // carriage return.
      state_ = State::Ground;
      return byte == LineFeedByte ? Nothing : Ground(byte);
    case State::Escape:
      if (byte == '[') {
        state_ = State::ControlSequence;
        firstInSequence_ = true;
      } else if (byte == 'O') {
        state_ = State::SingleShift;
      } else if (IsStringIntroducer(byte)) {
        state_ = State::String;
      } else if (byte == EscapeByte) {
        state_ = State::Escape;  // the first Esc was a key of its own, ignored
      } else {
        state_ = State::Ground;  // Alt and a key: ESC and one byte
      }
      return Nothing;
    case State::ControlSequence:
      // The Linux console sends F1 as ESC [ [ A: without this case the second '[' (0x5B) would end
      // the sequence and 'A' would count as typed.
      if (firstInSequence_ && byte == '[') {
        state_ = State::LinuxFunction;
        return Nothing;
      }
      firstInSequence_ = false;
      if (byte < 0x20 || byte > 0x3F) state_ = State::Ground;  // a final byte, or a broken sequence
      return Nothing;
    case State::LinuxFunction:
    case State::SingleShift:
      state_ = State::Ground;
      return Nothing;
    case State::String:
      if (byte == Bell) state_ = State::Ground;
      if (byte == EscapeByte) state_ = State::StringEscape;
      return Nothing;
    case State::StringEscape:
      state_ = byte == '\\' ? State::Ground : State::String;
      return Nothing;
  }
  return Nothing;
}

// Settles only an ESC with nothing after it; a sequence cut off further in stays pending for its
// next byte.
Key KeyDecoder::Pause() {
  if (state_ != State::Escape) return Nothing;
  state_ = State::Ground;
  return {KeyKind::Escape, EscapeByte};
}

}  // namespace platform
