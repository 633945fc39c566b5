// The one set of status codes that every layer above the platform sees.
// The platform turns each system error into one of these; IOStatus, ErrorCode and
// SearchStatus carry them. The values are those of Quirnel's original desktop system.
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
inline constexpr Code InvalidParameter = 87;
inline constexpr Code DiskFull = 112;
inline constexpr Code InvalidName = 123;
inline constexpr Code NameTooLong = 206;
inline constexpr Code AttributesNotSupported = 282;

// The code for a system error number (errno). The error's words, as the system gives them,
// become the last reason.
Code MapErrno(int error);

// A code for a refusal of the platform's own (a read-only file, a file in use...), whose words
// become the last reason.
Code Refusal(Code code, const char* reason);

// The words for the last code that MapErrno or Refusal gave, for the reports.
const char* LastReason();

}  // namespace platform
