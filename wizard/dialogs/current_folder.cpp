/*
 * The constructor saves the current folder, then switches to the host folder of the given file.
 * The destructor restores the saved folder. Errors go to error_code and are ignored.
 */
#include "wizard/dialogs/current_folder.h"

#include <system_error>

#include "platform/files/path_mapper.h"

namespace qov::wizard {

TScopedCurrentFolder::TScopedCurrentFolder(std::string_view windowsFile) {
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec);
  std::filesystem::path host;
  if (platform::ToHostPath(windowsFile, host) != platform::kErrorSuccess) return;
  std::filesystem::current_path(host.parent_path(), ec);
}

TScopedCurrentFolder::~TScopedCurrentFolder() {
  std::error_code ec;
  // An empty previous_ means reading the folder failed, so there is nothing to restore.
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
}

}  // namespace qov::wizard
