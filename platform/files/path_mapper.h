#pragma once
// Windows paths of the emulated machine <-> host paths. Drive C: is the prefix's drive_c/, Z: is
// the host's "/", other letters come from the drive table of the prefix (drives.txt). A POSIX
// path handed to the program ("/home/x") reads as "Z:/home/x". Every component is looked up
// ignoring case, as Windows does: the existing entry whose name matches is used; from the first
// component that has no match, the rest keeps the case it was given.
//
// Windows paths are UTF-8 text; "\" and "/" are both accepted on input, and "." and ".." are
// resolved by text (never above the drive's root). UNC paths ("\\server\share") are not
// supported and give kErrorNotSupported.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

// The values of GetDriveType.
enum class DriveType : std::uint32_t {
  Unknown = 0,
  NoRootDir = 1,  // no such drive
  Removable = 2,
  Fixed = 3,
  Remote = 4,  // network
  CdRom = 5,
  RamDisk = 6,
};

struct DriveMapping {
  char letter = 'C';  // upper case
  DriveType type = DriveType::Fixed;
  std::filesystem::path root;  // host folder of the drive's "\"
};

// The drives of the machine, by letter: C: and Z: (fixed unless the table says otherwise) and the
// letters of the drive table.
std::vector<DriveMapping> ListDrives();
std::optional<DriveMapping> FindDrive(char letter);

// Adds or replaces a letter in the drive table. For C: and Z: only the type can change (their
// roots are fixed) and `root` must be empty. kErrorInvalidParameter for a bad letter or root.
WinError DefineDrive(char letter, DriveType type, const std::filesystem::path& root = {});
// Removes a letter from the table (C: and Z: go back to their defaults).
WinError RemoveDrive(char letter);

// GetDriveType of the drive a path is on; NoRootDir for an unknown letter or a bad path.
DriveType GetDriveTypeOf(std::string_view windowsPath);

// Free bytes for the caller (and the drive's total size) on the drive of a path.
WinError GetDiskFreeSpace(std::string_view windowsPath, std::uint64_t& freeBytes,
                          std::uint64_t* totalBytes = nullptr);

// A character no name may hold: one of <>:"|?* or a control character.
bool IsInvalidNameChar(unsigned char c);

// Text-only normalization: "\" separators, upper-case drive letter, "." and ".." resolved, empty
// components dropped; "C:x" is "C:\x"; "/x" and "\x" are "Z:\x". A root keeps its "\" ("C:\"),
// other paths lose a trailing one. Errors: kErrorPathNotFound (empty path), kErrorBadPathname (a
// relative path: never taken from the host's current folder), kErrorNotSupported (UNC or device
// path), kErrorInvalidName (a component holds one of <>:"|?* or a control character).
WinError NormalizeWindowsPath(std::string_view windowsPath, std::string& normalized);

// Windows path -> host path, case ignored per component. `normalized` (optional) receives the
// Windows path with the names found on disk. Errors as NormalizeWindowsPath, and
// kErrorPathNotFound for a drive letter that is not mapped. The file need not exist. The calling
// thread's WOW64 redirection applies (fs_redirection.h); `normalized` keeps the folder the caller
// named, as the redirection is invisible to a program.
WinError ToHostPath(std::string_view windowsPath, std::filesystem::path& hostPath,
                    std::string* normalized = nullptr);

// How many of the path's last parts name nothing on disk (0: the path itself is there), when the
// deepest part that is there is a folder; none when it is not, or not known to be, or the path
// cannot be mapped. One walk of the path, as ToHostPath makes.
std::optional<std::size_t> MissingFolderParts(std::string_view windowsPath);

// Host path -> Windows path: under a drive's root it is that drive (the most specific root
// wins), anything else is Z:. A relative host path is taken from the current folder.
std::string ToWindowsPath(const std::filesystem::path& hostPath);

// The host path with each existing component replaced by the entry of its folder whose name
// matches ignoring case; from the first component that has none, the rest is kept as given.
// Lookup starts below `from` (a folder known to exist with its exact case); default: "/".
std::filesystem::path ResolveCase(const std::filesystem::path& hostPath,
                                  const std::filesystem::path& from = "/");

// GetLongPathName: the path with the names as the file system holds them;
// kErrorFileNotFound / kErrorPathNotFound when it does not exist.
WinError GetLongPathName(std::string_view windowsPath, std::string& longPath);
// GetShortPathName: short names are the long names here, so an existing path comes back as it
// was given; kErrorFileNotFound / kErrorPathNotFound when it does not exist.
WinError GetShortPathName(std::string_view windowsPath, std::string& shortPath);

}  // namespace qov::platform
