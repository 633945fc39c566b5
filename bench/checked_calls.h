// The benchmark programs' own failures: a failed platform call ends the program with a line
// that names the program, the call, the reason and the code.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <string_view>

#include "platform/codes.h"
#include "platform/files.h"

[[noreturn]] inline void FailCall(const char* program, const char* what, const platform::Outcome& failed) {
  std::fprintf(stderr, "%s: %s failed: %s (code %u)\n", program, what, failed.Reason, static_cast<unsigned>(failed.Status));
  std::exit(1);
}

inline void CheckCall(const char* program, const char* what, const platform::Outcome& outcome) {
  if (outcome.Status != 0) FailCall(program, what, outcome);
}

// Opens name in the current directory, locked, as the merge opens its files.
inline platform::OpenResult OpenChecked(const char* program, std::string_view name, platform::OpenAction action) {
  const platform::OpenResult opened = platform::OpenLocked("", name, action);
  CheckCall(program, "open", opened);
  return opened;
}
