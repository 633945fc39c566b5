/*
 * Holds the one status and the one raise switch that all line files share, so a failure on one
 * file overwrites the code left by another.
 */
#include "linefile/io_status.h"

std::uint32_t IOStatus = 0;
bool RaiseIOFailures = false;

namespace {

// The reasons of the line files' own refusals.
constexpr const char* NotOpenReason = "not open";
constexpr const char* NeverBoundReason = "never bound to a name";

}  // namespace

void NameInDetail(Exception& failure, const LineFile& file, std::uint32_t code, const char* reason) {
  // Each copy below is capped at Capacity, so both parts always fit; no NUL is added, as the
  // length travels with the text.
  char subject[2 * ShortText::Capacity];
  const std::size_t directoryLength = file.Directory.View().copy(subject, ShortText::Capacity);
  const std::size_t length = directoryLength + file.Name.View().copy(subject + directoryLength, ShortText::Capacity);
  failure.SetDetail({subject, length}, reason, code);
}

void FailInOut(const LineFile& file, const platform::Outcome& failed) {
  FailAs<EInOutError>(file, failed.Status, failed.Reason);
}

// Passing leaves IOStatus as it was: PutBytes clears it itself afterwards. The binding is tested
// first, so a file never bound gives 206, not 6.
bool PassGuard(LineFile& file, GuardCheck check) {
  if (!file.Bound) {
    FailAs<EInvalidFileName>(file, NeverBoundCode, NeverBoundReason);
    return false;
  }
  if (check == GuardCheck::BoundAndOpen && file.Handle == platform::NoHandle) {
    FailAs<EInOutError>(file, NotOpenCode, NotOpenReason);
    return false;
  }
  return true;
}
