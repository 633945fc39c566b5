// The error trap with real processor faults and real failures, each in a child process:
// the report's text, the address text's format, and the exit status.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <new>
#include <ostream>
#include <string>

#include "linefile/line_file.h"
#include "report/end_of_run.h"
#include "report/failures.h"
#include "report/memory_pool.h"
#include "report/run_time.h"
#include "report/trap.h"

namespace {

// Keeps the compiler from folding the faults away.
volatile int Zero = 0;
volatile int Seven = 7;
volatile double FloatZero = 0.0;
volatile double Sink = 0.0;
int* volatile NullPointer = nullptr;

// The faults are deliberate: the sanitizers are told not to report them first.
#define DELIBERATE_FAULT __attribute__((no_sanitize("undefined")))

// The pointer is read from a volatile, so the compiler cannot know it is null and drop the store.
// The trapped run reports this write as EGPFault; the same write with the trap disarmed kills the
// process with SIGSEGV.
DELIBERATE_FAULT void WriteThroughNull() { *NullPointer = 1; }
DELIBERATE_FAULT void DivideByZero() { Sink = Seven / Zero; }
void IllegalInstruction() { __builtin_trap(); }

#if defined(__x86_64__)
void Breakpoint() { asm volatile("int3"); }
// Sets bit 8 of the flags, the trap flag, through a copy on the stack. The processor traps after
// the instruction that follows popfq, so the nop is there to be that instruction.
void SingleStep() { asm volatile("pushfq\n orq $0x100, (%%rsp)\n popfq\n nop" ::: "memory", "cc"); }
#endif

// Maps one page of a file and then cuts the file to nothing: the mapping stays valid but has no
// bytes behind it, so the read raises SIGBUS, where an unmapped address would raise SIGSEGV.
void BusError() {
  char path[] = "/tmp/quirnel-bus-XXXXXX";
  const int fd = mkstemp(path);
  // The name goes at once because the process dies in this function; the open descriptor keeps the
  // file alive until then.
  unlink(path);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  auto* mapped = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  ASSERT_EQ(ftruncate(fd, 0), 0);
  Sink = mapped[0];
}

volatile bool KeepGoing = true;
// Each call must keep its own kilobyte on the stack. The volatile frame is read after the inner
// call returns, which rules out a tail call, and the volatile KeepGoing hides that the recursion
// has no end.
int Deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return (KeepGoing ? Deeper(depth + 1) : 0) + frame[0];
}
void StackOverflow() { Sink = Deeper(0); }

template <int Exception>
void FloatFault() {
  // Floating-point exceptions are masked by default, and the operation would quietly give an
  // infinity or a NaN. Only the one under test is unmasked, so another flag raised by the same
  // operation does not trap.
  feenableexcept(Exception);
  // Adding FloatZero forces each operand to be computed at run time. The overflow case multiplies
  // 1e308 by 1e308, far above the largest double of about 1.8e308; the inexact case is 1/3, which
  // has no finite binary form.
  Sink = Exception == FE_DIVBYZERO ? 1.0 / FloatZero
         : Exception == FE_INVALID ? FloatZero / FloatZero
         : Exception == FE_OVERFLOW ? 1e308 * (FloatZero + 1e308)
         : Exception == FE_UNDERFLOW ? 1e-308 * (FloatZero + 1e-308)
                                     : 1.0 / (FloatZero + 3.0);
}

struct Fault {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  void (*Cause)();
  // A regular expression matched against the child's standard error, hence the escaped
  // parentheses.
  const char* Message;
};

const Fault Faults[] = {
    {"NullWrite", WriteThroughNull, "Access violation exception \\(EGPFault\\) occured"},
    {"IntegerDivision", DivideByZero, "Integer divide by zero exception \\(EDivByZero\\) occured"},
    {"IllegalInstruction", IllegalInstruction, "Invalid instruction exception \\(EInvalidOpCode\\) occured"},
#if defined(__x86_64__)
    {"Breakpoint", Breakpoint, "Breakpoint exception \\(EBreakPoint\\) occured"},
    {"SingleStep", SingleStep, "Single step exception \\(ESingleStep\\) occured"},
#endif
    {"BusError", BusError, "Page fault exception \\(EPageFault\\) occured"},
    {"StackOverflow", StackOverflow, "Stack fault exception \\(EStackFault\\) occured"},
    {"FloatZeroDivide", FloatFault<FE_DIVBYZERO>, "Float zero divide exception \\(EZeroDivide\\) occured"},
    {"FloatInvalid", FloatFault<FE_INVALID>, "Float invalid operation exception \\(EInvalidOp\\) occured"},
    {"FloatOverflow", FloatFault<FE_OVERFLOW>, "Float overflow exception \\(EOverFlow\\) occured"},
    {"FloatUnderflow", FloatFault<FE_UNDERFLOW>, "Float underflow exception \\(EUnderFlow\\) occured"},
    {"FloatInexact", FloatFault<FE_INEXACT>, "General float exception \\(EMathError\\) occured"},
};

// The test's name in listings, in place of the record's bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.Name; }

// The lambda given to RunInTrap captures nothing, so the cause reaches it through this variable.
void (*Cause)() = nullptr;

// Called inside EXPECT_EXIT, so the flags and the pool it sets up change only the child process.
// RunInTrap has to end that process, also when the cause returns normally.
[[noreturn]] void RunEntryWith(void (*cause)()) {
  PresentationMode = true;
  RaiseIOFailures = true;
  ReserveMemoryPool();
  Cause = cause;
  RunInTrap([] { Cause(); });
}

class ProcessorFault : public testing::TestWithParam<Fault> {};

