// The status of the last line-file operation (IOStatus), the raise-on-failure switch, the
// guard that every operation but binding applies first, and the raising of a failure with a
// detail that names the file. The bottom of the line files: every other module uses it.
#pragma once

#include <cstdint>

#include "linefile/line_file_record.h"
#include "platform/codes.h"
#include "report/failures.h"
#include "report/trap.h"

// The code of the last line-file operation: 0, a platform code, 6 (not open) or 206 (never bound).
extern std::uint32_t IOStatus;
// While set, a failing line-file operation raises its failure kind; while clear, it leaves the
// code in IOStatus and returns.
extern bool RaiseIOFailures;

inline constexpr std::uint32_t NotOpenCode = 6;
inline constexpr std::uint32_t NeverBoundCode = 206;

// The guard that every operation but binding applies first: false (with IOStatus set, or the
// failure raised) when the file was never bound or, for BoundAndOpen, is not open.
enum class GuardCheck { BoundOnly, BoundAndOpen };
bool PassGuard(LineFile& file, GuardCheck check);

// Records the outcome's code in IOStatus and, while RaiseIOFailures is set, raises EInOutError
// with it, its detail naming the file and the outcome's reason.
void FailInOut(const LineFile& file, const platform::Outcome& failed);

// The detail of a failure about the file: its name as the run opened it, the reason, the code.
void NameInDetail(Exception& failure, const LineFile& file, std::uint32_t code, const char* reason);

// Records code in IOStatus and, while RaiseIOFailures is set, raises the kind with a detail
// that names the file as the run opens it (its directory part and bare name joined) and the
// reason.
template <class Kind>
void FailAs(const LineFile& file, std::uint32_t code, const char* reason) {
  IOStatus = code;
  if (!RaiseIOFailures) return;
  Kind failure(static_cast<std::uint16_t>(code));
  NameInDetail(failure, file, code, reason);
  RaiseFailure(failure);
}
