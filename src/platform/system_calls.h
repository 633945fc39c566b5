// The one place where system calls are retried and finished: an interrupted call (EINTR) is
// made again, a descriptor that would block (EAGAIN) is waited on, and a write goes on until
// every byte is out.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/signals.h"

namespace platform {

// Makes the call again while it fails with EINTR; gives its last result.
template <class Call>
auto RetryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// The calls of the platform that may be interrupted, each made again while it fails with EINTR:
// a signal caught while the call waited, or a file system that gave up a request for one (a
// user-space or a network one answers so, and no restart flag of a handler undoes that). Each
// gives the system call's own result and errno. The console's wait for a key is not among
// them (a poll that a signal ends is how it hears of a resize or a continue), nor close: an
// interrupted close has released its descriptor on Linux, and a second one could close a
// descriptor opened since.
int OpenAt(int base, const char* path, int flags, mode_t mode = 0);  // openat
int StatusOf(int descriptor, struct stat& status);                   // fstat
int StatusAt(int base, const char* path, struct stat& status, int flags);  // fstatat
int TruncateTo(int descriptor, off_t length);                         // ftruncate
int LockWithoutWaiting(int descriptor);                               // flock(LOCK_EX | LOCK_NB)
off_t MoveTo(int descriptor, off_t offset, int whence);               // lseek
int ReserveSpace(int descriptor, int mode, off_t offset, off_t length);  // fallocate
ssize_t ListAttributeNames(int descriptor, char* names, std::size_t size);  // flistxattr
ssize_t GetAttributeValue(int descriptor, const char* name, void* value, std::size_t size);  // fgetxattr
int SetAttributeValue(int descriptor, const char* name, const void* value, std::size_t size);  // fsetxattr
// fdopendir: the stream over the directory's descriptor, or nullptr (errno tells why).
DIR* OpenDirectoryStream(int descriptor);
// readdir: the next entry, or nullptr at the end (errno 0) or where a read failed (its errno).
const dirent* ReadEntry(DIR* directory);

// Sleeps for a moment between the tries below; a signal cuts it short.
void PauseBeforeTryingAgain();

// Makes a call that never waits (one with O_NONBLOCK) again while the system would have made
// it wait (EWOULDBLOCK: a lease that another process holds on the file, being broken), a
// moment later each time, as the main thread between the run's steps: a terminating signal
// that waits for a safe point ends the process between the tries, never held back by them.
template <class Call>
auto RetryWhileHeldBack(Call call) {
  auto result = call();
  while (result < 0 && errno == EWOULDBLOCK) {
    PauseBeforeTryingAgain();
    TakeSafePoint();
    result = call();
  }
  return result;
}

enum class Direction { Reading, Writing };
// Blocks until a non-blocking descriptor is ready for the direction (or has an error to tell).
void WaitUntilReady(int descriptor, Direction direction);

// Writes every byte to the descriptor, also when it is non-blocking. False when a write failed
// or wrote nothing; errno then tells why.
bool WriteFully(int descriptor, std::string_view bytes);

// How a transfer at a position went: the bytes moved, and the errno of the call that failed,
// or 0 where every byte moved or the file took or gave nothing more (its end).
struct Transfer {
  std::size_t Moved;
  int Error;
};

// Reads count bytes of the file at offset into buffer, call after call, until all are in, the
// file ends or a read fails.
Transfer ReadFullyAt(int descriptor, std::uint64_t offset, char* buffer, std::size_t count);

// Writes first and then second at offset, call after call, until every byte is in, a write
// fails or one takes nothing.
Transfer WriteFullyAt(int descriptor, std::uint64_t offset, std::string_view first, std::string_view second);

}  // namespace platform
