#include "platform/system_calls.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace platform {

// Short beside a second, the most that a terminating signal waits, and long beside a try.
constexpr long PauseNanoseconds = 20'000'000;

void PauseBeforeTryingAgain() {
  const timespec pause{0, PauseNanoseconds};
  nanosleep(&pause, nullptr);
}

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
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace platform
