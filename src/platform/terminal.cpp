/*
 * Remembers one terminal mode in static state and switches between it and raw mode, with signal
 * handlers that restore it before the process stops or ends. SetUpTerminal comes first: until it
 * has saved a mode, EnterRawMode does nothing, and RestoreTerminal acts only while raw mode is on.
 * WaitForKey feeds bytes from a shared buffer to the decoder and polls for more when the buffer
 * runs out; a hang-up reaches it as a flag.
 */
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int InputDescriptor = 0;
constexpr int OutputDescriptor = 1;
// How long a lone Esc press waits for the rest of a sequence that it might start.
constexpr int LoneEscapeMilliseconds = 100;
// Columns assumed when the terminal does not tell its width.
constexpr int DefaultWidth = 80;

struct termios SavedMode;
volatile sig_atomic_t ModeSaved = 0;
volatile sig_atomic_t RawModeOn = 0;
volatile sig_atomic_t HungUp = 0;

unsigned char Input[64];
std::size_t InputAt = 0;
std::size_t InputHave = 0;

int DecideMode() {
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return isatty(InputDescriptor) && isatty(OutputDescriptor) && !dumb;
}

void OnHangUp(int) { HungUp = 1; }

// Interrupt, quit and terminate: the terminal back, then the signal's own default action.
void OnEndingSignal(int signal) {
  RestoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  // The signal is blocked while its own handler runs, so this one stays pending and acts once the
  // handler returns.
  raise(signal);
}

// Suspend: the terminal back while stopped, raw mode again when continued.
void OnSuspend(int) {
  const int savedErrno = errno;
  // RestoreTerminal clears RawModeOn, so the state is noted first; a process stopped outside raw
  // mode then stays outside it.
  const sig_atomic_t wasRaw = RawModeOn;
  RestoreTerminal();
  signal(SIGTSTP, SIG_DFL);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  // Stopped here until continued.
  sigprocmask(SIG_BLOCK, &suspend, nullptr);
  struct sigaction again {};
  again.sa_handler = OnSuspend;
  sigaction(SIGTSTP, &again, nullptr);
  if (wasRaw) EnterRawMode();
  errno = savedErrno;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);  // no SA_RESTART: a waiting poll wakes up
}

}  // namespace

bool TerminalMode() {
  static const int mode = DecideMode();
  return mode != 0;
}

bool OutputIsTerminal() {
  static const int terminal = isatty(OutputDescriptor);
  return terminal != 0;
}

void SetUpTerminal() {
  Handle(SIGPIPE, SIG_IGN);
  Handle(SIGHUP, OnHangUp);
  if (!TerminalMode()) return;
  // ModeSaved is set only once SavedMode is filled, and before the handlers that restore the
  // terminal are installed.
  if (tcgetattr(InputDescriptor, &SavedMode) == 0) ModeSaved = 1;
  Handle(SIGINT, OnEndingSignal);
  Handle(SIGQUIT, OnEndingSignal);
  Handle(SIGTERM, OnEndingSignal);
  Handle(SIGTSTP, OnSuspend);
}

void EnterRawMode() {
  if (!ModeSaved) return;
  // Starting from SavedMode rather than the current mode makes a repeated call give the same
  // result.
  struct termios raw = SavedMode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(InputDescriptor, TCSANOW, &raw) == 0) RawModeOn = 1;
}

void RestoreTerminal() {
  if (!RawModeOn) return;
  const int savedErrno = errno;
  tcsetattr(InputDescriptor, TCSANOW, &SavedMode);
  RawModeOn = 0;
  errno = savedErrno;
}

int TerminalWidth() {
  struct winsize size {};
  if (ioctl(OutputDescriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DefaultWidth;
  return size.ws_col;
}

void WriteToOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(OutputDescriptor, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool HangUpSeen() { return HungUp != 0; }

// Bytes left from one read serve later calls: if 3 arrive and the first makes a key, the next call
// goes on at InputAt 1 without polling. The poll has no time limit unless the decoder is inside a
// sequence; then 100 ms of silence let Pause settle it.
KeyWait WaitForKey(KeyDecoder& decoder, Key& key) {
  for (;;) {
    while (InputAt < InputHave) {
      key = decoder.Feed(Input[InputAt++]);
      if (key.Kind != KeyKind::None) return KeyWait::Key;
    }
    if (HungUp) return KeyWait::Closed;
    struct pollfd waiting {InputDescriptor, POLLIN, 0};
    const int ready = poll(&waiting, 1, decoder.AwaitingSequence() ? LoneEscapeMilliseconds : -1);
    // A handler that ran during the poll lands here, and the next turn looks at HungUp again.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return KeyWait::Closed;
    if (ready == 0) {
      key = decoder.Pause();
      if (key.Kind != KeyKind::None) return KeyWait::Key;
      continue;
    }
    const ssize_t got = read(InputDescriptor, Input, sizeof Input);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return KeyWait::Closed;
    // The buffer was used up before the poll, so the read overwrote nothing undecoded.
    InputAt = 0;
    InputHave = static_cast<std::size_t>(got);
  }
}

void DiscardTypedAhead() {
  tcflush(InputDescriptor, TCIFLUSH);
  InputAt = InputHave = 0;
}

}  // namespace platform
