#include "platform/core/win_error_text.h"

#include <string>
#include <utility>

namespace qov::platform {

std::string SystemErrorMessage(WinError error) {
  static constexpr std::pair<WinError, const char*> kTexts[] = {
      {kErrorSuccess, "The operation completed successfully."},
      {kErrorFileNotFound, "The system cannot find the file specified."},
      {kErrorPathNotFound, "The system cannot find the path specified."},
      {kErrorAccessDenied, "Access is denied."},
      {kErrorInvalidHandle, "The handle is invalid."},
      {kErrorNotEnoughMemory, "Not enough storage is available to process this command."},
      {kErrorNotSameDevice, "The system cannot move the file to a different disk drive."},
      {kErrorWriteFault, "The system cannot write to the specified device."},
      {kErrorGenFailure, "A device attached to the system is not functioning."},
      {kErrorSharingViolation,
       "The process cannot access the file because it is being used by another process."},
      {kErrorLockViolation,
       "The process cannot access the file because another process has locked a portion of the "
       "file."},
      {kErrorNotSupported, "The request is not supported."},
      {kErrorFileExists, "The file exists."},
      {kErrorInvalidParameter, "The parameter is incorrect."},
      {kErrorDiskFull, "There is not enough space on the disk."},
      {kErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
      {kErrorDirNotEmpty, "The directory is not empty."},
      {kErrorAlreadyExists, "Cannot create a file when that file already exists."},
      {kErrorDirectory, "The directory name is invalid."},
      {kErrorRegistryIoFailed, "An I/O operation initiated by the registry failed unrecoverably."},
      {1700, "The string binding is invalid."},
  };
  for (const auto& [number, text] : kTexts) {
    if (number == error) return text;
  }
  return "Error " + std::to_string(error) + ".";
}

}  // namespace qov::platform
