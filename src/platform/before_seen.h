// Before anything can be seen from outside, what the run holds back (the output's bytes that
// its writes have not yet put into the file) is brought into the file. One hook does it,
// installed once at start-up by the entry; each place below calls it first:
//
//   ConsoleRow         a console row, before its bytes go out (the console)
//   Report             a failure report, before it is shown (the reports)
//   TerminatingSignal  a terminating signal, before the process ends by it (the signals, at a
//                      safe point of the copy)
//   OpenOrClose        a line file's open or close, before the system is called (line files)
//   EndOfProcess       the end of the process (the process)
//
// The hook may raise a failure at a console row and at an open or close (a write that failed
// is told there, before anything that would come after it), and nowhere else.
#pragma once

namespace platform {

enum class SeenBy { ConsoleRow, Report, TerminatingSignal, OpenOrClose, EndOfProcess };

using BeforeSeenHook = void (*)(SeenBy point);

// Installs the hook; none (nullptr) until then, and nothing is held back before it.
void InstallBeforeSeen(BeforeSeenHook hook);

// Calls the hook for the point.
void BeforeSeen(SeenBy point);

}  // namespace platform
