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
      {kErrorInternalError, "An internal error occurred."},
      {1601,
       "The Windows Installer Service could not be accessed. This can occur if the Windows "
       "Installer is not correctly installed. Contact your support personnel for assistance."},
      {1602, "User cancelled installation."},
      {1603, "Fatal error during installation."},
      {1605, "This action is only valid for products that are currently installed."},
      {1618,
       "Another installation is already in progress. Complete that installation before "
       "proceeding with this install."},
      {1619,
       "This installation package could not be opened. Verify that the package exists and that "
       "you can access it, or contact the application vendor to verify that this is a valid "
       "Windows Installer package."},
      {1620,
       "This installation package could not be opened. Contact the application vendor to verify "
       "that this is a valid Windows Installer package."},
      {1636,
       "This patch package could not be opened. Contact the application vendor to verify that "
       "this is a valid Windows Installer patch package."},
      {1642,
       "The upgrade cannot be installed by the Windows Installer service because the program to "
       "be upgraded may be missing, or the upgrade may update a different version of the "
       "program."},
      {1700, "The string binding is invalid."},
      {3010,
       "The requested operation is successful. Changes will not be effective until the system "
       "is rebooted."},
  };
  for (const auto& [number, text] : kTexts) {
    if (number == error) return text;
  }
  return "Error " + std::to_string(error) + ".";
}

}  // namespace qov::platform
