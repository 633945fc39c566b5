#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <csignal>
#include <mutex>
#include <string_view>

#include "platform/engine_settles.h"

namespace platform {
namespace {

void (*TerminalGiveBack)(int) = nullptr;
void (*TerminalGiveBackAtSafePoint)(int) = nullptr;

std::mutex TheRun;
thread_local bool HoldingTheRun = false;
// Set as an end of the process begins, by the thread that holds the run.
std::atomic<bool> Ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in signal handlers");

void KeepTheRunToTheEnd() { Ending.store(true); }

// The parent of a process, from /proc (async-signal-safe calls only); 0 where it cannot be read.
pid_t ParentOf(pid_t process) {
  char path[40] = "/proc/";
  char* at = path + 6;
  char digits[12];
  int count = 0;
  for (pid_t rest = process; rest > 0 && count < 11; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
  while (count > 0) *at++ = digits[--count];
  for (const char c : std::string_view("/stat")) *at++ = c;
  *at = 0;
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return 0;
  char stat[512];
  const ssize_t got = read(descriptor, stat, sizeof stat - 1);
  close(descriptor);
  if (got <= 0) return 0;
  // pid (name) state ppid ...: the name may hold spaces and parentheses, so from its last ')'.
  std::string_view fields(stat, static_cast<std::size_t>(got));
  const std::size_t nameEnd = fields.rfind(')');
  if (nameEnd == std::string_view::npos || nameEnd + 4 >= fields.size()) return 0;
  pid_t parent = 0;
  for (std::size_t i = nameEnd + 4; i < fields.size() && fields[i] >= '0' && fields[i] <= '9'; ++i) {
    parent = parent * 10 + (fields[i] - '0');
  }
  return parent;
}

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

void SetTerminalGiveBack(void (*giveBack)(int), void (*atSafePoint)(int)) {
  TerminalGiveBack = giveBack;
  TerminalGiveBackAtSafePoint = atSafePoint;
}

void GiveBackTerminal(int signal) {
  if (TerminalGiveBack != nullptr) TerminalGiveBack(signal);
}

void HoldTheRun() {
  if (HoldingTheRun) return;
  TheRun.lock();
  HoldingTheRun = true;
}

bool LetGoOfTheRun() {
  if (!HoldingTheRun || Ending.load()) return false;
  HoldingTheRun = false;
  TheRun.unlock();
  return true;
}

void TakeTheRun() {
  TheRun.lock();
  HoldingTheRun = true;
}

// The group is orphaned where no member has a parent in another group of the same session:
// looked for up the process's own ancestors within its group (a shell that runs it by
// `sh -c` without job control shares its group).
bool StopWouldBeDiscarded() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  pid_t member = getpid();
  for (int depth = 0; depth < 32; ++depth) {
    const pid_t parent = depth == 0 ? getppid() : ParentOf(member);
    if (parent <= 0) return true;
    const pid_t parentGroup = getpgid(parent);
    if (parentGroup < 0) return true;
    if (parentGroup != group) return getsid(parent) != session;
    member = parent;
  }
  return true;
}

void ExitProcess(std::uint32_t status) {
  KeepTheRunToTheEnd();
  SettleLast();
  if (TerminalGiveBackAtSafePoint != nullptr) TerminalGiveBackAtSafePoint(0);
  _exit(static_cast<int>(status));
}

// Outputs grow only while ending signals wait for safe points, so that the settle here writes
// only at one of them; otherwise nothing is held back and it gives back the reserves alone.
void EndBySignal(int signal) {
  KeepTheRunToTheEnd();
  SettleLast();
  EndByFaultOffTheMainThread(signal);
}

void EndBySignalAtSafePoint(int signal) {
  KeepTheRunToTheEnd();
  SettleLast();
  if (TerminalGiveBackAtSafePoint != nullptr) TerminalGiveBackAtSafePoint(signal);
  struct sigaction previous {};
  TakeDefaultAction(signal, previous);
  _exit(128 + signal);  // a default action that did not end the process
}

void EndByFaultOffTheMainThread(int signal) {
  GiveBackTerminal(signal);
  struct sigaction previous {};
  TakeDefaultAction(signal, previous);
  _exit(128 + signal);  // a default action that did not end the process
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
