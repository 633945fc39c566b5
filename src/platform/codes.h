// The one set of status codes that every layer above the platform sees.
// The platform turns each system error into one of these, with its words (Outcome); IOStatus,
// ErrorCode and SearchStatus carry the codes. The values are those of Quirnel's original desktop system.
#pragma once

#include <cstdint>

namespace platform {

using Code = std::uint32_t;

inline constexpr Code Success = 0;
inline constexpr Code FileNotFound = 2;
inline constexpr Code PathNotFound = 3;
inline constexpr Code TooManyOpenFiles = 4;
inline constexpr Code AccessDenied = 5;
inline constexpr Code InvalidHandle = 6;
inline constexpr Code NotEnoughMemory = 8;
inline constexpr Code NoMoreFiles = 18;
inline constexpr Code GeneralFailure = 31;
inline constexpr Code SharingViolation = 32;
inline constexpr Code HandleEndOfFile = 38;  // a read that found fewer bytes than the block holds
inline constexpr Code NotSupported = 50;     // a request that the file system does not take (a lock)
inline constexpr Code InvalidParameter = 87;
inline constexpr Code DiskFull = 112;
inline constexpr Code InvalidName = 123;
inline constexpr Code NameTooLong = 206;
inline constexpr Code AttributesNotSupported = 282;  // a file system without extended attributes

// A call's outcome as the layers above see it: its code, and the words for it (the system's
// own, or those of a refusal of the platform's), which travel with it to where a failure is
// raised. Every result of the platform carries one.
struct Outcome {
  Code Status;
  const char* Reason;
};
inline constexpr Outcome Done{Success, ""};

// The outcome of a system error number (errno): its code, and the error's words as the system
// gives them.
Outcome FromErrno(int error);

// A refusal of the platform's own (a read-only file, a file in use...), told in its words.
constexpr Outcome Refusal(Code code, const char* reason) { return {code, reason}; }

}  // namespace platform
