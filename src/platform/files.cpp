#include "platform/files.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/directory_search.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

// Room for a directory part and a bare name of 255 bytes each, and the terminator.
constexpr std::size_t PathRoom = 2 * 255 + 1;

int Descriptor(FileHandle handle) { return static_cast<int>(handle); }

bool JoinPath(std::string_view directory, std::string_view name, char (&path)[PathRoom]) {
  if (directory.size() + name.size() >= PathRoom) return false;
  std::memcpy(path, directory.data(), directory.size());
  std::memcpy(path + directory.size(), name.data(), name.size());
  path[directory.size() + name.size()] = '\0';
  return std::memchr(path, '\0', directory.size() + name.size()) == nullptr;
}

// A missing file in a missing directory is reported as a missing path.
Code MissingFileOrPath(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return FileNotFound;
  char parent[PathRoom];
  const auto length = static_cast<std::size_t>(slash - path);
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  struct stat status {};
  return StatusAt(AT_FDCWD, parent, status, 0) == 0 ? FileNotFound : PathNotFound;
}

// The path is taken in the directory base (AT_FDCWD: the current one, or wherever the path says).
// The open never waits: where the system would make it wait (a lease that another process
// holds is broken first), it is refused with EWOULDBLOCK at once. O_NONBLOCK has no effect on
// a regular file's reads and writes; the checks take it off any other file (CheckAndLock).
int OpenWithoutWaiting(int base, const char* path, int flags) {
  return OpenAt(base, path, flags | O_NONBLOCK, 0666);
}

// An open in its turn waits as long as the system would make it (until the lease is broken),
// but a terminating signal ends that wait.
int OpenRetrying(int base, const char* path, int flags) {
  return RetryWhileHeldBack([&] { return OpenWithoutWaiting(base, path, flags); });
}

struct Opened {
  int Descriptor;
  bool Created;  // this open made the file: it is the run's own, whatever the umask gave it
};

// Opens the file, creating it when asked and it does not exist, and tells which happened.
Opened OpenOrCreate(int base, const char* path, int flags, OpenAction action) {
  if (action != OpenAction::CreateOrReplace) return {OpenRetrying(base, path, flags), false};
  const int created = OpenRetrying(base, path, flags | O_CREAT | O_EXCL);
  if (created >= 0 || errno != EEXIST) return {created, created >= 0};
  const int existing = OpenRetrying(base, path, flags);
  if (existing >= 0 || errno != ENOENT) return {existing, false};
  // Gone in between, or a link to a file that does not exist yet: the open makes it.
  const int made = OpenRetrying(base, path, flags | O_CREAT);
  return {made, made >= 0};
}

// A match is opened by its name in the directory that its search listed, so that the path to
// that directory is not walked again for every file, and no file outside the listed directory
// is ever opened as its match; any other name is opened by its whole path.
Opened OpenByName(std::string_view directory, const char* path, int flags, OpenAction action) {
  const int listed = ListedDirectory(directory);
  if (listed >= 0) return OpenOrCreate(listed, path + directory.size(), flags, action);
  return OpenOrCreate(AT_FDCWD, path, flags, action);
}

// Space reserved ahead of a growing file. A file system that reserves space page by page as
// writes arrive spends far less when a long stretch is reserved at once; the stretch lies
// behind the file's end and changes neither its length nor its contents. What the writes did
// not fill is given back at the close, or at the end of the process when the file was never
// closed, so the file keeps only the space it holds data in.
constexpr std::uint64_t ReserveStep = 1u << 20;

// The descriptor is read by the end of the process, also from a signal handler, while a
// writer thread may extend the stretch; the stretch itself is the writer's alone.
struct Reserve {
  std::atomic<int> Descriptor{-1};
  std::uint64_t End = 0;  // the space up to here is reserved
  bool Refused = false;   // the file system refused a reserve: no more are asked for
};

// One for each file being written at the same time; a file beyond them goes without.
std::array<Reserve, 4> Reserves;

Reserve* ReserveOf(int fd) {
  for (Reserve& reserve : Reserves) {
    if (reserve.Descriptor.load() == fd) return &reserve;
  }
  return nullptr;
}

// Cutting a file at its own length frees the reserved space behind its end.
bool CutAtLength(int fd) {
  struct stat status {};
  return StatusOf(fd, status) == 0 && TruncateTo(fd, status.st_size) == 0;
}

// Even a refused reserve may have taken part of its stretch. A cut that fails leaves only
// unused space behind the file's end, so it is not reported.
void GiveBack(Reserve& reserve) {
  static_cast<void>(CutAtLength(reserve.Descriptor.load()));
  reserve.End = 0;
  reserve.Refused = false;
  reserve.Descriptor.store(-1);
}

