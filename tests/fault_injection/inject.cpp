// A preloaded library that makes one chosen system call of the program fail. Reads, writes,
// attributes and closes count only on regular files, so the console is never touched by them;
// the other kinds count on any file.
//
//   QUIRNEL_INJECT=kind:n:how   kind: read, position, write, attribute, close or listing (a
//                               read of a directory's entries, one at a time); the n-th call
//                               of that kind fails with errno how (a number), or, for how =
//                               "short", moves only part of its bytes; "short-then-e" moves
//                               part, and the call after it fails with errno e. Kinds that
//                               only fail: open (open, openat), status (fstat), lookup
//                               (fstatat), truncate (ftruncate), lock (flock), reserve
//                               (fallocate), names (flistxattr), value (fgetxattr), stream
//                               (fdopendir), input (read), row (write) and wait (poll), on
//                               any file
//   QUIRNEL_INJECT_HIDE_TYPES=1 every directory entry read comes without its type
//                               (DT_UNKNOWN), as some file systems give them
//   QUIRNEL_INJECT_WRITE_AT=offset  the first write to a file that holds the byte at offset
//                               fails with EIO, nothing of it written
//   QUIRNEL_INJECT_CLOSE=e      besides the failure chosen above, every close of a file that is
//                               not a terminal (devices too) fails with errno e
//   QUIRNEL_INJECT_LASTING=1    the failure chosen by QUIRNEL_INJECT or QUIRNEL_INJECT_WRITE_AT
//                               lasts: every later call of its kind fails too, as it did
//   QUIRNEL_INJECT_LOG=path     the injected failure is logged as "injected", and where a
//                               write cut short stopped as "cut at offset"
//   QUIRNEL_INJECT_FULL=size    every file is on a disk that is full at size bytes: a write
//                               moves the bytes before it, a write at it fails with ENOSPC
//   QUIRNEL_INJECT_FULL_ONCE=1  the full disk is freed by the first write that it refuses:
//                               every later write moves all its bytes
//   QUIRNEL_INJECT_FREE=path    the first write to a file that the real file system refuses
//                               for want of space (ENOSPC) removes the file at path, a filler
//                               that held that space: later writes find room again
//   QUIRNEL_INJECT_FAIL_PAST=size  every write to a file that reaches past size bytes fails
//                               whole with EIO, as a failing disk's or a network file system's
//                               do: nothing of it is written
//   QUIRNEL_INJECT_SLOW=us      every write to a file first waits so many microseconds, so
//                               that the writes behind the copy pile up
//   QUIRNEL_INJECT_SLOW_READ=us every read of a file first waits so many microseconds, so that
//                               a copy lasts long enough to be resized or stopped
//   QUIRNEL_INJECT_STUBBORN_READ=n:ms  the n-th read of a file first waits ms milliseconds,
//                               and a caught signal does not cut the wait short (as a network
//                               or user-space file system that does not give up for one); the
//                               wait's start is logged as "stubborn read"
//   QUIRNEL_INJECT_BAD_BYTE=offset[:short]  the byte at offset of every file cannot be read:
//                               a read that holds it fails whole with EIO, as a failing
//                               device or a network file system refuses a read of several
//                               blocks; with ":short", a read that starts before it moves the
//                               bytes up to it, and one that starts at it fails
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Plan {
  char Kind[16] = {};
  long Call = 0;
  bool Short = false;
  int Error = 0;
};

const Plan& ThePlan() {
  static const Plan plan = [] {
    Plan made;
    const char* chosen = std::getenv("QUIRNEL_INJECT");
    char how[16] = {};
    if (chosen != nullptr) std::sscanf(chosen, "%15[a-z]:%ld:%15s", made.Kind, &made.Call, how);
    made.Short = std::strncmp(how, "short", 5) == 0;
    made.Error = made.Short ? (std::strncmp(how, "short-then-", 11) == 0 ? std::atoi(how + 11) : 0) : std::atoi(how);
    return made;
  }();
  return plan;
}

