#include "platform/faults.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cfenv>
#include <cstddef>

#include "platform/process.h"
#include "platform/signal_table.h"
#include "platform/signals.h"

namespace platform {
namespace {

// A fault this close to the stack pointer, or to the stack's lowest address, is the stack
// running out (the guard region below the stack).
constexpr std::uintptr_t StackFaultReach = 64 * 1024;
// Room for the handler and the report it builds, whatever state the main stack is in.
constexpr std::size_t AlternateStackSize = 64 * 1024;

alignas(16) char AlternateStack[AlternateStackSize];
sigjmp_buf ResumePoint;
std::fenv_t FloatEnvironmentAtStart;
FaultHandlerProc Handler = nullptr;
pthread_t GuardedThread{};
std::uintptr_t StackLowest = 0;
volatile sig_atomic_t HandlingFault = 0;

// A signal sent with kill or raise has no faulting instruction behind it, so it is not reported as
// a fault.
bool SentByProcess(const siginfo_t* info) { return info->si_code <= 0; }  // SI_USER, SI_QUEUE, SI_TKILL...

// Subtracts the smaller from the larger, since an unsigned difference would wrap.
std::uintptr_t Distance(std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; }

std::uintptr_t StackPointer(const ucontext_t* context) {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(context->uc_mcontext.sp);
#else
  (void)context;
  return 0;
#endif
}

ExceptionReport Where(const ucontext_t* context) {
#if defined(__x86_64__)
  // This register slot packs several segment registers; the code segment is its low 16 bits.
  // OnFault fills in the exception number, left 0 here.
  return {0, static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_CSGSFS]) & 0xFFFF,
          static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RIP])};
#elif defined(__aarch64__)
  return {0, 0, static_cast<std::uint64_t>(context->uc_mcontext.pc)};
#else
  (void)context;
  return {0, 0, 0};
#endif
}

bool IsStackOverflow(const siginfo_t* info, const ucontext_t* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Either test is enough. A fault 4096 bytes below StackLowest counts even with the stack pointer
  // 1 MiB away, since 4096 is less than 65536; a distance of exactly 65536 does not count.
  return Distance(address, StackPointer(context)) < StackFaultReach ||
         (StackLowest != 0 && Distance(address, StackLowest) < StackFaultReach);
}

std::uint32_t FloatNumber(int code) {
  switch (code) {
    case FPE_INTDIV: return XcptIntegerDivideByZero;
    case FPE_INTOVF: return XcptIntegerOverflow;
    case FPE_FLTDIV: return XcptFloatDivideByZero;
    case FPE_FLTINV: return XcptFloatInvalidOperation;
    case FPE_FLTOVF: return XcptFloatOverflow;
    case FPE_FLTUND: return XcptFloatUnderflow;
    case FPE_FLTRES: return XcptFloatInexactResult;
    default: return XcptFloatStackCheck;
  }
}

std::uint32_t ExceptionNumber(int signal, const siginfo_t* info, const ucontext_t* context) {
  switch (signal) {
    case SIGSEGV: return IsStackOverflow(info, context) ? XcptBadStack : XcptAccessViolation;
    case SIGBUS: return XcptInPageError;
    case SIGILL: return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? XcptPrivilegedInstruction
                                                                                  : XcptIllegalInstruction;
    case SIGFPE: return FloatNumber(info->si_code);
    default: return info->si_code == TRAP_TRACE ? XcptSingleStep : XcptBreakpoint;
  }
}

// A fault signal that another process sent is no fault of the program's: it ends the process
// as a terminating signal does, at a safe point while a file grows. A fault on a thread of the
// platform's own cannot resume at the trap, which lies on the main thread.
void OnFault(int signal, siginfo_t* info, void* rawContext) {
  if (SentByProcess(info)) {
    TakeEndingSignal(signal);
    return;
  }
  if (!pthread_equal(pthread_self(), GuardedThread)) EndByFaultOffTheMainThread(signal);
  const auto* context = static_cast<const ucontext_t*>(rawContext);
  if (Handler != nullptr && !HandlingFault) {
    HandlingFault = 1;
    ExceptionReport report = Where(context);
    report.ExceptionNumber = ExceptionNumber(signal, info, context);
    Handler(report);  // resumes at the trap, or declines
  }
  EndBySignal(signal);
}

void InstallAlternateStack() {
  stack_t stack{};
  stack.ss_sp = AlternateStack;
  stack.ss_size = sizeof AlternateStack;
  // The alternate stack belongs to the calling thread alone, so the guarded function has to run on
  // this thread, as it does in RunGuarded.
  sigaltstack(&stack, nullptr);
}

void FindStackLowest() {
  pthread_attr_t attributes;
  // On failure StackLowest keeps its value; while that is 0, IsStackOverflow goes by the stack
  // pointer alone.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
  void* lowest = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &lowest, &size) == 0) StackLowest = reinterpret_cast<std::uintptr_t>(lowest);
  pthread_attr_destroy(&attributes);
}

void InstallHandlers(void (*handler)(int, siginfo_t*, void*)) {
  for (const SignalRule& rule : SignalTable) {
    if (rule.Action != SignalAction::Fault) continue;
    const int signal = rule.Signal;
    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_SIGINFO delivers the fault address and registers that the report needs; SA_ONSTACK
    // selects the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

bool RunGuarded(void (*guarded)(), FaultHandlerProc handler) {
  Handler = handler;
  GuardedThread = pthread_self();
  HandlingFault = 0;
  InstallAlternateStack();
  FindStackLowest();
  std::fegetenv(&FloatEnvironmentAtStart);
  InstallHandlers(OnFault);
  if (sigsetjmp(ResumePoint, 1) != 0) {
    std::fesetenv(&FloatEnvironmentAtStart);
    return true;
  }
  guarded();
  return false;
}

// Valid only while RunGuarded is still on the stack; the frames in between are dropped without
// their cleanup.
void ResumeAfterFault() { siglongjmp(ResumePoint, 1); }

// The handler stays installed and declines every fault from here on, so that a fault still
// gives the terminal back before its default action.
void RemoveFaultHandler() { Handler = nullptr; }

}  // namespace platform
