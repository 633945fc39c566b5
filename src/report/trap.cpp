/*
 * Turns a thrown failure, an exhausted heap or a processor fault into one pointer that ArmTrap
 * gives back. Thrown failures arrive through its catch clauses; faults arrive through
 * FaultHandler, which builds the failure in a fixed slot, stores it in the armed record and
 * resumes at the guarded call. ArmedTrap links the two sides, so it is set before the guarded code
 * starts and cleared by DisarmTrap.
 */
#include "report/trap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/faults.h"

namespace {

TrapRecord* ArmedTrap = nullptr;

// A failure made from a processor fault is built here, in the handler, without the heap.
// Every kind has the layout of EInOutError at most.
alignas(EInOutError) unsigned char FaultSlot[sizeof(EInOutError)];

using BuildProc = const Exception* (*)(std::string_view message);

// One slot serves all faults: building a failure overwrites the one before, so an earlier pointer
// then shows the new failure.
template <class Kind>
const Exception* BuildInSlot(std::string_view message) {
  static_assert(sizeof(Kind) <= sizeof FaultSlot);
  return new (FaultSlot) Kind(message);
}

struct FaultKind {
  std::uint32_t Number;
  std::string_view Text;
  BuildProc Build;
};

template <class Kind>
constexpr FaultKind Mapping(std::uint32_t number) {
  return {number, Kind::Message, BuildInSlot<Kind>};
}

// Searched from the top by number; several numbers may share a kind, as the last three share
// EMathError.
constexpr FaultKind FaultKinds[] = {
    Mapping<EBreakPoint>(platform::XcptBreakpoint),
    Mapping<EStackFault>(platform::XcptBadStack),
    Mapping<EGPFault>(platform::XcptAccessViolation),
    Mapping<EPageFault>(platform::XcptInPageError),
    Mapping<EInvalidOpCode>(platform::XcptIllegalInstruction),
    Mapping<EInvalidOpCode>(platform::XcptPrivilegedInstruction),
    Mapping<ESingleStep>(platform::XcptSingleStep),
    Mapping<EDivByZero>(platform::XcptIntegerDivideByZero),
    Mapping<EIntOverFlow>(platform::XcptIntegerOverflow),
    Mapping<EZeroDivide>(platform::XcptFloatDivideByZero),
    Mapping<EInvalidOp>(platform::XcptFloatInvalidOperation),
    Mapping<EOverFlow>(platform::XcptFloatOverflow),
    Mapping<EUnderFlow>(platform::XcptFloatUnderflow),
    Mapping<EMathError>(platform::XcptFloatDenormalOperand),
    Mapping<EMathError>(platform::XcptFloatInexactResult),
    Mapping<EMathError>(platform::XcptFloatStackCheck),
};

// "$" and upper-case hexadecimal, at least eight digits.
std::size_t PutHex(char* out, std::uint64_t value) {
  constexpr char Digits[] = "0123456789ABCDEF";
  // Sixteen digits hold any 64-bit value. They come out lowest first: 0x1B gives B, 1, is padded
  // with six zeros and is turned round to $0000001B, nine bytes.
  char reversed[16];
  std::size_t count = 0;
  do {
    reversed[count++] = Digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < 8) reversed[count++] = '0';
  out[0] = '$';
  for (std::size_t i = 0; i < count; ++i) out[1 + i] = reversed[count - 1 - i];
  return count + 1;
}

// The kind's text, CR LF, "at CS:EIP  =", the code segment, ":", the instruction pointer.
std::size_t ComposeFaultMessage(char* out, std::string_view text, const platform::ExceptionReport& report) {
  constexpr std::string_view AddressLead = "\r\nat CS:EIP  =";
  std::size_t length = text.copy(out, text.size());
  length += AddressLead.copy(out + length, AddressLead.size());
  length += PutHex(out + length, report.CodeSegment);
  out[length++] = ':';
  length += PutHex(out + length, report.InstructionPointer);
  return length;
}

// A number missing from the table falls out of the loop and returns with nothing recorded.
void FaultHandler(const platform::ExceptionReport& report) {
  for (const FaultKind& kind : FaultKinds) {
    if (kind.Number != report.ExceptionNumber) continue;
    char message[ShortText::Capacity];
    const std::size_t length = ComposeFaultMessage(message, kind.Text, report);
    // Stored before resuming, because ArmTrap reads it once RunGuarded reports a fault.
    ArmedTrap->PendingFailure = kind.Build({message, length});
    platform::ResumeAfterFault();
  }
}

}  // namespace

const Exception* ArmTrap(TrapRecord& trap, void (*guarded)()) {
  if (ArmedTrap != nullptr) std::abort();
  trap.PendingFailure = nullptr;
  ArmedTrap = &trap;
  try {
    if (!platform::RunGuarded(guarded, FaultHandler)) return nullptr;
  } catch (const Exception& failure) {
    // PendingFailure points into the exception object, which would end with this catch clause if
    // RaisedFailure did not hold it.
    trap.RaisedFailure = std::current_exception();
    trap.PendingFailure = &failure;
  } catch (const std::bad_alloc&) {
    // The language's own heap ran out (the directory search keeps its names there).
    static const EOutOfMemory outOfMemory;
    trap.PendingFailure = &outOfMemory;
  }
  return trap.PendingFailure;
}

void DisarmTrap(TrapRecord& trap) {
  // Only the armed trap is removed, so a second call does nothing.
  if (ArmedTrap != &trap) return;
  platform::RemoveFaultHandler();
  ArmedTrap = nullptr;
}

bool TrapIsArmed() { return ArmedTrap != nullptr; }
