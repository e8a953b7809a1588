#pragma once
// The recursive file search of the engine: FindFiles for the actions and the interpreter, and
// FindFilesCancellable for the "Find All Files" worker, which reports as it goes and can be
// stopped.
//
// Order of the result: for each sub-folder (in the order the folder lists them), its own results
// when recursing, then the sub-folder itself when folders are listed; then the folder's own
// files that match the mask. Folders are listed whatever the mask. Paths are Windows paths made
// of the folder part as given and the names as the file system holds them. A folder that cannot
// be read adds nothing.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

struct TFindFilesEvents {
  std::function<void()> FolderEntered;                // once per folder searched
  std::function<void(const std::string&)> FileFound;  // each matching file, before it is added
  std::function<bool()> Stop;  // asked after each sub-folder and each file: true ends the search
};

std::vector<std::string> FindFiles(std::string_view pathWithMask, bool recurse,
                                   bool includeFolders);
// As FindFiles; a stop returns what was found so far.
std::vector<std::string> FindFilesCancellable(std::string_view pathWithMask, bool recurse,
                                              bool includeFolders, const TFindFilesEvents& events);

}  // namespace qov::actions
