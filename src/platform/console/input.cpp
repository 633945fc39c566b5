#include "platform/console/input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/screen.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr int InputDescriptor = 0;
// How long a lone Esc press waits for the rest of a sequence that it might start.
constexpr int LoneEscapeMilliseconds = 100;

// One read's worth: a pasted answer arrives in one piece.
unsigned char Input[4096];
std::size_t InputAt = 0;
std::size_t InputHave = 0;

enum class Readiness { Input, WokenUp, Quiet, Failed };

Readiness WaitForInput(int quietMilliseconds) {
  struct pollfd waiting[2] = {{InputDescriptor, POLLIN, 0}, {WakeUpDescriptor(), POLLIN, 0}};
  const bool withWakeUps = WakeUpDescriptor() >= 0;
  int ready = 0;
  {
    WaitingOutside outside;
    ready = poll(waiting, withWakeUps ? 2 : 1, quietMilliseconds);
  }
  if (ready < 0) return errno == EINTR ? Readiness::WokenUp : Readiness::Failed;
  if (ready == 0) return Readiness::Quiet;
  if (waiting[1].revents != 0) return Readiness::WokenUp;
  return Readiness::Input;
}

}  // namespace

// A resize or a continue, also one that came with the byte read already, has the screen follow
// the terminal before the byte is given: the key it makes applies to the screen at the size now.
InputEvent NextInputByte(unsigned char& byte, int quietMilliseconds) {
  for (;;) {
    if (ConsoleSignalsPending()) Screen::Console().FollowTerminal();
    if (InputAt < InputHave) break;
    if (HangUpSeen()) return InputEvent::Closed;
    switch (WaitForInput(quietMilliseconds)) {
      case Readiness::Quiet: return InputEvent::Quiet;
      case Readiness::Failed: return InputEvent::Closed;
      case Readiness::WokenUp: DrainWakeUps(); continue;
      case Readiness::Input: break;
    }
    const ssize_t got = read(InputDescriptor, Input, sizeof Input);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return InputEvent::Closed;
    InputAt = 0;
    InputHave = static_cast<std::size_t>(got);
  }
  byte = Input[InputAt++];
  return InputEvent::Byte;
}

KeyEvent NextKey(KeyDecoder& decoder, Key& key) {
  for (;;) {
    unsigned char byte;
    switch (NextInputByte(byte, decoder.AwaitingSequence() ? LoneEscapeMilliseconds : -1)) {
      case InputEvent::Closed: return KeyEvent::Closed;
      case InputEvent::Quiet: key = decoder.Pause(); break;
      case InputEvent::Byte: key = decoder.Feed(byte); break;
    }
    if (key.Kind != KeyKind::None) return KeyEvent::Key;
  }
}

bool InputWaiting() {
  if (InputAt < InputHave) return true;
  struct pollfd waiting {InputDescriptor, POLLIN, 0};
  return poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

void DiscardTypedAhead() {
  tcflush(InputDescriptor, TCIFLUSH);
  InputAt = InputHave = 0;
}

}  // namespace platform
