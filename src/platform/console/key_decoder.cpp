/*
 * Runs a state machine over single bytes: Feed hands each byte to the handler of the current
 * state, which sets the next state and returns a key, or Nothing while a sequence goes on. Ground
 * is also where the other handlers send a control byte that cuts a sequence short. Pause is the
 * one way out that needs no byte.
 */
#include "platform/console/key_decoder.h"

#include "platform/console/control_bytes.h"

namespace platform {
namespace {

constexpr Key Nothing{KeyKind::None, 0};

bool IsStringIntroducer(unsigned char byte) {
  return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == controls::Delete; }

}  // namespace

Key KeyDecoder::Ground(unsigned char byte) {
  // Set first, so that a byte handed over from inside a sequence leaves it; only Esc and CR then
  // choose another state.
  state_ = State::Ground;
  switch (byte) {
    case controls::Escape:
      state_ = State::Escape;
      return Nothing;
    case controls::CarriageReturn:
      state_ = State::AfterCarriageReturn;
      return {KeyKind::Enter, byte};
    case controls::LineFeed:
      return {KeyKind::Enter, byte};
    case controls::Backspace:
    case controls::Delete:
      return {KeyKind::Backspace, byte};
    default:
      return {KeyKind::Character, byte};
  }
}

Key KeyDecoder::AfterEscape(unsigned char byte) {
  if (byte == '[') {
    state_ = State::ControlSequence;
    firstInSequence_ = true;
  } else if (byte == 'O') {
    state_ = State::SingleShift;
  } else if (IsStringIntroducer(byte)) {
    state_ = State::String;
    stringLength_ = 0;
  } else if (byte == controls::Escape) {
    state_ = State::Escape;  // the first Esc was a key of its own, ignored
  } else if (IsControl(byte)) {
    return Ground(byte);
  } else {
    state_ = State::Ground;  // Alt and a key: ESC and one byte
  }
  return Nothing;
}

Key KeyDecoder::InControlSequence(unsigned char byte) {
  // Without this case the second [ (0x5B) would count as a final byte, and the A of ESC [ [ A
  // would be typed into the answer.
  if (firstInSequence_ && byte == '[') {
    state_ = State::LinuxFunction;
    return Nothing;
  }
  firstInSequence_ = false;
  if (IsControl(byte)) return Ground(byte);
  // In ESC [ 1 ; 5 C the bytes 1, ; and 5 are at most 0x3F and keep the state; C (0x43) ends it.
  if (byte > 0x3F) state_ = State::Ground;  // the final byte
  return Nothing;
}

Key KeyDecoder::InString(unsigned char byte) {
  // Tested before IsControl, which also holds for these three and would pass them on as
  // characters.
  if (byte == controls::Bell || byte == controls::Cancel || byte == controls::Substitute) {
    state_ = State::Ground;
    return Nothing;
  }
  if (byte == controls::Escape) {
    state_ = State::StringEscape;
    return Nothing;
  }
  if (IsControl(byte)) return Ground(byte);
  // The 32nd byte is still swallowed; the 33rd is a key again.
  if (++stringLength_ >= LongestString) state_ = State::Ground;
  return Nothing;
}

Key KeyDecoder::Feed(unsigned char byte) {
  switch (state_) {
    case State::Ground:
      return Ground(byte);
    case State::AfterCarriageReturn:
      // The state is left after one byte, so CR LF LF gives two Enters.
      state_ = State::Ground;
      return byte == controls::LineFeed ? Nothing : Ground(byte);
    case State::Escape:
      return AfterEscape(byte);
    case State::ControlSequence:
      return InControlSequence(byte);
    case State::LinuxFunction:
    case State::SingleShift:
      if (IsControl(byte)) return Ground(byte);
      state_ = State::Ground;
      return Nothing;
    case State::String:
      return InString(byte);
    case State::StringEscape:
      if (byte == '\\') {
        state_ = State::Ground;
        return Nothing;
      }
      return AfterEscape(byte);  // the Esc began a new sequence
  }
  return Nothing;
}

// A sequence already past its Esc, such as ESC [, is left waiting for its rest; an Esc inside a
// string drops the string too.
Key KeyDecoder::Pause() {
  if (!AwaitingSequence()) return Nothing;
  state_ = State::Ground;
  return {KeyKind::Escape, controls::Escape};
}

}  // namespace platform
