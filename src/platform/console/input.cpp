#include "platform/console/input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/console/clock.h"
#include "platform/console/control_bytes.h"
#include "platform/console/escape_sequences.h"
#include "platform/console/terminal.h"
#include "platform/signals.h"

namespace platform {
namespace {

constexpr int InputDescriptor = 0;
// How long a lone Esc press waits for the rest of a sequence that it might start.
constexpr int LoneEscapeMilliseconds = 100;
// How long a cursor position report is waited for: a terminal answers at once, also over a
// slow link or to a program that a busy machine gives few turns; one that answers nothing
// costs no more than this.
constexpr int ReportMilliseconds = 2000;
// How long the reports still owed are waited for before raw mode ends.
constexpr int OwedReportsMilliseconds = 1000;

// One read's worth: a pasted answer arrives in one piece.
unsigned char Input[4096];
std::size_t InputAt = 0;
std::size_t InputHave = 0;

int OwedReports = 0;  // questions asked whose reports have not arrived yet

bool SignalPending() {
  DrainWakeUps();
  return ConsoleSignalsPending();
}

enum class Readiness { Input, WokenUp, Quiet, Failed };
enum class WakeUps { Taken, Left };  // Left: they wait for the next key's wait

Readiness WaitForInput(int quietMilliseconds, WakeUps wakeUps = WakeUps::Taken) {
  struct pollfd waiting[2] = {{InputDescriptor, POLLIN, 0}, {WakeUpDescriptor(), POLLIN, 0}};
  const bool withWakeUps = wakeUps == WakeUps::Taken && WakeUpDescriptor() >= 0;
  const int ready = poll(waiting, withWakeUps ? 2 : 1, quietMilliseconds);
  if (ready < 0) return errno == EINTR ? Readiness::WokenUp : Readiness::Failed;
  if (ready == 0) return Readiness::Quiet;
  if (waiting[1].revents != 0) return Readiness::WokenUp;
  return Readiness::Input;
}

// A cursor position report, ESC [ row ; column R, in the bytes not yet taken: taken out of
// them, the rest kept in their order.
bool TakeCursorReport(CursorPlace& report) {
  for (std::size_t start = InputAt; start + 6 <= InputHave; ++start) {  // ESC [ 1 ; 1 R at the least
    if (Input[start] != controls::Escape || Input[start + 1] != '[') continue;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    std::size_t at = start + 2;
    for (; at < InputHave; ++at) {
      const unsigned char byte = Input[at];
      if (byte >= '0' && byte <= '9' && numbers[which] < 100000) {
        numbers[which] = numbers[which] * 10 + (byte - '0');
        digits = true;
      } else if (byte == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (at == InputHave || Input[at] != 'R' || which != 1 || !digits) continue;
    report = {numbers[0] - 1, numbers[1] - 1, false};
    std::memmove(Input + start, Input + at + 1, InputHave - at - 1);
    InputHave -= at + 1 - start;
    --OwedReports;
    return true;
  }
  return false;
}

// Reads what arrives into the room behind the bytes not yet taken, until deadline; false when
// nothing more can come (the deadline, a full buffer, the end of input). What has arrived is
// read also once the deadline has passed: a program that got no turn meanwhile (a busy
// machine) still finds the answer that the terminal gave in time.
bool ReadMoreUntil(std::int64_t deadline) {
  if (InputAt > 0) {
    std::memmove(Input, Input + InputAt, InputHave - InputAt);
    InputHave -= InputAt;
    InputAt = 0;
  }
  if (InputHave == sizeof Input) return false;
  const std::int64_t left = deadline - NowInMilliseconds();
  switch (WaitForInput(left > 0 ? static_cast<int>(left) : 0, WakeUps::Left)) {
    case Readiness::Quiet:
    case Readiness::Failed: return false;
    case Readiness::WokenUp: return left > 0;  // a signal's interruption
    case Readiness::Input: break;
  }
  const ssize_t got = read(InputDescriptor, Input + InputHave, sizeof Input - InputHave);
  if (got < 0) return left > 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
  if (got == 0) return false;
  InputHave += static_cast<std::size_t>(got);
  return true;
}

// Takes the reports owed out of what was read, the last of them into last; one that is not
// whole yet waits for its rest.
void TakeOwedReports(CursorPlace& last) {
  while (OwedReports > 0 && TakeCursorReport(last)) {
  }
}

// Takes the reports owed, reading more until all came or the deadline; true when all came.
bool TakeOwedReportsUntil(std::int64_t deadline, CursorPlace& last) {
  do {
    TakeOwedReports(last);
  } while (OwedReports > 0 && ReadMoreUntil(deadline));
  return OwedReports == 0;
}

}  // namespace

bool AskCursorPosition(CursorPlace& place) {
  WriteToOutput(escapes::CursorPositionRequest);
  // Reports still owed come first, in the order of their questions: the last one is this one's.
  ++OwedReports;
  return TakeOwedReportsUntil(NowInMilliseconds() + ReportMilliseconds, place);
}

void SettleCursorReports() {
  if (!InRawMode()) return;
  CursorPlace late;
  TakeOwedReportsUntil(NowInMilliseconds() + OwedReportsMilliseconds, late);
}

InputEvent NextInputByte(unsigned char& byte, int quietMilliseconds) {
  bool signalled = ConsoleSignalsPending();
  while (InputAt == InputHave) {
    if (HangUpSeen()) return InputEvent::Closed;
    if (signalled) return InputEvent::Signal;
    switch (WaitForInput(quietMilliseconds)) {
      case Readiness::Quiet: return InputEvent::Quiet;
      case Readiness::Failed: return InputEvent::Closed;
      case Readiness::WokenUp: signalled = SignalPending(); continue;
      case Readiness::Input: break;
    }
    const ssize_t got = read(InputDescriptor, Input, sizeof Input);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) return InputEvent::Closed;
    InputAt = 0;
    InputHave = static_cast<std::size_t>(got);
    CursorPlace late;
    TakeOwedReports(late);
  }
  byte = Input[InputAt++];
  return InputEvent::Byte;
}

KeyEvent NextKey(KeyDecoder& decoder, Key& key) {
  for (;;) {
    unsigned char byte;
    switch (NextInputByte(byte, decoder.AwaitingSequence() ? LoneEscapeMilliseconds : -1)) {
      case InputEvent::Closed: return KeyEvent::Closed;
      case InputEvent::Signal: return KeyEvent::Signal;
      case InputEvent::Quiet: key = decoder.Pause(); break;
      case InputEvent::Byte: key = decoder.Feed(byte); break;
    }
    if (key.Kind != KeyKind::None) return KeyEvent::Key;
  }
}

bool InputWaiting() { return InputAt < InputHave || WaitForInput(0, WakeUps::Left) == Readiness::Input; }

void DiscardTypedAhead() {
  tcflush(InputDescriptor, TCIFLUSH);
  InputAt = InputHave = 0;
}

}  // namespace platform
