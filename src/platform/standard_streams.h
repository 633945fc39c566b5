// The process's standard streams outside the console: guarded at start-up, and written to
// whole where the console does not write (what --help and --version print, and the failure
// to print it).
#pragma once

#include <string_view>

#include "platform/codes.h"

namespace platform {

// Puts /dev/null on each of the standard descriptors 0 to 2 that is closed, so that no file
// the run opens takes the place of a standard stream. First thing at start-up.
void GuardStandardStreams();

// Writes all of bytes to standard output, which is not the console's way: a failed write is
// told with its words, also for a standard output that was closed at start-up.
Outcome WriteStandardOutput(std::string_view bytes);
// Writes bytes to standard error; a failed write is ignored.
void WriteStandardError(std::string_view bytes);

}  // namespace platform