void Log(const char* line) {
  const char* path = std::getenv("QUIRNEL_INJECT_LOG");
  if (path == nullptr) return;
  if (FILE* log = std::fopen(path, "a")) {
    std::fputs(line, log);
    std::fclose(log);
  }
}

// Where a write cut short stopped in its file: which bytes a write holds depends on how the
// program's threads gathered the commits, so a test learns it from here.
void LogCutEnd(off_t offset, ssize_t put) {
  if (put < 0) return;
  char line[48];
  std::snprintf(line, sizeof line, "cut at %lld\n", static_cast<long long>(offset) + put);
  Log(line);
}

template <class Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The system's own fstat: this library's stands for it in the program.
bool IsRegularFile(int fd) {
  static const auto real = Real<int (*)(int, struct stat*)>("fstat");
  struct stat status {};
  return real(fd, &status) == 0 && S_ISREG(status.st_mode);
}

enum class Injection { None, Fail, Short };

enum class Files { RegularOnly, Any };

const bool Lasting = std::getenv("QUIRNEL_INJECT_LASTING") != nullptr;

// Whether this call of the kind on fd is the chosen one, or one after it while its failure lasts.
Injection Decide(const char* kind, int fd, std::atomic<long>& counter, Files files = Files::RegularOnly) {
  const Plan& plan = ThePlan();
  if (std::strcmp(plan.Kind, kind) != 0 || (files == Files::RegularOnly && !IsRegularFile(fd))) return Injection::None;
  const long call = ++counter;
  if (plan.Short && plan.Error != 0 && (call == plan.Call + 1 || (Lasting && call > plan.Call))) return Injection::Fail;
  if (Lasting && !plan.Short && call > plan.Call) return Injection::Fail;
  if (call != plan.Call) return Injection::None;
  Log("injected\n");
  return plan.Short ? Injection::Short : Injection::Fail;
}

// The program opens inputs ahead on threads of its own: calls are counted from any thread.
std::atomic<long> Reads{0}, Positions{0}, Writes{0}, Attributes{0}, Closes{0}, Listings{0};

// A call of a kind that only fails, on any file: whether it is the chosen one, then with
// errno set to the plan's.
bool FailsHere(const char* kind) {
  static std::atomic<long> counted{0};
  if (Decide(kind, -1, counted, Files::Any) != Injection::Fail) return false;
  errno = ThePlan().Error;
  return true;
}

long long EnvironmentNumber(const char* name, long long otherwise) {
  const char* value = std::getenv(name);
  return value == nullptr ? otherwise : std::atoll(value);
}

// The disk's size, and the wait before each write.
const long long DiskSize = EnvironmentNumber("QUIRNEL_INJECT_FULL", -1);
const long long WriteDelay = EnvironmentNumber("QUIRNEL_INJECT_SLOW", 0);
const long long FailingPast = EnvironmentNumber("QUIRNEL_INJECT_FAIL_PAST", -1);
const long long ReadDelay = EnvironmentNumber("QUIRNEL_INJECT_SLOW_READ", 0);
const long long EveryCloseFailing = EnvironmentNumber("QUIRNEL_INJECT_CLOSE", 0);

const long long FailingAt = EnvironmentNumber("QUIRNEL_INJECT_WRITE_AT", -1);
std::atomic<bool> FailedAt{false};

// Whether the write of count bytes at offset is the one chosen by the byte it holds, or one
// after it while its failure lasts.
bool FailsAtTheChosenByte(off_t offset, size_t count) {
  if (FailingAt < 0) return false;
  if (FailedAt.load()) return Lasting;
  const auto start = static_cast<long long>(offset);
  if (FailingAt < start || FailingAt >= start + static_cast<long long>(count) || FailedAt.exchange(true)) return false;
  Log("injected\n");
  return true;
}

// Whether a write of count bytes at offset fails whole.
bool FailsWhole(off_t offset, size_t count) {
  if (FailsAtTheChosenByte(offset, count)) return true;
  return FailingPast >= 0 && static_cast<long long>(offset) + static_cast<long long>(count) > FailingPast;
}

const bool FullOnce = std::getenv("QUIRNEL_INJECT_FULL_ONCE") != nullptr;
std::atomic<bool> DiskFreed{false};

