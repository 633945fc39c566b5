#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cfenv>
#include <csignal>

#include "platform/before_seen.h"

namespace platform {
namespace {

void (*TerminalGiveBack)() = nullptr;

// Delivers the signal with its default action: set, raised (pending while its handler runs),
// then let through.
void TakeDefaultAction(int signal, struct sigaction& previous) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, &previous);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

}  // namespace

void ResetFloatingPoint() { std::fesetenv(FE_DFL_ENV); }

void SetTerminalGiveBack(void (*giveBack)()) { TerminalGiveBack = giveBack; }

void GiveBackTerminal() {
  if (TerminalGiveBack != nullptr) TerminalGiveBack();
}

void ExitProcess(std::uint32_t status) {
  SettleLast();
  GiveBackTerminal();
  _exit(static_cast<int>(status));
}

// Outputs grow only while ending signals wait for safe points, so that the settle here writes
// only at one of them; otherwise nothing is held back and it gives back the reserves alone.
void EndBySignal(int signal) {
  SettleLast();
  GiveBackTerminal();
  struct sigaction previous {};
  TakeDefaultAction(signal, previous);
  _exit(128 + signal);  // a default action that did not end the process
}

void EndByFaultOffTheMainThread(int signal) {
  GiveBackTerminal();
  struct sigaction previous {};
  TakeDefaultAction(signal, previous);
  _exit(128 + signal);
}

void StopBySignal(int signal) {
  struct sigaction previous {};
  TakeDefaultAction(signal, previous);
  // Stopped here until continued.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(signal, &previous, nullptr);
}

}  // namespace platform