// The standard streams that a row or a report is written to, and the file each is open on:
// measured at the first open of a regular file, as the process never opens them anew. Opens
// ahead start only after an input's open in its turn, so they only ever read the measures.
struct StandardStream {
  int Descriptor;
  const char* Refusal;
  bool Regular = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};
StandardStream WrittenStreams[] = {{STDOUT_FILENO, "the program's own standard output"},
                                   {STDERR_FILENO, "the program's own standard error"}};

void MeasureStandardStreams() {
  static bool measured = false;
  if (measured) return;
  measured = true;
  for (StandardStream& stream : WrittenStreams) {
    struct stat status {};
    stream.Regular = StatusOf(stream.Descriptor, status) == 0 && S_ISREG(status.st_mode);
    stream.Device = status.st_dev;
    stream.Inode = status.st_ino;
  }
}

// A regular file that a written standard stream is open on: the refusal's words, or nullptr.
const char* StandardStreamOn(const struct stat& file) {
  if (!S_ISREG(file.st_mode)) return nullptr;
  MeasureStandardStreams();
  for (const StandardStream& stream : WrittenStreams) {
    if (stream.Regular && stream.Device == file.st_dev && stream.Inode == file.st_ino) return stream.Refusal;
  }
  return nullptr;
}

OpenResult NotOpened(const Outcome& refused) { return {refused, NoHandle, false, 0}; }

OpenResult Refuse(int fd, const Outcome& refused) {
  close(fd);
  return NotOpened(refused);
}

// What refused a file that the system opened, told without an outcome: the open ahead of turn
// tells only its errno, as one refused is made again in its turn.
enum class Check { Passed, StatusFailed, ReadOnly, StandardStream, Locked, LockFailed };
struct Checked {
  Check Result;
  int Error;           // errno, for StatusFailed and LockFailed
  const char* Stream;  // the refusal's words, for StandardStream
  struct stat Status;
};