// What a write of count bytes at offset may move on the full disk; -1: none, it fails.
long long RoomOnDisk(off_t offset, size_t count) {
  if (DiskSize < 0 || DiskFreed.load()) return static_cast<long long>(count);
  if (offset >= DiskSize) {
    if (FullOnce && !DiskFreed.exchange(true)) Log("injected\n");
    return -1;
  }
  return std::min<long long>(static_cast<long long>(count), DiskSize - offset);
}

const char* const Filler = std::getenv("QUIRNEL_INJECT_FREE");
std::atomic<bool> FillerRemoved{false};

// A real write's result, after which the filler goes where the file system ran out of space.
ssize_t FreeingSpaceAfter(ssize_t put) {
  if (put < 0 && errno == ENOSPC && Filler != nullptr && !FillerRemoved.exchange(true)) {
    const int error = errno;
    unlink(Filler);
    Log("injected\n");
    errno = error;
  }
  return put;
}

// The unreadable byte, and whether reads before it are cut short at it.
struct BadByte {
  long long Offset = -1;
  bool Short = false;
};

const BadByte& TheBadByte() {
  static const BadByte bad = [] {
    BadByte made;
    if (const char* value = std::getenv("QUIRNEL_INJECT_BAD_BYTE")) {
      made.Offset = std::atoll(value);
      made.Short = std::strstr(value, ":short") != nullptr;
    }
    return made;
  }();
  return bad;
}

// The bytes a read of count at offset may move before the bad byte; -1: it fails.
long long ReadableBeforeBadByte(off_t offset, size_t count) {
  const BadByte& bad = TheBadByte();
  const auto start = static_cast<long long>(offset);
  if (bad.Offset < start || bad.Offset >= start + static_cast<long long>(count)) return static_cast<long long>(count);
  return bad.Short && bad.Offset > start ? bad.Offset - start : -1;
}

// The stubborn read: which read of a file, and how long it waits.
struct StubbornRead {
  long Call = 0;
  long Milliseconds = 0;
};

const StubbornRead& TheStubbornRead() {
  static const StubbornRead stubborn = [] {
    StubbornRead made;
    if (const char* value = std::getenv("QUIRNEL_INJECT_STUBBORN_READ")) std::sscanf(value, "%ld:%ld", &made.Call, &made.Milliseconds);
    return made;
  }();
  return stubborn;
}

std::atomic<long> StubbornReads{0};

// A wait that a caught signal interrupts goes on for the time left.
void WaitIgnoringSignals(long milliseconds) {
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

void WaitIfStubborn(int fd) {
  const StubbornRead& stubborn = TheStubbornRead();
  if (stubborn.Call <= 0 || !IsRegularFile(fd) || ++StubbornReads != stubborn.Call) return;
  Log("stubborn read\n");
  WaitIgnoringSignals(stubborn.Milliseconds);
}

ssize_t InjectedRead(const char* name, int fd, void* buffer, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t, off_t)>(name);
  if (ReadDelay > 0 && IsRegularFile(fd)) usleep(static_cast<useconds_t>(ReadDelay));
  WaitIfStubborn(fd);
  if (TheBadByte().Offset >= 0 && IsRegularFile(fd)) {
    const long long readable = ReadableBeforeBadByte(offset, count);
    if (readable < 0) {
      errno = EIO;
      return -1;
    }
    count = static_cast<size_t>(readable);
  }
  switch (Decide("read", fd, Reads)) {
    case Injection::Fail: errno = ThePlan().Error; return -1;
    case Injection::Short: return real(fd, buffer, count / 2, offset);
    case Injection::None: break;
  }
  return real(fd, buffer, count, offset);
}

ssize_t InjectedWrite(const char* name, int fd, const void* bytes, size_t count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>(name);
  const Injection injection = Decide("write", fd, Writes);
  if (injection == Injection::Fail) {
    errno = ThePlan().Error;
    return -1;
  }
  if (IsRegularFile(fd)) {
    if (WriteDelay > 0) usleep(static_cast<useconds_t>(WriteDelay));
    if (FailsWhole(offset, count)) {
      errno = EIO;
      return -1;
    }
    const long long room = RoomOnDisk(offset, count);
    if (room < 0) {
      errno = ENOSPC;
      return -1;
    }
    count = static_cast<size_t>(room);
  }
  return FreeingSpaceAfter(real(fd, bytes, injection == Injection::Short ? count / 2 : count, offset));
}

