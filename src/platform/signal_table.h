// Every signal that the process handles, and what it does, in one table: the signal policy
// installs its handlers from it, and the trap's fault handlers take their signals from it.
#pragma once

#include <csignal>

namespace platform {

enum class SignalAction {
  Ignore,     // a failed write is reported by the write instead (SIGPIPE, SIGXFSZ)
  End,        // ends the process by its default action, at a safe point while a file grows
  Fault,      // a processor fault: the trap's while one is armed, else its default action
  HangUp,     // recorded: it closes the console at a prompt and is not taken otherwise
  Suspend,    // the terminal given back while stopped
  Resize,     // recorded, for the waits to redraw
  Continue,   // recorded, for the waits to enter raw mode again and redraw
};

struct SignalRule {
  int Signal;
  SignalAction Action;
};

// The real-time signals, whose numbers are known only at run time, end the process too.
inline constexpr SignalRule SignalTable[] = {
    {SIGPIPE, SignalAction::Ignore},   {SIGXFSZ, SignalAction::Ignore},
    {SIGINT, SignalAction::End},       {SIGQUIT, SignalAction::End},     {SIGTERM, SignalAction::End},
    {SIGABRT, SignalAction::End},      {SIGUSR1, SignalAction::End},     {SIGUSR2, SignalAction::End},
    {SIGALRM, SignalAction::End},      {SIGVTALRM, SignalAction::End},   {SIGPROF, SignalAction::End},
    {SIGIO, SignalAction::End},        {SIGPWR, SignalAction::End},      {SIGSYS, SignalAction::End},
    {SIGXCPU, SignalAction::End},      {SIGSTKFLT, SignalAction::End},
    {SIGSEGV, SignalAction::Fault},    {SIGBUS, SignalAction::Fault},    {SIGILL, SignalAction::Fault},
    {SIGFPE, SignalAction::Fault},     {SIGTRAP, SignalAction::Fault},
    {SIGHUP, SignalAction::HangUp},    {SIGTSTP, SignalAction::Suspend},
    {SIGWINCH, SignalAction::Resize},  {SIGCONT, SignalAction::Continue},
};

}  // namespace platform
