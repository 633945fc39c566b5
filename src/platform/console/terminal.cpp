#include "platform/console/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console/escape_sequences.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int InputDescriptor = 0;
constexpr int OutputDescriptor = 1;
constexpr int ErrorDescriptor = 2;
// Columns assumed when the terminal does not tell its width.
constexpr int DefaultWidth = 80;
// How often a program continued in the background looks whether it is in the foreground again.
constexpr int ForegroundLookMilliseconds = 100;

// Read as the terminal is given back, also by a handler on another thread (a fault there).
struct termios SavedMode;
std::atomic<bool> ModeSaved{false};
std::atomic<bool> ModeChanged{false};  // raw or quiet: the remembered mode is to be given back
std::atomic<bool> CursorHidden{false};

int DecideMode() {
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return isatty(InputDescriptor) && isatty(OutputDescriptor) && !dumb;
}

void Apply(const struct termios& mode) {
  ModeChanged = true;
  RetryInterrupted([&] { return tcsetattr(InputDescriptor, TCSANOW, &mode); });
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

bool InputIsTerminal() {
  static const int terminal = isatty(InputDescriptor);
  return terminal != 0;
}

bool InputEchoesLineFeed() {
  struct termios mode {};
  if (tcgetattr(InputDescriptor, &mode) != 0) return false;
  const tcflag_t flags = mode.c_lflag;
  // Where lines are collected (ICANON), an LF is echoed as a line end with ECHO, or with ECHONL
  // alone; byte by byte, ECHO shows it as ^J where ECHOCTL is on, which ends no row.
  if ((flags & ICANON) != 0) return (flags & (ECHO | ECHONL)) != 0;
  return (flags & ECHO) != 0 && (flags & ECHOCTL) == 0;
}

bool OutputIsFile() {
  struct stat status {};
  return StatusOf(OutputDescriptor, status) == 0 && S_ISREG(status.st_mode);
}

bool ErrorIsTerminal() {
  static const int terminal = isatty(ErrorDescriptor);
  return terminal != 0;
}

void SaveTerminalMode() {
  if (TerminalMode() && tcgetattr(InputDescriptor, &SavedMode) == 0) ModeSaved = true;
}

void EnterRawMode() {
  if (!ModeSaved) return;
  struct termios raw = SavedMode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  Apply(raw);
}

void EnterQuietMode() {
  if (!ModeSaved) return;
  struct termios quiet = SavedMode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  Apply(quiet);
}

void HideCursor() {
  if (!ModeSaved) return;
  CursorHidden = true;
  WriteToOutput(escapes::HideCursor);
}

void ShowCursor() {
  if (!CursorHidden.exchange(false)) return;
  WriteToOutput(escapes::ShowCursor);
}

// A process outside the terminal's foreground is stopped by SIGTTOU as it changes the mode (or
// writes, with TOSTOP), unless that signal is blocked: then the call goes through. Stopped in
// a suspend's give-back, a continue would only let it stop once more.
void RestoreTerminal() {
  const int savedErrno = errno;
  sigset_t stopByOutput;
  sigset_t previous;
  sigemptyset(&stopByOutput);
  sigaddset(&stopByOutput, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &stopByOutput, &previous);
  ShowCursor();
  if (ModeChanged.exchange(false)) {
    RetryInterrupted([] { return tcsetattr(InputDescriptor, TCSANOW, &SavedMode); });
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = savedErrno;
}

// No signal tells that the group came to the foreground: fg continues a job that a shell saw
// stopped, and a wrapper's job (sh -c) runs on while the program waits. It is looked for every
// ForegroundLookMilliseconds.
void AwaitTheForeground() {
  for (;;) {
    const pid_t foreground = tcgetpgrp(InputDescriptor);
    if (foreground < 0 || foreground == getpgrp()) return;  // a terminal that does not tell: as before
    WaitingOutside outside;
    poll(nullptr, 0, ForegroundLookMilliseconds);
  }
}

int TerminalWidth() {
  struct winsize size {};
  if (ioctl(OutputDescriptor, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DefaultWidth;
  return size.ws_col;
}

int TerminalHeight() {
  struct winsize size {};
  if (ioctl(OutputDescriptor, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void WriteToOutput(std::string_view bytes) { static_cast<void>(WriteFully(OutputDescriptor, bytes)); }

}  // namespace platform
