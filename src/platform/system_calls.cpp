#include "platform/system_calls.h"

#include <poll.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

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

Transfer ReadFullyAt(int descriptor, std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t moved = 0;
  while (moved < count) {
    const ssize_t got =
        RetryInterrupted([&] { return pread(descriptor, buffer + moved, count - moved, static_cast<off_t>(offset + moved)); });
    if (got < 0) return {moved, errno};
    if (got == 0) break;
    moved += static_cast<std::size_t>(got);
  }
  return {moved, 0};
}

Transfer WriteFullyAt(int descriptor, std::uint64_t offset, std::string_view first, std::string_view second) {
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  struct iovec* next = parts;
  int left = second.empty() ? 1 : 2;
  std::size_t moved = 0;
  while (left > 0 && next[left - 1].iov_len > 0) {
    const ssize_t put = RetryInterrupted([&] { return pwritev(descriptor, next, left, static_cast<off_t>(offset + moved)); });
    if (put < 0) return {moved, errno};
    if (put == 0) break;
    moved += static_cast<std::size_t>(put);
    for (auto taken = static_cast<std::size_t>(put); taken > 0;) {
      const std::size_t part = std::min(taken, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + part;
      next->iov_len -= part;
      taken -= part;
      if (next->iov_len == 0 && left > 1) {
        ++next;
        --left;
      }
    }
  }
  return {moved, 0};
}

}  // namespace platform