ssize_t InjectedWriteV(const char* name, int fd, const struct iovec* runs, int count, off_t offset) {
  static const auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>(name);
  const Injection injection = Decide("write", fd, Writes);
  if (injection == Injection::Fail) {
    errno = ThePlan().Error;
    return -1;
  }
  struct iovec capped[8];
  if (IsRegularFile(fd) && count <= 8) {
    if (WriteDelay > 0) usleep(static_cast<useconds_t>(WriteDelay));
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += runs[i].iov_len;
    if (FailsWhole(offset, total)) {
      errno = EIO;
      return -1;
    }
    long long room = RoomOnDisk(offset, total);
    if (room < 0) {
      errno = ENOSPC;
      return -1;
    }
    for (int i = 0; i < count; ++i) {
      capped[i] = runs[i];
      capped[i].iov_len = std::min<size_t>(runs[i].iov_len, static_cast<size_t>(room));
      room -= static_cast<long long>(capped[i].iov_len);
    }
    runs = capped;
  }
  ssize_t put;
  if (injection == Injection::Short) {
    static const auto realWrite = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    put = realWrite(fd, runs[0].iov_base, runs[0].iov_len / 2, offset);
    LogCutEnd(offset, put);
  } else {
    put = real(fd, runs, count, offset);
  }
  return FreeingSpaceAfter(put);
}

off_t InjectedSeek(const char* name, int fd, off_t offset, int whence) {
  static const auto real = Real<off_t (*)(int, off_t, int)>(name);
  // Only files whose length the open cannot know (devices) are measured by moving.
  if (Decide("position", fd, Positions, Files::Any) == Injection::Fail) {
    errno = ThePlan().Error;
    return -1;
  }
  return real(fd, offset, whence);
}

const bool TypesHidden = std::getenv("QUIRNEL_INJECT_HIDE_TYPES") != nullptr;

// A directory's read that fails as a failing device's: no entry, and errno.
template <class Entry>
Entry* InjectedListing(const char* name, DIR* directory) {
  static const auto real = Real<Entry* (*)(DIR*)>(name);
  if (Decide("listing", dirfd(directory), Listings, Files::Any) == Injection::Fail) {
    errno = ThePlan().Error;
    return nullptr;
  }
  Entry* entry = real(directory);
  if (entry != nullptr && TypesHidden) entry->d_type = DT_UNKNOWN;
  return entry;
}

// The mode argument of an open, which only an open that may create a file passes.
mode_t ModeOf(int flags, va_list arguments) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

// Looked up and read as the library loads: a close in a signal handler (a suspend's look at
// /proc) must not be the first, whose look-up and first reading of the plan are not
// async-signal-safe.
const auto RealClose = Real<int (*)(int)>("close");
[[maybe_unused]] const Plan& PlanAtLoad = ThePlan();

}  // namespace

extern "C" {

struct dirent* readdir(DIR* directory) { return InjectedListing<struct dirent>("readdir", directory); }
struct dirent64* readdir64(DIR* directory) { return InjectedListing<struct dirent64>("readdir64", directory); }

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return InjectedRead("pread", fd, buffer, count, offset); }
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return InjectedRead("pread64", fd, buffer, count, offset);
}
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  return InjectedWrite("pwrite", fd, bytes, count, offset);
}
ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  return InjectedWrite("pwrite64", fd, bytes, count, offset);
}
ssize_t pwritev(int fd, const struct iovec* runs, int count, off_t offset) {
  return InjectedWriteV("pwritev", fd, runs, count, offset);
}
ssize_t pwritev64(int fd, const struct iovec* runs, int count, off_t offset) {
  return InjectedWriteV("pwritev64", fd, runs, count, offset);
}
off_t lseek(int fd, off_t offset, int whence) { return InjectedSeek("lseek", fd, offset, whence); }
off_t lseek64(int fd, off_t offset, int whence) { return InjectedSeek("lseek64", fd, offset, whence); }

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  static const auto real = Real<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
  if (Decide("attribute", fd, Attributes) == Injection::Fail) {
    errno = ThePlan().Error;
    return -1;
  }
  return real(fd, name, value, size, flags);
}

