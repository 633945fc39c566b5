/*
 * Maps system error numbers many to one onto the platform's codes, while the words still tell the
 * exact error.
 */
#include "platform/codes.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

Code CodeFor(int error) {
  switch (error) {
    case 0: return Success;
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ELOOP: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return AccessDenied;
    case EBADF: return InvalidHandle;
    case ENOMEM: return NotEnoughMemory;
    // On Linux this is the same number as EAGAIN, so a second case for that would not compile.
    case EWOULDBLOCK: return SharingViolation;
    case EINVAL:
    case ESPIPE: return InvalidParameter;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DiskFull;
    case ENAMETOOLONG: return NameTooLong;
    case ENOTSUP: return NotSupported;  // also EOPNOTSUPP, the same number
    default: return GeneralFailure;
  }
}

}  // namespace

Outcome FromErrno(int error) {
  // Null for an unknown number; otherwise a static string, which the Outcome can keep without
  // owning it.
  const char* words = strerrordesc_np(error);
  return {CodeFor(error), words != nullptr ? words : "unknown error"};
}

}  // namespace platform
