#pragma once
// Win32 error numbers that the stand-ins return, so that callers' error handling reads as it
// does against the real system calls.

#include <cstdint>

namespace qov::platform {

using WinError = std::int32_t;

inline constexpr WinError kErrorSuccess = 0;
inline constexpr WinError kErrorFileNotFound = 2;
inline constexpr WinError kErrorPathNotFound = 3;
inline constexpr WinError kErrorAccessDenied = 5;
inline constexpr WinError kErrorInvalidHandle = 6;
inline constexpr WinError kErrorNotEnoughMemory = 8;
inline constexpr WinError kErrorWriteFault = 29;
inline constexpr WinError kErrorSharingViolation = 32;
inline constexpr WinError kErrorLockViolation = 33;
inline constexpr WinError kErrorNotSameDevice = 17;
inline constexpr WinError kErrorGenFailure = 31;
inline constexpr WinError kErrorNotSupported = 50;
inline constexpr WinError kErrorFileExists = 80;
inline constexpr WinError kErrorInvalidParameter = 87;
inline constexpr WinError kErrorDiskFull = 112;
inline constexpr WinError kErrorInsufficientBuffer = 122;
inline constexpr WinError kErrorInvalidName = 123;
inline constexpr WinError kErrorDirNotEmpty = 145;
inline constexpr WinError kErrorAlreadyExists = 183;
inline constexpr WinError kErrorMoreData = 234;
inline constexpr WinError kErrorNoMoreItems = 259;
inline constexpr WinError kErrorBadPathname = 161;
inline constexpr WinError kErrorBadExeFormat = 193;
inline constexpr WinError kErrorDirectory = 267;  // "The directory name is invalid"
inline constexpr WinError kErrorCallNotImplemented = 120;
inline constexpr WinError kErrorBadFormat = 11;
inline constexpr WinError kErrorRegistryCorrupt = 1015;
inline constexpr WinError kErrorRegistryIoFailed = 1016;
inline constexpr WinError kErrorKeyDeleted = 1018;
inline constexpr WinError kErrorInternalError = 1359;

}  // namespace qov::platform
