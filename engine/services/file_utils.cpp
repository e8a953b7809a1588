/*
 * Implements Windows-style path text helpers, file and folder searches, removal of files that are
 * in the way, and lookups of the command line, screen, disk and shell folders on top of the
 * platform layer. The searches share private helpers. PathPart and NamePart split a pattern at its
 * last "\" or ":". Find wraps platform::FindFiles and turns a failed search into an empty list.
 * Each public list routine fills one output vector through a recursive helper. The shared mutable
 * state is SystemFolder, set by InitFileUtilityUnit, and the revision cache folder source, kept
 * behind a mutex in a function-local static.
 */
#include "engine/services/file_utils.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

#include "engine/services/utility.h"
#include "engine/ui/ui_port.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::engine {

std::string SystemFolder;

namespace {

// The seam the run-time services fill in; read from any thread.
struct Seams {
  std::mutex mutex;
  // Empty until SetRevisionCacheFolderSource runs; ReserveMoveFileName throws while it is empty.
  RevisionCacheFolderSource revisionCacheFolder;
};

Seams& GetSeams() {
  static Seams seams;
  return seams;
}

// Returns a copy taken under the mutex, so the caller can use the value after the lock is
// released.
template <typename T>
T CopySeam(T Seams::*member) {
  Seams& seams = GetSeams();
  std::lock_guard lock(seams.mutex);
  return seams.*member;
}

// "C:\a\b\*.txt" -> "C:\a\b\" (the path part with its "\" or ":").
std::string_view PathPart(std::string_view path) {
  const std::size_t pos = path.find_last_of("\\:");
  // "C:x.txt" gives "C:"; a bare "*.txt" gives an empty path part.
  return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string_view NamePart(std::string_view path) {
  const std::size_t pos = path.find_last_of("\\:");
  // "C:\a\*.txt" gives "*.txt"; a path without "\" or ":" is all name.
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

bool Exists(std::string_view path) {
  // Any kind of entry counts, file or folder.
  return platform::GetEntryKind(path) != platform::EntryKind::Missing;
}

std::vector<platform::DirEntry> Find(std::string_view pathWithMask) {
  std::vector<platform::DirEntry> entries;
  // A failed search and an empty folder look the same to callers.
  if (platform::FindFiles(pathWithMask, entries) != platform::kErrorSuccess) entries.clear();
  return entries;
}

// The common road of ListFilesRecursive and FindFilesShortNames.
void ListFiles(std::string_view pathWithMask, bool recurse, bool shortNames,
               std::vector<std::string>& out) {
  const std::string folder(PathPart(pathWithMask));
  const std::string_view mask = NamePart(pathWithMask);
  std::vector<platform::DirEntry> all;
  // The folder is listed with "*.*" to find sub-folders whatever the mask is; if that search
  // fails, the folder's own matches are skipped too.
  if (platform::FindFiles(folder + "*.*", all) != platform::kErrorSuccess) return;
  if (recurse) {
    for (const auto& entry : all) {
      if (entry.IsDirectory()) {
        // Each sub-folder is searched with the same mask, e.g. "C:\a\*.txt" with sub-folder b
        // recurses on "C:\a\b\*.txt", before the folder's own matches are appended.
        ListFiles(folder + entry.name + "\\" + std::string(mask), true, shortNames, out);
      }
    }
  }
  // A second search applies the mask itself; folders that match it are skipped.
  for (const auto& entry : Find(pathWithMask)) {
    if (entry.IsDirectory()) continue;
    std::string path = folder + entry.name;
    if (shortNames) {
      std::string shortPath;
      // A file whose short name cannot be obtained is dropped rather than listed by its long name.
      if (platform::GetShortPathName(path, shortPath) != platform::kErrorSuccess) continue;
      path = std::move(shortPath);
    }
    out.push_back(std::move(path));
  }
}

void AppendFoldersOf(std::string_view folder, bool recurse, std::vector<std::string>& out) {
  const std::string base = RemoveTrailingBackslash(folder);
  for (const auto& entry : Find(base + "\\*.*")) {
    if (!entry.IsDirectory()) continue;
    const std::string sub = base + "\\" + entry.name;
    // Recursing before the push places every deeper folder ahead of its parent.
    if (recurse) AppendFoldersOf(sub, true, out);
    out.push_back(sub);
  }
}

void FindByMask(std::string_view pathWithMask, bool recurse, std::vector<std::string>& out) {
  const std::string folder = RemoveTrailingBackslash(PathPart(pathWithMask));
  const std::string_view mask = NamePart(pathWithMask);
  if (recurse) {
    // Unlike ListFiles, sub-folders come from ListSubfolders one level at a time, and each level
    // recurses on its own.
    for (const std::string& sub : ListSubfolders(folder, false)) {
      FindByMask(sub + "\\" + std::string(mask), true, out);
    }
  }
  for (const auto& entry : Find(pathWithMask)) {
    // With no path part the folder is "" and AppendBackslash keeps it empty, so bare names are
    // returned.
    if (!entry.IsDirectory()) out.push_back(AppendBackslash(folder) + entry.name);
  }
}

std::vector<std::string> ProcessArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // /proc/self/cmdline holds the arguments, each ended by a NUL; it is read in binary so the
  // separators survive.
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // The final NUL ends the loop without adding an empty argument: "a\0b\0" gives ["a", "b"], while
  // an empty argument in the middle is kept.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

void InitFileUtilityUnit() {
  platform::Prefix& prefix = platform::Prefix::Current();
  auto system =
      platform::ShellFolderPath(prefix.MachineRegistry(), platform::kCsidlSystem, RunsUnderWow64());
  // When the shell folder is not found, SystemFolder stays empty, since AppendBackslash keeps ""
  // as "".
  SystemFolder = AppendBackslash(system.value_or(std::string()));
}

std::string AppendBackslash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::string ExtractFileBaseName(std::string_view path) {
  const std::string_view name = NamePart(path);
  const std::size_t dot = name.rfind('.');
  // Only the name part is searched for a dot, so a dot in a folder name is ignored:
  // "C:\v1.2\setup" gives "setup", and "a.tar.gz" gives "a.tar".
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string ExtractFileExtNoDot(std::string_view path) {
  const std::string_view name = NamePart(path);
  const std::size_t dot = name.rfind('.');
  // "a.tar.gz" gives "gz"; "name." gives "".
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string GetLongPath(std::string_view path) {
  if (!path.empty() && path.front() == '"') path.remove_prefix(1);
  if (!path.empty() && path.back() == '"') path.remove_suffix(1);
  // Quotes and one trailing backslash are removed before the root is measured, so a quoted "C:\a\"
  // is treated as C:\a.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  // The root stays as written: a drive (C:) or a UNC server and share (\\server\share).
  std::size_t rootEnd = 0;
  if (path.starts_with("\\\\")) {
    rootEnd = path.find('\\', 2);
    if (rootEnd != std::string_view::npos) rootEnd = path.find('\\', rootEnd + 1);
    // A UNC path with only a server, or with a server and share but nothing after them, is
    // returned as given.
    if (rootEnd == std::string_view::npos) return std::string(path);
  } else {
    rootEnd = path.find('\\');
    // A path with no backslash, such as "C:" or a bare name, has no component to correct.
    if (rootEnd == std::string_view::npos) return std::string(path);
  }
  std::string result(path.substr(0, rootEnd));
  std::size_t start = rootEnd + 1;
  // Trace for "c:\windows\system32": the root is "c:" and start is 3; "windows" is searched as
  // "c:\windows" and replaced by the name the file system returns, then "system32" is searched
  // under that corrected prefix; start passes the size and the loop ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('\\', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    result.push_back('\\');
    std::vector<platform::DirEntry> entries;
    // Wildcards are never expanded, and empty components from doubled backslashes are copied as
    // written; a component that is not found is copied too, and the search goes on below it.
    const bool plain = component.find_first_of("*?") == std::string_view::npos;
    if (plain && !component.empty() &&
        platform::FindFiles(result + std::string(component), entries) == platform::kErrorSuccess &&
        !entries.empty()) {
      result.append(entries.front().name);
    } else {
      result.append(component);
    }
    start = end + 1;
  }
  return result;
}

std::string GetShortPath(std::string_view path) {
  std::string shortPath;
  // An empty result signals failure, including a path that does not exist.
  if (platform::GetShortPathName(path, shortPath) != platform::kErrorSuccess) return {};
  return shortPath;
}

bool DirectoryExistsAnsi(std::string_view path) {
  return platform::GetEntryKind(path) == platform::EntryKind::Folder;
}

void ForceDirectoriesAnsi(std::string_view path) {
  // Only an empty path raises; the result of CreateDirectories is not checked.
  if (path.empty()) throw EInOutError(std::string(kUnableToCreateDirectory));
  platform::CreateDirectories(RemoveTrailingBackslash(path));
}

bool WideFileExists(std::string_view path) {
  return platform::GetEntryKind(path) == platform::EntryKind::File;
}

void EmptyFolder(std::string_view folder, bool recurse, const std::vector<std::string>& keep) {
  const std::string base = RemoveTrailingBackslash(folder);
  for (const auto& entry : Find(base + "\\*.*")) {
    // Names in keep are compared by ASCII case only and protect only entries directly in this
    // folder: the recursive call below passes no keep list.
    if (std::any_of(keep.begin(), keep.end(), [&](const std::string& name) {
          return platform::AsciiEqualsIgnoringCase(name, entry.name);
        })) {
      continue;
    }
    const std::string path = base + "\\" + entry.name;
    if (entry.IsDirectory()) {
      if (recurse) {
        EmptyFolder(path, true);
        // Without recurse, sub-folders are left alone; with it, each one is emptied first so that
        // it can then be removed.
        platform::RemoveDirectory(path);
      }
    } else {
      // Attributes are reset to normal first so a read-only file can be deleted; neither call's
      // result is checked.
      platform::SetFileAttributes(path, platform::kFileAttributeNormal);
      platform::DeleteFile(path);
    }
  }
}

std::vector<std::string> ListFilesRecursive(std::string_view pathWithMask, bool recurse) {
  std::vector<std::string> out;
  ListFiles(pathWithMask, recurse, false, out);
  return out;
}

std::vector<std::string> FindFilesShortNames(std::string_view pathWithMask, bool recurse) {
  std::vector<std::string> out;
  ListFiles(pathWithMask, recurse, true, out);
  return out;
}

std::vector<std::string> FindFilesByMask(std::string_view pathWithMask, bool recurse) {
  std::vector<std::string> out;
  FindByMask(pathWithMask, recurse, out);
  return out;
}

std::vector<std::string> ListSubfolders(std::string_view folder, bool recurse) {
  std::vector<std::string> out;
  AppendFoldersOf(folder, recurse, out);
  return out;
}

bool BrowseForFolder(std::string_view title, std::string_view initialFolder, std::string& folder,
                     std::uintptr_t ownerWindow) {
  folder.clear();
  // The folder is cleared again when the UI reports no choice, so a partly filled value is never
  // returned.
  if (CurrentUi().BrowseForFolder(title, initialFolder, folder, ownerWindow)) return true;
  folder.clear();
  return false;
}

bool GetShellFolderPath(int csidl, std::string& path) {
  platform::Prefix& prefix = platform::Prefix::Current();
  auto found = platform::ShellFolderPath(prefix.MachineRegistry(), csidl, RunsUnderWow64());
  if (!found) return false;
  path = *found;
  // path is already set here, so a folder that is found but missing gives false with path filled.
  return DirectoryExistsAnsi(path);
}

void ParamStrSafe(int index, std::string& text) {
  text.clear();
  // A negative index gives "".
  if (index < 0) return;
  if (index == 0) {
    std::error_code error;
    // Index 0 comes from the executable's link rather than from the first cmdline entry and is
    // mapped to a Windows path; on error, text stays empty.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) text = platform::ToWindowsPath(program);
    return;
  }
  const std::vector<std::string> args = ProcessArguments();
  // Later indexes are taken from cmdline as stored, without path mapping.
  if (static_cast<std::size_t>(index) < args.size()) text = args[static_cast<std::size_t>(index)];
}

int GetScreenDpi() { return CurrentUi().ScreenDpi(); }

std::int64_t GetDriveFreeSpace(std::string_view path) {
  std::string root(path);
  // A drive-letter path is cut to its root, e.g. "D:\setup\x" becomes "D:\"; other paths, UNC ones
  // included, are passed whole.
  if (root.size() >= 2 && root[1] == ':') root = root.substr(0, 2) + "\\";
  std::uint64_t freeBytes = 0;
  if (platform::GetDiskFreeSpace(root, freeBytes) != platform::kErrorSuccess) return 0;
  // Counts above INT64_MAX are clamped instead of wrapping to a negative value.
  return freeBytes > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                           : static_cast<std::int64_t>(freeBytes);
}

void ScheduleDeleteAtReboot(std::string_view fileName) {
  // The empty target is what marks the entry as a deletion rather than a rename.
  platform::MoveFileAtRestart(fileName, "");
}

bool ClearTargetFile(std::string_view fileName, bool allowMove, bool& moved) {
  moved = false;
  if (!WideFileExists(fileName)) return false;

  bool inTheWay = true;
  {
    platform::File file;
    // Opening for read and write with OpenExisting tests whether the file is free; it is closed
    // before deletion so this handle does not hold it.
    if (platform::File::Open(fileName, platform::FileAccess::ReadWrite,
                             platform::FileDisposition::OpenExisting,
                             file) == platform::kErrorSuccess) {
      file.Close();
      platform::SetFileAttributes(fileName, platform::kFileAttributeNormal);
      platform::DeleteFile(fileName);
      // Success is judged by whether the name still exists, not by DeleteFile's result; if the
      // open failed, the file still counts as in the way.
      inTheWay = Exists(fileName);
    }
  }
  // Without allowMove, or once the file is gone, the result is simply whether the file remains.
  if (!inTheWay || !allowMove) return inTheWay;

  std::string target;
  for (unsigned n = 0;; ++n) {
    // The first free suffix is taken: with "app.exe.0" already present, "app.exe" is renamed to
    // "app.exe.1".
    target = std::string(fileName) + "." + std::to_string(n);
    if (!Exists(target)) break;
  }
  // A failed rename leaves the file in place, so the result stays true and moved stays false.
  if (platform::MoveFile(fileName, target) != platform::kErrorSuccess) return true;
  moved = true;
  ScheduleDeleteAtReboot(target);
  return false;
}

void SetRevisionCacheFolderSource(RevisionCacheFolderSource source) {
  Seams& seams = GetSeams();
  std::lock_guard lock(seams.mutex);
  seams.revisionCacheFolder = std::move(source);
}

void ReserveMoveFileName(std::string& name) {
  // The source is copied out and called after the lock is released, so running it never holds the
  // mutex.
  const RevisionCacheFolderSource source = CopySeam(&Seams::revisionCacheFolder);
  if (!source) throw std::runtime_error("the revision cache folder is not known yet");
  const std::string folder = AppendBackslash(source());
  if (platform::WinError error = platform::CreateDirectories(RemoveTrailingBackslash(folder));
      error != platform::kErrorSuccess) {
    throw std::runtime_error("cannot create the folder " + folder + " (error " +
                             std::to_string(error) + ")");
  }
  for (unsigned n = 0;; ++n) {
    const std::string candidate = folder + "move." + std::to_string(n);
    // Exists is only a quick pre-check; the CreateNew open below is what actually claims the name.
    if (Exists(candidate)) continue;
    platform::File file;
    const platform::WinError error = platform::File::Open(
        candidate, platform::FileAccess::Write, platform::FileDisposition::CreateNew, file);
    // Another thread or process took the name between the test and the create: try the next.
    if (error == platform::kErrorFileExists) continue;
    if (error != platform::kErrorSuccess) {
      throw std::runtime_error("cannot create " + candidate + " (error " + std::to_string(error) +
                               ")");
    }
    // The file is left created and empty, and name receives its full path.
    name = candidate;
    return;
  }
}

}  // namespace qov::engine
