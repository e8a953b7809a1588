#pragma once
// The user's TEMP folder on the emulated machine: C:\Users\<user>\AppData\Local\Temp, created on
// demand with mode 0700 so that no other host user can plant files in it.

#include <filesystem>
#include <string>

namespace qov::platform {

// "C:\Users\<user>\AppData\Local\Temp" (no trailing "\").
std::string UserTempFolder();
// Its host path; creates it when missing and (re)sets its mode to 0700. Throws
// std::filesystem::filesystem_error when it cannot be created or restricted, or when it is a link
// or lies out of the prefix (its mode is then left alone).
std::filesystem::path UserTempFolderHost();

}  // namespace qov::platform
