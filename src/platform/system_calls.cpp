/*
 * Passes system calls through RetryInterrupted and builds whole transfers on top, going on after
 * short counts. WriteFully writes at the descriptor's own position and waits in poll while it
 * would block; ReadFullyAt and WriteFullyAt take an explicit offset, leave that position alone and
 * tell how far they came. The directory calls return pointers, so they loop by hand on nullptr
 * with EINTR.
 */
#include "platform/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

int OpenAt(int base, const char* path, int flags, mode_t mode) {
  return RetryInterrupted([&] { return openat(base, path, flags, mode); });
}

int StatusOf(int descriptor, struct stat& status) {
  return RetryInterrupted([&] { return fstat(descriptor, &status); });
}

int StatusAt(int base, const char* path, struct stat& status, int flags) {
  return RetryInterrupted([&] { return fstatat(base, path, &status, flags); });
}

int TruncateTo(int descriptor, off_t length) {
  return RetryInterrupted([&] { return ftruncate(descriptor, length); });
}

// A lock held elsewhere fails at once with EWOULDBLOCK, which is not retried here.
int LockWithoutWaiting(int descriptor) {
  return RetryInterrupted([&] { return flock(descriptor, LOCK_EX | LOCK_NB); });
}

off_t MoveTo(int descriptor, off_t offset, int whence) {
  return RetryInterrupted([&] { return lseek(descriptor, offset, whence); });
}

int ReserveSpace(int descriptor, int mode, off_t offset, off_t length) {
  return RetryInterrupted([&] { return fallocate(descriptor, mode, offset, length); });
}

ssize_t ListAttributeNames(int descriptor, char* names, std::size_t size) {
  return RetryInterrupted([&] { return flistxattr(descriptor, names, size); });
}

ssize_t GetAttributeValue(int descriptor, const char* name, void* value, std::size_t size) {
  return RetryInterrupted([&] { return fgetxattr(descriptor, name, value, size); });
}

int SetAttributeValue(int descriptor, const char* name, const void* value, std::size_t size) {
  return RetryInterrupted([&] { return fsetxattr(descriptor, name, value, size, 0); });
}

// A read of the directory that failed has left its place as it was, so the next one reads the
// same entries again.
DIR* OpenDirectoryStream(int descriptor) {
  for (;;) {
    DIR* directory = fdopendir(descriptor);
    if (directory != nullptr || errno != EINTR) return directory;
  }
}

const dirent* ReadEntry(DIR* directory) {
  for (;;) {
    // Cleared before each try: readdir leaves errno alone at the end of the directory, so an EINTR
    // left from before would make the end look interrupted and loop forever.
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry != nullptr || errno != EINTR) return entry;
  }
}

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
    // A write of nothing ends the loop too, since trying it again might never finish.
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
    // The end of the file is no error: 100 bytes asked at offset 950 of a 1000-byte file give 50,
    // then 0, and the result is {50, 0}.
    if (got == 0) break;
    moved += static_cast<std::size_t>(got);
  }
  return {moved, 0};
}

Transfer WriteFullyAt(int descriptor, std::uint64_t offset, std::string_view first, std::string_view second) {
  struct iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                           {const_cast<char*>(second.data()), second.size()}};
  struct iovec* next = parts;
  // An empty second part is left out, so the last part is empty only when there is nothing to
  // write.
  int left = second.empty() ? 1 : 2;
  std::size_t moved = 0;
  // Parts fill in order, so the last one running empty means that all are written.
  while (left > 0 && next[left - 1].iov_len > 0) {
    const ssize_t put = RetryInterrupted([&] { return pwritev(descriptor, next, left, static_cast<off_t>(offset + moved)); });
    if (put < 0) return {moved, errno};
    if (put == 0) break;
    moved += static_cast<std::size_t>(put);
    // Steps past what was taken: with parts of 10 and 20 bytes and 14 written, the first pass uses
    // up the 10 and moves on, the second takes 4, and 16 remain. An empty first part is stepped
    // over with nothing taken.
    for (auto taken = static_cast<std::size_t>(put); taken > 0;) {
      const std::size_t part = std::min(taken, next->iov_len);
      next->iov_base = static_cast<char*>(next->iov_base) + part;
      next->iov_len -= part;
      taken -= part;
      // The last part is never stepped past, so the outer condition can still read its length.
      if (next->iov_len == 0 && left > 1) {
        ++next;
        --left;
      }
    }
  }
  return {moved, 0};
}

}  // namespace platform
