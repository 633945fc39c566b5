// The key decoder: turns the bytes that a terminal sends for keys into the keys a line editor
// acts on. Keys that yield no character (cursor and function keys, any escape sequence) are
// skipped whole by their grammar, also when a sequence arrives split across reads. The bytes
// come from a keyboard, not from a terminal's reports: a control key inside a sequence (CR,
// LF, Ctrl-D...) ends the sequence and keeps its own meaning, and a string (OSC, DCS...) also
// ends at CAN or SUB and after LongestString bytes.
#pragma once

#include <cstdint>

namespace platform {

enum class KeyKind {
  None,       // the byte belongs to a sequence that is skipped, or completes nothing yet
  Character,  // a byte that yields a character (control characters included)
  Backspace,  // DEL or BS
  Enter,      // CR or LF (an LF right after a CR belongs to the same Enter)
  Escape,     // a lone Esc press
};

struct Key {
  KeyKind Kind;
  unsigned char Byte;  // for Character
};

class KeyDecoder {
 public:
  Key Feed(unsigned char byte);

  // The most bytes a string holds before the keys after it count again: an Alt+] typed by
  // hand swallows no more than these.
  static constexpr int LongestString = 32;

  // True right after an Esc byte: whether a sequence follows is known only from what comes
  // next, so the reader waits briefly and calls Pause when nothing came.
  bool AwaitingSequence() const { return state_ == State::Escape || state_ == State::StringEscape; }
  // Nothing followed the Esc: it was a key of its own.
  Key Pause();

 private:
  enum class State {
    Ground,
    AfterCarriageReturn,
    Escape,          // ESC seen
    ControlSequence, // ESC [ ... up to a final byte
    LinuxFunction,   // ESC [ [ and one byte more
    SingleShift,     // ESC O and one byte more
    String,          // ESC ] / P / X / ^ / _ ... up to BEL or ESC '\'
    StringEscape,    // ESC inside a string
  };
  // A byte in the ground state; also a control byte that ends the sequence it interrupts.
  Key Ground(unsigned char byte);
  Key AfterEscape(unsigned char byte);
  Key InControlSequence(unsigned char byte);
  Key InString(unsigned char byte);
  State state_ = State::Ground;
  bool firstInSequence_ = false;
  int stringLength_ = 0;
};

}  // namespace platform
