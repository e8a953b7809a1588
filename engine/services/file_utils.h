#pragma once
// Stateless routines for Windows paths, folders, file lists and files in the way, used by every
// part of the setup engine. Paths are Windows paths of the emulated machine (UTF-8 text), mapped
// to host paths by the platform's path mapper; names are found ignoring case. Short (8.3) names
// are the long names on this machine, so the "?"-in-ANSI fallbacks of the wide calls never apply.
// The routines may be called from any thread.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// The input/output error the run-time library raises ("Unable to create directory").
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kUnableToCreateDirectory = "Unable to create directory";

// The Windows system folder ("C:\Windows\system32\"), set by InitFileUtilityUnit.
extern std::string SystemFolder;
void InitFileUtilityUnit();

// Path text.
std::string AppendBackslash(std::string_view path);          // "" stays ""
std::string RemoveTrailingBackslash(std::string_view path);  // one "\" only
std::string ExtractFileBaseName(std::string_view path);      // name without its last extension
std::string ExtractFileExtNoDot(std::string_view path);      // "" when the name has no "."

// The path with surrounding quotes and one trailing "\" removed, rebuilt from the drive
// downwards with each component as the file system spells it; a component that is not found
// stays as passed (and so do those below it).
std::string GetLongPath(std::string_view path);
// The 8.3 form of the path (the long one on this machine); '' when it cannot be shortened, as
// when it does not exist.
std::string GetShortPath(std::string_view path);

// Existence and folders.
bool DirectoryExistsAnsi(std::string_view path);
// Creates every missing folder of the path; throws EInOutError for an empty path, reports no
// other failure.
void ForceDirectoriesAnsi(std::string_view path);
bool WideFileExists(std::string_view path);  // an existing file, not a folder
// Deletes the folder's files (read-only ones too); with recurse also empties and removes its
// sub-folders. The folder itself stays, and so do its entries named in `keep` (case ignored).
// Failures are ignored.
void EmptyFolder(std::string_view folder, bool recurse, const std::vector<std::string>& keep = {});

// Lists of full paths. Each sub-folder's matches come before the folder's own (depth first, in
// the order the file system lists names); a folder that cannot be searched adds nothing.
std::vector<std::string> ListFilesRecursive(std::string_view pathWithMask, bool recurse);
// The same search, each file given as its short path (the long one here); a file whose short
// path cannot be obtained (it went away meanwhile) is left out.
std::vector<std::string> FindFilesShortNames(std::string_view pathWithMask, bool recurse);
std::vector<std::string> FindFilesByMask(std::string_view pathWithMask, bool recurse);
// Sub-folders without trailing "\"; with recurse deeper folders come before their parents, so
// they can be removed one by one in list order.
std::vector<std::string> ListSubfolders(std::string_view folder, bool recurse);

// Folder browsing through the UI port: False and an empty folder when cancelled (and on a side
// without windows).
bool BrowseForFolder(std::string_view title, std::string_view initialFolder, std::string& folder,
                     std::uintptr_t ownerWindow);

// The shell folder of a CSIDL as the program sees it: True when it was found and exists; path
// is set when it was found (even when it does not exist) and untouched otherwise.
bool GetShellFolderPath(int csidl, std::string& path);

// The command-line parameter by index; index 0 is the program's file name (as a Windows path);
// an index past the last gives "".
void ParamStrSafe(int index, std::string& text);

// The screen's horizontal pixels per logical inch, from the UI port; -1 without a screen.
int GetScreenDpi();

// Free bytes for the caller on the drive of the path; 0 when that cannot be obtained.
std::int64_t GetDriveFreeSpace(std::string_view path);

// Records the file for deletion at the next restart, as MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT does: "\??\" + the full path and an empty target appended to
// PendingFileRenameOperations under the Session Manager key.
void ScheduleDeleteAtReboot(std::string_view fileName);

// Removes a file that is in the way of a new one. True when it is still in the way. With
// allowMove a file that cannot be deleted (in use) is renamed to the first free
// "<name>.<N>" (N from 0), that name scheduled for deletion at restart, moved := True, and the
// result is False.
bool ClearTargetFile(std::string_view fileName, bool allowMove, bool& moved);

// The revision cache folder (created when missing, with a trailing "\") comes from the engine's
// run-time services, which install it here at start-up.
using RevisionCacheFolderSource = std::function<std::string()>;
void SetRevisionCacheFolderSource(RevisionCacheFolderSource source);
// Creates and returns a fresh empty file "move.<N>" in the revision cache folder. Throws
// std::runtime_error when no folder source is installed or the folder cannot be created.
void ReserveMoveFileName(std::string& name);

}  // namespace qov::engine
