// Processor faults of the program's own thread. While a guarded procedure runs, each fault
// (an access violation, a bus error, an illegal instruction, an arithmetic fault, a trap) is
// handed to the fault handler as the exception number of Quirnel's original system, on an
// alternate stack. The handler either resumes at the point where the guarded procedure was
// started, or declines; a declined fault takes the signal's default action once the terminal
// has been given back, and so does a fault on any other thread, which no handler sees. A fault
// signal sent by another process ends the process as a terminating signal does: by its default
// action, once the terminal has been given back, and while a file grows at its next safe point.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t XcptBreakpoint = 0xC000009F;
inline constexpr std::uint32_t XcptBadStack = 0xC0000027;
inline constexpr std::uint32_t XcptAccessViolation = 0xC0000005;
inline constexpr std::uint32_t XcptInPageError = 0xC0000006;
inline constexpr std::uint32_t XcptIllegalInstruction = 0xC000001C;
inline constexpr std::uint32_t XcptPrivilegedInstruction = 0xC000009D;
inline constexpr std::uint32_t XcptSingleStep = 0xC00000A0;
inline constexpr std::uint32_t XcptIntegerDivideByZero = 0xC000009B;
inline constexpr std::uint32_t XcptIntegerOverflow = 0xC000009C;
inline constexpr std::uint32_t XcptFloatDivideByZero = 0xC0000095;
inline constexpr std::uint32_t XcptFloatInvalidOperation = 0xC0000097;
inline constexpr std::uint32_t XcptFloatOverflow = 0xC0000098;
inline constexpr std::uint32_t XcptFloatUnderflow = 0xC000009A;
inline constexpr std::uint32_t XcptFloatDenormalOperand = 0xC0000094;
inline constexpr std::uint32_t XcptFloatInexactResult = 0xC0000096;
inline constexpr std::uint32_t XcptFloatStackCheck = 0xC0000099;

struct ExceptionReport {
  std::uint32_t ExceptionNumber;
  std::uint64_t CodeSegment;         // the code segment selector (x86-64), else 0
  std::uint64_t InstructionPointer;  // where the fault happened
};

// Called in the signal handler: only async-signal-safe work, no heap. Resumes with
// ResumeAfterFault or returns to decline.
using FaultHandlerProc = void (*)(const ExceptionReport& report);

// Runs guarded with handler installed for its faults. True when a fault resumed here, with
// the floating-point environment of the start restored; false when guarded returned.
bool RunGuarded(void (*guarded)(), FaultHandlerProc handler);

// Leaves the fault handler for the point where RunGuarded started; nothing in between runs.
[[noreturn]] void ResumeAfterFault();

// Removes the handler: later faults meet the system's own handling, once the terminal has
// been given back.
void RemoveFaultHandler();

}  // namespace platform