TEST_P(ProcessorFault, IsReportedWithItsKindAndAddressThenTheRuntimeError) {
  // The anchors make this the whole output: message, address line, closing line, nothing else.
  // Each half of the address has at least eight uppercase hexadecimal digits.
  const std::string report = std::string("^") + GetParam().Message +
                             "\nat CS:EIP  =\\$[0-9A-F]{8,}:\\$[0-9A-F]{8,}\n"
                             "Runlib Runtime error 216\n$";
  EXPECT_EXIT(RunEntryWith(GetParam().Cause), testing::ExitedWithCode(216), report);
}

INSTANTIATE_TEST_SUITE_P(EveryKindThePlatformRaises, ProcessorFault, testing::ValuesIn(Faults),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.Name; });

// A failure raised by code has no address line, unlike a processor fault; the anchored pattern
// also rules out a second report.
TEST(Trap, AFailureRaisedByCodeIsReportedOnceAndEndsWith216) {
  EXPECT_EXIT(RunEntryWith([] { RaiseFailure(EFileNotFound(2)); }), testing::ExitedWithCode(216),
              "^File not found exception \\(EFileNotFound\\) occured\nRunlib Runtime error 216\n$");
}

TEST(Trap, ACompletedRunEndsWithStatus0) {
  EXPECT_EXIT(RunEntryWith([] {}), testing::ExitedWithCode(0), "^$");
}

TEST(Trap, AFailureRaisedWithNoTrapArmedIsReportedAtOnce) {
  EXPECT_EXIT(
      {
        PresentationMode = true;
        RaiseFailure(EInOutError(5));
      },
      testing::ExitedWithCode(216), "^Input/Output error exception \\(EInOutError\\) occured\nRunlib Runtime error 216\n$");
}

TEST(Trap, OneTrapIsArmedAtATime) {
  EXPECT_EXIT(
      {
        TrapRecord outer;
        ArmTrap(outer, [] {
          TrapRecord inner;
          ArmTrap(inner, [] {});
        });
      },
      testing::KilledBySignal(SIGABRT), "");
}

TEST(Trap, AFaultSignalSentByAnotherProcessIsDeclined) {
  // A signal sent with kill carries no faulting instruction, so the child must die of SIGSEGV
  // itself with nothing reported, not exit with 216.
  EXPECT_EXIT(RunEntryWith([] { kill(getpid(), SIGSEGV); }), testing::KilledBySignal(SIGSEGV), "^$");
}

TEST(Trap, AFaultAfterTheTrapIsDisarmedMeetsTheSystemsHandling) {
  EXPECT_EXIT(
      {
        ReserveMemoryPool();
        TrapRecord trap;
        ArmTrap(trap, [] {});
        DisarmTrap(trap);
        WriteThroughNull();
      },
      testing::KilledBySignal(SIGSEGV), "");
}

TEST(MemoryPool, AnExhaustedPoolIsReportedAsOutOfMemory) {
  // Takes blocks until the pool answers null and releases none, so the file opened next finds no
  // memory. With /dev/null the opening has no reason of its own to fail.
  EXPECT_EXIT(RunEntryWith([] {
                while (PoolAllocate(BlockSize) != nullptr) {
                }
                LineFile file;
                BindLineFile(file, "/dev/null");
                OpenForWriting(file);
              }),
              testing::ExitedWithCode(216), "^Out of memory exception \\(EOutOfMemory\\) occured\nRunlib Runtime error 216\n$");
}

TEST(MemoryPool, TheLanguagesHeapRunningOutIsReportedAsOutOfMemory) {
  EXPECT_EXIT(RunEntryWith([] { throw std::bad_alloc(); }), testing::ExitedWithCode(216),
              "^Out of memory exception \\(EOutOfMemory\\) occured\nRunlib Runtime error 216\n$");
}

TEST(MemoryPool, ReusesAReleasedBlockAndRefusesAForeignOne) {
  ASSERT_TRUE(ReserveMemoryPool());
  void* block = PoolAllocate(BlockSize);
  PoolRelease(block);
  // The block released last is the one handed out next.
  EXPECT_EQ(PoolAllocate(BlockSize), block);
  EXPECT_EXIT(
      {
        PresentationMode = true;
        int local = 0;
        PoolRelease(&local);
      },
      testing::ExitedWithCode(216), "Invalid pointer operation exception \\(EInvalidPointer\\) occured");
}

TEST(FailureTexts, NoMessageExceeds255BytesEvenWithTheLongestAddressText) {
  // The address text with both numbers at their full 16 digits: 2 + 12 + 17 + 1 + 17 = 49 bytes,
  // which leaves a message 206 of the 255.
  constexpr std::size_t LongestAddressText = std::string_view("\r\nat CS:EIP  =$0000000000000000:$0000000000000000").size();
  // The list is kept by hand: a new failure type is checked only once its message is added here.
  for (const std::string_view message :
       {EInOutError::Message, EInvalidFileName::Message, EFileNotFound::Message, EOutOfMemory::Message,
        EInvalidPointer::Message, EMathError::Message, EZeroDivide::Message, EInvalidOp::Message,
        EOverFlow::Message, EUnderFlow::Message, EDivByZero::Message, EIntOverFlow::Message,
        EBreakPoint::Message, ESingleStep::Message, EGPFault::Message, EStackFault::Message,
        EPageFault::Message, EInvalidOpCode::Message}) {
    EXPECT_LE(message.size() + LongestAddressText, ShortText::Capacity) << message;
  }
}

TEST(FailureTexts, AReplacedMessageKeepsItsFirst255BytesAsCreateDoes) {
  EInOutError failure(2);
  failure.SetMessage(std::string(300, 'x'));
  EXPECT_EQ(failure.GetMessage().View(), std::string(255, 'x'));
  EXPECT_EQ(failure.ErrorCode, 2);
}

}  // namespace
