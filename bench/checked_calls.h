// The benchmark programs' own failures: a failed platform call ends the program with a line
// that names the program, the call and the code.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <string_view>

#include "platform/codes.h"
#include "platform/files.h"

[[noreturn]] inline void FailCall(const char* program, const char* what, platform::Code code) {
  std::fprintf(stderr, "%s: %s failed with code %u\n", program, what, static_cast<unsigned>(code));
  std::exit(1);
}

inline void CheckCall(const char* program, const char* what, platform::Code code) {
  if (code != 0) FailCall(program, what, code);
}

// Opens name in the current directory, locked, as the merge opens its files.
inline platform::OpenResult OpenChecked(const char* program, std::string_view name, platform::OpenAction action) {
  const platform::OpenResult opened = platform::OpenLocked("", name, action);
  CheckCall(program, "open", opened.Status);
  return opened;
}
