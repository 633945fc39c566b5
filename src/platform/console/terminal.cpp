#include "platform/console/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

struct termios SavedMode;
volatile sig_atomic_t ModeSaved = 0;
volatile sig_atomic_t ModeChanged = 0;  // raw or quiet: the remembered mode is to be given back
volatile sig_atomic_t CursorHidden = 0;

int DecideMode() {
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return isatty(InputDescriptor) && isatty(OutputDescriptor) && !dumb;
}

void Apply(const struct termios& mode) {
  ModeChanged = 1;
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
  if (TerminalMode() && tcgetattr(InputDescriptor, &SavedMode) == 0) ModeSaved = 1;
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
  CursorHidden = 1;
  WriteToOutput(escapes::HideCursor);
}

void ShowCursor() {
  if (!CursorHidden) return;
  CursorHidden = 0;
  WriteToOutput(escapes::ShowCursor);
}

void RestoreTerminal() {
  const int savedErrno = errno;
  ShowCursor();
  if (ModeChanged) {
    RetryInterrupted([] { return tcsetattr(InputDescriptor, TCSANOW, &SavedMode); });
    ModeChanged = 0;
  }
  errno = savedErrno;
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