// Each kind that only fails, its calls counted together, names the real call after it.
#define ONLY_FAILS(kind, result, name, parameters, arguments)        \
  result name parameters {                                           \
    static const auto real = Real<result(*) parameters>(#name);      \
    if (FailsHere(kind)) return -1;                                  \
    return real arguments;                                           \
  }

ONLY_FAILS("status", int, fstat, (int fd, struct stat* status), (fd, status))
ONLY_FAILS("status", int, fstat64, (int fd, struct stat64* status), (fd, status))
ONLY_FAILS("lookup", int, fstatat, (int base, const char* path, struct stat* status, int flags), (base, path, status, flags))
ONLY_FAILS("lookup", int, fstatat64, (int base, const char* path, struct stat64* status, int flags),
           (base, path, status, flags))
ONLY_FAILS("truncate", int, ftruncate, (int fd, off_t length), (fd, length))
ONLY_FAILS("truncate", int, ftruncate64, (int fd, off_t length), (fd, length))
ONLY_FAILS("lock", int, flock, (int fd, int operation), (fd, operation))
ONLY_FAILS("reserve", int, fallocate, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))
ONLY_FAILS("reserve", int, fallocate64, (int fd, int mode, off_t offset, off_t length), (fd, mode, offset, length))
ONLY_FAILS("names", ssize_t, flistxattr, (int fd, char* names, size_t size), (fd, names, size))
ONLY_FAILS("value", ssize_t, fgetxattr, (int fd, const char* name, void* value, size_t size), (fd, name, value, size))
ONLY_FAILS("input", ssize_t, read, (int fd, void* buffer, size_t count), (fd, buffer, count))
ONLY_FAILS("row", ssize_t, write, (int fd, const void* bytes, size_t count), (fd, bytes, count))
ONLY_FAILS("wait", int, poll, (struct pollfd* descriptors, nfds_t count, int timeout), (descriptors, count, timeout))

// The stream over a directory's descriptor: its own look-up of the descriptor's status is the
// C library's, out of this library's reach, and a slow file system may interrupt it.
DIR* fdopendir(int fd) {
  static const auto real = Real<DIR* (*)(int)>("fdopendir");
  if (FailsHere("stream")) return nullptr;
  return real(fd);
}

#define OPEN_ONLY_FAILS(name, parameters, arguments)                              \
  int name(parameters, int flags, ...) {                                           \
    static const auto real = Real<int (*)(parameters, int, ...)>(#name);          \
    va_list rest;                                                                  \
    va_start(rest, flags);                                                         \
    const mode_t mode = ModeOf(flags, rest);                                       \
    va_end(rest);                                                                  \
    if (FailsHere("open")) return -1;                                              \
    return real(arguments, flags, mode);                                           \
  }

OPEN_ONLY_FAILS(open, const char* path, path)
OPEN_ONLY_FAILS(open64, const char* path, path)
#define OPENAT_PARAMETERS int base, const char* path
#define OPENAT_ARGUMENTS base, path
OPEN_ONLY_FAILS(openat, OPENAT_PARAMETERS, OPENAT_ARGUMENTS)
OPEN_ONLY_FAILS(openat64, OPENAT_PARAMETERS, OPENAT_ARGUMENTS)

int close(int fd) {
  const Injection injection = Decide("close", fd, Closes);
  const bool failsAlways = EveryCloseFailing != 0 && isatty(fd) == 0;
  const int closed = RealClose(fd);  // the descriptor is released either way, as on Linux
  if (injection == Injection::Fail || failsAlways) {
    errno = failsAlways ? static_cast<int>(EveryCloseFailing) : ThePlan().Error;
    return -1;
  }
  return closed;
}

}  // extern "C"
