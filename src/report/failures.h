// The failure kinds: one tree rooted at Exception, each kind with its fixed message text.
// Failures are raised as C++ exceptions (RaiseFailure, in the trap module) and caught in one
// place only, the trap. A failure holds its message in place, so that one can be made with
// the memory pool exhausted, and inside the fault handler, without the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/short_text.h"

// Room for a failure's detail: a joined path of two 255-byte parts, and the reason.
inline constexpr std::size_t DetailCapacity = 640;

class Exception {
 public:
  // Create: records the kind and a copy of the text (its first 255 bytes).
  explicit Exception(std::string_view message) : FMessage(message) {}
  virtual ~Exception() = default;  // Destroy

  const ShortText& GetMessage() const { return FMessage; }
  // Replaces the text, its first 255 bytes kept as at Create.
  void SetMessage(std::string_view message) { FMessage.Assign(message); }

  // The detail line of the first report: what failed and why, "subject: reason (code N)",
  // or empty. Composed in place, its first DetailCapacity bytes kept.
  std::string_view GetDetail() const { return {FDetail, FDetailLength}; }
  void SetDetail(std::string_view subject, std::string_view reason, std::uint32_t code);

 private:
  ShortText FMessage;
  std::uint16_t FDetailLength = 0;
  char FDetail[DetailCapacity];
};

// Kinds that carry the code of the failed operation (never shown in a report).
class EInOutError : public Exception {
 public:
  static constexpr std::string_view Message = "Input/Output error exception (EInOutError) occured";
  explicit EInOutError(std::uint16_t code) : EInOutError(Message, code) {}
  std::uint16_t ErrorCode;

 protected:
  EInOutError(std::string_view message, std::uint16_t code) : Exception(message), ErrorCode(code) {}
};

class EInvalidFileName : public EInOutError {
 public:
  static constexpr std::string_view Message = "Invalid file name exception (EInvalidFileName) occured";
  explicit EInvalidFileName(std::uint16_t code) : EInOutError(Message, code) {}
};

class EFileNotFound : public EInOutError {
 public:
  static constexpr std::string_view Message = "File not found exception (EFileNotFound) occured";
  explicit EFileNotFound(std::uint16_t code) : EInOutError(Message, code) {}
};

// A kind that carries only its text; a processor fault's text is followed by the address.
#define QUIRNEL_FAILURE_KIND(Kind, Base, Text)                        \
  class Kind : public Base {                                          \
   public:                                                            \
    static constexpr std::string_view Message = Text;                 \
    explicit Kind(std::string_view message = Message) : Base(message) {} \
  }

// Groups: nothing raises them and they have no text of their own.
#define QUIRNEL_FAILURE_GROUP(Group, Base)                            \
  class Group : public Base {                                         \
   protected:                                                         \
    explicit Group(std::string_view message) : Base(message) {}       \
  }

QUIRNEL_FAILURE_KIND(EOutOfMemory, Exception, "Out of memory exception (EOutOfMemory) occured");
QUIRNEL_FAILURE_KIND(EInvalidPointer, Exception, "Invalid pointer operation exception (EInvalidPointer) occured");

QUIRNEL_FAILURE_KIND(EMathError, Exception, "General float exception (EMathError) occured");
QUIRNEL_FAILURE_KIND(EZeroDivide, EMathError, "Float zero divide exception (EZeroDivide) occured");
QUIRNEL_FAILURE_KIND(EInvalidOp, EMathError, "Float invalid operation exception (EInvalidOp) occured");
QUIRNEL_FAILURE_KIND(EOverFlow, EMathError, "Float overflow exception (EOverFlow) occured");
QUIRNEL_FAILURE_KIND(EUnderFlow, EMathError, "Float underflow exception (EUnderFlow) occured");

QUIRNEL_FAILURE_GROUP(EIntError, Exception);
QUIRNEL_FAILURE_KIND(EDivByZero, EIntError, "Integer divide by zero exception (EDivByZero) occured");
QUIRNEL_FAILURE_KIND(EIntOverFlow, EIntError, "Integer overflow exception (EIntOverFlow) occured");

QUIRNEL_FAILURE_GROUP(EProcessorException, Exception);
QUIRNEL_FAILURE_KIND(EBreakPoint, EProcessorException, "Breakpoint exception (EBreakPoint) occured");
QUIRNEL_FAILURE_KIND(ESingleStep, EProcessorException, "Single step exception (ESingleStep) occured");
QUIRNEL_FAILURE_GROUP(EFault, EProcessorException);
QUIRNEL_FAILURE_KIND(EGPFault, EFault, "Access violation exception (EGPFault) occured");
QUIRNEL_FAILURE_KIND(EStackFault, EFault, "Stack fault exception (EStackFault) occured");
QUIRNEL_FAILURE_KIND(EPageFault, EFault, "Page fault exception (EPageFault) occured");
QUIRNEL_FAILURE_KIND(EInvalidOpCode, EFault, "Invalid instruction exception (EInvalidOpCode) occured");

#undef QUIRNEL_FAILURE_KIND
#undef QUIRNEL_FAILURE_GROUP
