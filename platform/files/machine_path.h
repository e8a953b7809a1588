#pragma once
// Paths as the machine keeps them in its own stores (a rollback script, a class registration):
// Windows paths, so that a prefix copied or moved still names its own files, never the host
// folder it was copied from. And the texts that name no place of the machine at all: a relative
// path, which the mapper refuses rather than take it from the host's current folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::platform {

// Whether a non-empty path names neither a drive ("C:..."), nor a share, nor a root ("\x", "/x"):
// one that the path mapper refuses with kErrorBadPathname.
bool IsRelativeWindowsPath(std::string_view windowsPath);

// Host path -> the Windows path a store records: ToWindowsPath, with a path under C: named by its
// text alone (no link resolved, no drive table read: an install records one for every file).
std::string ToRecordedWindowsPath(const std::filesystem::path& hostPath);

// A recorded full Windows path ("C:\a\b") -> its host path in the machine as it is now, the names
// as recorded (no case lookup, no WOW64 redirection: they were recorded as found on disk). None
// for any other text: a host path, a relative path, a drive the machine does not have.
std::optional<std::filesystem::path> FromRecordedWindowsPath(std::string_view windowsPath);

}  // namespace qov::platform
