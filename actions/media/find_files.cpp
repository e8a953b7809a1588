#include "actions/media/find_files.h"

#include "platform/files/wildcard.h"

namespace qov::actions {
namespace {

// False when the search was stopped.
bool Search(std::string_view pathWithMask, bool recurse, bool includeFolders,
            const TFindFilesEvents& events, std::vector<std::string>& found) {
  if (events.FolderEntered) events.FolderEntered();
  const std::size_t slash = pathWithMask.find_last_of('\\');
  const std::string folder(slash == std::string_view::npos ? ""
                                                           : pathWithMask.substr(0, slash + 1));
  const std::string_view mask =
      slash == std::string_view::npos ? pathWithMask : pathWithMask.substr(slash + 1);
  const auto stopped = [&] { return events.Stop && events.Stop(); };

  std::vector<platform::DirEntry> entries;
  platform::FindFiles(folder + "*.*", entries);
  for (const auto& entry : entries) {
    if (!entry.IsDirectory()) continue;
    const std::string sub = folder + entry.name;
    if (recurse) {
      if (!Search(sub + "\\" + std::string(mask), true, includeFolders, events, found))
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
  Search(pathWithMask, recurse, includeFolders, events, found);
  return found;
}

}  // namespace qov::actions
