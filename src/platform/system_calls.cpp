/*
 * Builds blocking waits and complete writes on RetryInterrupted: when a descriptor has no room,
 * WriteFully sleeps in WaitUntilReady and tries again.
 */
#include "platform/system_calls.h"

#include <poll.h>
#include <unistd.h>

namespace platform {

void WaitUntilReady(int descriptor, Direction direction) {
  struct pollfd waiting {descriptor, static_cast<short>(direction == Direction::Reading ? POLLIN : POLLOUT), 0};
  RetryInterrupted([&] { return poll(&waiting, 1, -1); });
}

bool WriteFully(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = RetryInterrupted([&] { return write(descriptor, bytes.data(), bytes.size()); });
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitUntilReady(descriptor, Direction::Writing);
      continue;
    }
    if (put <= 0) return false;
    // A short write moves the view on: 4 of 10 bytes put leave 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace platform
