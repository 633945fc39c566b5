/*
 * Fills closed standard descriptors at start-up and remembers whether output was among them, so
 * that a later write to it fails with EBADF instead of vanishing into /dev/null.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int StandardStreams = 3;

bool OutputClosedAtStart = false;

}  // namespace

void GuardStandardStreams() {
  // Ascending order keeps the lower descriptors taken: with 0 and 2 closed, 0 is filled first.
  for (int descriptor = 0; descriptor < StandardStreams; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0) continue;
    if (descriptor == STDOUT_FILENO) OutputClosedAtStart = true;
    // open gives the lowest free descriptor: this one.
    const int opened = OpenAt(AT_FDCWD, "/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) close(opened);
  }
}

Outcome WriteStandardOutput(std::string_view bytes) {
  if (OutputClosedAtStart) return FromErrno(EBADF);
  // EIO stands in where a write took nothing and left errno 0.
  if (!WriteFully(STDOUT_FILENO, bytes)) return FromErrno(errno == 0 ? EIO : errno);
  return Done;
}

void WriteStandardError(std::string_view bytes) { static_cast<void>(WriteFully(STDERR_FILENO, bytes)); }

}  // namespace platform
