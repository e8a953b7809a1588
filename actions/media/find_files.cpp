/*
 * Lists the files that match a Windows-style path with a mask, optionally recursing into
 * subfolders and optionally including folder paths. Search first walks the subfolders of a folder,
 * found through "*.*", recursing with the same mask, and then lists the files that match the mask.
 * A set of device and inode pairs keeps it from entering any folder twice. Events may report
 * entered folders and found files, and may stop the search; a stopped search still returns what it
 * found so far.
 */
#include "actions/media/find_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"

namespace qov::actions {
namespace {

// The folders a search went into, by device and inode.
using TEnteredFolders = std::set<std::pair<dev_t, ino_t>>;

// False when the search was stopped.
bool Search(std::string_view pathWithMask, bool recurse, bool includeFolders,
            const TFindFilesEvents& events, std::vector<std::string>& found,
            TEnteredFolders& entered) {
  // "C:\data\*.txt" splits into the folder "C:\data\" and the mask "*.txt"; a path without a
  // backslash has an empty folder and is searched as given.
  const std::size_t slash = pathWithMask.find_last_of('\\');
  const std::string folder(slash == std::string_view::npos ? ""
                                                           : pathWithMask.substr(0, slash + 1));
  // A folder met again through a link (to itself or to a parent) is searched once: its entries
  // would otherwise repeat without end.
  std::filesystem::path host;
  struct stat info {};
  // Only a folder that maps to the host and can be stat-ed is recorded; any other folder is
  // searched without this loop guard.
  if (!folder.empty() && platform::ToHostPath(folder, host) == platform::kErrorSuccess &&
      ::stat(host.c_str(), &info) == 0 && !entered.emplace(info.st_dev, info.st_ino).second) {
    return true;
  }
  if (events.FolderEntered) events.FolderEntered();
  const std::string_view mask =
      slash == std::string_view::npos ? pathWithMask : pathWithMask.substr(slash + 1);
  const auto stopped = [&] { return events.Stop && events.Stop(); };

  std::vector<platform::DirEntry> entries;
  platform::FindFiles(folder + "*.*", entries);
  for (const auto& entry : entries) {
    // Subfolders come from the "*.*" listing, so they are searched whatever the mask; files come
    // from the masked listing below.
    if (!entry.IsDirectory()) continue;
    const std::string sub = folder + entry.name;
    if (recurse) {
      // Recursion comes before the folder's own entry, so a subfolder's contents precede its path
      // in found.
      if (!Search(sub + "\\" + std::string(mask), true, includeFolders, events, found, entered))
        return false;
    }
    if (includeFolders) found.push_back(sub);
    if (stopped()) return false;
  }

  entries.clear();
  platform::FindFiles(pathWithMask, entries);
  for (const auto& entry : entries) {
    if (entry.IsDirectory()) continue;
    const std::string path = folder + entry.name;
    if (events.FileFound) events.FileFound(path);
    found.push_back(path);
    if (stopped()) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> FindFiles(std::string_view pathWithMask, bool recurse,
                                   bool includeFolders) {
  return FindFilesCancellable(pathWithMask, recurse, includeFolders, {});
}

std::vector<std::string> FindFilesCancellable(std::string_view pathWithMask, bool recurse,
                                              bool includeFolders, const TFindFilesEvents& events) {
  std::vector<std::string> found;
  TEnteredFolders entered;
  // The stop result is not needed here: a stopped search returns its partial list.
  Search(pathWithMask, recurse, includeFolders, events, found, entered);
  return found;
}

}  // namespace qov::actions
