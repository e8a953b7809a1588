#pragma once
// Makes the folder of a file (a Windows path) the process's current folder for a scope and puts
// the previous one back afterwards. A folder that cannot be made current is left as it is.

#include <filesystem>
#include <string_view>

namespace qov::wizard {

class TScopedCurrentFolder {
 public:
  explicit TScopedCurrentFolder(std::string_view windowsFile);
  ~TScopedCurrentFolder();
  TScopedCurrentFolder(const TScopedCurrentFolder&) = delete;
  TScopedCurrentFolder& operator=(const TScopedCurrentFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace qov::wizard
