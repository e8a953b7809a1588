#pragma once
// Helpers shared by the files module's sources; not part of its interface.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform::files_detail {

// A Windows path mapped for an operation: its host path and its normalized Windows form (the
// object that QOV_FAULTS rules name).
struct Target {
  std::filesystem::path host;
  std::string windows;
};

// ToHostPath, then (with checkFault) the access_denied / in_use / slow fault of the path.
WinError MapTarget(std::string_view windowsPath, Target& target, bool checkFault = true);

// The target as if every part of the path were spelled as on disk, found without a look-up: what
// MapTarget gives (without the fault check) whenever the path names something as spelled.
WinError SpelledTarget(std::string_view windowsPath, Target& target);

// Applies the calling thread's WOW64 file-system redirection to a parsed path (fs_redirection.h);
// returns the index of the part it replaced (its text as given goes to `asGiven`), or -1.
int RedirectParts(char letter, std::vector<std::string>& parts, std::string* asGiven);

// The error for a path that is not there: kErrorFileNotFound when its folder exists, else
// kErrorPathNotFound.
WinError MissingError(const std::filesystem::path& host);

}  // namespace qov::platform::files_detail