// A file that is not regular (a device, a FIFO) is read and written as one opened without
// O_NONBLOCK: the status flags that can change are those of the open's own flags, without it.
bool WaitsAsOpenedToWait(int fd, const struct stat& status) {
  return S_ISREG(status.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
}

// The checks that every open makes, in order, and the lock.
Checked CheckAndLock(int fd, bool created) {
  Checked checked{Check::Passed, 0, nullptr, {}};
  if (StatusOf(fd, checked.Status) != 0 || !WaitsAsOpenedToWait(fd, checked.Status)) {
    return {Check::StatusFailed, errno, nullptr, {}};
  }
  const bool readOnly = (checked.Status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (readOnly && !created) checked.Result = Check::ReadOnly;
  else if ((checked.Stream = StandardStreamOn(checked.Status)) != nullptr) checked.Result = Check::StandardStream;
  else if (LockWithoutWaiting(fd) != 0) {
    checked.Error = errno;
    checked.Result = checked.Error == EWOULDBLOCK ? Check::Locked : Check::LockFailed;
  }
  return checked;
}

Outcome RefusalOf(const Checked& checked) {
  switch (checked.Result) {
    case Check::Passed: return Done;
    case Check::ReadOnly: return Refusal(AccessDenied, "read-only file");
    case Check::StandardStream: return Refusal(SharingViolation, checked.Stream);
    case Check::Locked: return Refusal(SharingViolation, "in use by another process or this run");
    case Check::StatusFailed:
    case Check::LockFailed: break;
  }
  return FromErrno(checked.Error);
}

}  // namespace

OpenResult OpenLocked(std::string_view directory, std::string_view name, OpenAction action) {
  char path[PathRoom];
  if (!JoinPath(directory, name, path)) return NotOpened(Refusal(InvalidName, "not a name the system takes"));
  const Opened opened = OpenByName(directory, path, O_RDWR | O_CLOEXEC | O_NOCTTY, action);
  const int fd = opened.Descriptor;
  if (fd < 0) {
    const int error = errno;
    Outcome refused = FromErrno(error);
    if (error == ENOENT) refused.Status = MissingFileOrPath(path);
    return NotOpened(refused);
  }
  const Checked checked = CheckAndLock(fd, opened.Created);
  if (checked.Result != Check::Passed) return Refuse(fd, RefusalOf(checked));
  const struct stat& status = checked.Status;
  // Only a file that holds something is emptied: truncating an empty one would make the file
  // system write the new contents back at close, as it does for a replaced file.
  const bool holdsData = S_ISREG(status.st_mode) && status.st_size > 0;
  if (action == OpenAction::CreateOrReplace && holdsData && TruncateTo(fd, 0) != 0) {
    return Refuse(fd, FromErrno(errno));
  }
  const bool emptied = action == OpenAction::CreateOrReplace;
  return {Done, static_cast<FileHandle>(fd), S_ISREG(status.st_mode),
          emptied ? 0 : static_cast<std::uint64_t>(status.st_size)};
}

OpenedAheadOfTurn OpenAheadOfTurn(int listed, const char* name) {
  const int fd = OpenWithoutWaiting(listed, name, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {-1, errno, 0, false};
  const Checked checked = CheckAndLock(fd, false);
  if (checked.Result != Check::Passed) {
    close(fd);
    return {-1, checked.Error, 0, false};
  }
  return {fd, 0, static_cast<std::uint64_t>(checked.Status.st_size), S_ISREG(checked.Status.st_mode)};
}

Outcome CloseFile(FileHandle handle) {
  if (Reserve* reserve = ReserveOf(Descriptor(handle))) GiveBack(*reserve);
  // A close interrupted by a signal has released the descriptor on Linux: never retry it.
  if (close(Descriptor(handle)) != 0 && errno != EINTR) return FromErrno(errno);
  return Done;
}

LengthResult QueryLength(FileHandle handle) {
  const off_t end = MoveTo(Descriptor(handle), 0, SEEK_END);
  if (end < 0) return {FromErrno(errno), 0};
  return {Done, static_cast<std::uint64_t>(end)};
}

// A read may wait long (a slow device, a network or user-space file system that does not give up
// for a caught signal): the main thread waits outside the run, where an ending signal is acted
// on by a thread that is not waiting.
ReadResult ReadAtLeast(FileHandle handle, std::uint64_t offset, char* buffer, std::size_t needed, std::size_t wanted) {
  WaitingOutside outside;
  Transfer read = ReadFullyAt(Descriptor(handle), offset, buffer, wanted);
  // A device or a network file system may refuse a read of several blocks whole for a bad
  // byte anywhere in them: the needed bytes are asked for alone, so that the failure is met
  // only where they hold it.
  if (read.Moved < needed && read.Error != 0 && wanted > needed) {
    const Transfer rest = ReadFullyAt(Descriptor(handle), offset + read.Moved, buffer + read.Moved, needed - read.Moved);
    read = {read.Moved + rest.Moved, rest.Error};
  }
  if (read.Moved >= needed) return {Done, read.Moved};
  if (read.Error != 0) return {FromErrno(read.Error), read.Moved};
  return {Refusal(HandleEndOfFile, "the file shrank while it was read"), read.Moved};
}

Outcome WriteAllAt(FileHandle handle, std::uint64_t offset, const char* bytes, std::size_t count) {
  return WriteAllAt(handle, offset, ByteSpan{bytes, count}, ByteSpan{nullptr, 0});
}

WriteResult WriteAllAt(FileHandle handle, std::uint64_t offset, ByteSpan first, ByteSpan second) {
  const Transfer written =
      WriteFullyAt(Descriptor(handle), offset, {first.Bytes, first.Count}, {second.Bytes, second.Count});
  if (written.Error != 0) return {FromErrno(written.Error), written.Moved};
  if (written.Moved < first.Count + second.Count) return {Refusal(DiskFull, "nothing more could be written"), written.Moved};
  return {Done, written.Moved};
}

void CutFileAt(FileHandle handle, std::uint64_t length) {
  static_cast<void>(TruncateTo(Descriptor(handle), static_cast<off_t>(length)));
}

void ReserveAhead(FileHandle handle) {
  if (ReserveOf(Descriptor(handle)) != nullptr) return;
  if (Reserve* unused = ReserveOf(-1)) {
    unused->End = 0;
    unused->Refused = false;
    unused->Descriptor.store(Descriptor(handle));
  }
}

// A refusal (a device, a file system without reserves, a full disk) only means going without:
// the writes themselves report whatever goes wrong.
void ExtendReserve(FileHandle handle, std::uint64_t end) {
  Reserve* reserve = ReserveOf(Descriptor(handle));
  if (reserve == nullptr || reserve->Refused || end <= reserve->End) return;
  const std::uint64_t stepEnd = (end / ReserveStep + 1) * ReserveStep;
  if (ReserveSpace(reserve->Descriptor.load(), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserve->End),
                   static_cast<off_t>(stepEnd - reserve->End)) != 0) {
    reserve->Refused = true;
    return;
  }
  reserve->End = stepEnd;
}

void GiveBackReserves() {
  for (Reserve& reserve : Reserves) {
    if (reserve.Descriptor.load() >= 0) GiveBack(reserve);
  }
}

}  // namespace platform
