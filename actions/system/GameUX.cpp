#include "actions/system/GameUX.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "actions/system/gameux_resource.h"
#include "platform/files/path_mapper.h"

namespace qov::actions {
namespace {

constexpr std::string_view kHelperName = "gameux.dll";

// Whether this run wrote the library at GameExplorerHelperPath itself.
bool helperWritten = false;

using TInstallFunction = std::int32_t (*)(const char*, const char*, std::int32_t);
using TUninstallFunction = std::int32_t (*)(const char*);

// TGameUX: the thread's inputs and output.
struct TGameUX {
  std::string GdfBinaryPath;
  std::string InstallFolder;
  std::int32_t Scope = 0;
  bool Install = true;
  std::int32_t Result = kGameUxFailed;

  void Execute() {
    Result = kGameUxFailed;
    if (GameExplorerHelperPath.empty() || !helperWritten) return;
    std::filesystem::path host;
    if (platform::ToHostPath(GameExplorerHelperPath, host) != platform::kErrorSuccess) return;
    void* library = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    if (Install) {
      if (auto install =
              reinterpret_cast<TInstallFunction>(dlsym(library, "GameExplorerInstallA"))) {
        Result = install(GdfBinaryPath.c_str(), InstallFolder.c_str(), Scope);
      }
    } else if (auto uninstall =
                   reinterpret_cast<TUninstallFunction>(dlsym(library, "GameExplorerUninstallA"))) {
      Result = uninstall(GdfBinaryPath.c_str());
    }
    dlclose(library);
  }
};

std::int32_t RunGameUX(TGameUX work) {
  std::thread thread([&work] { work.Execute(); });
  thread.join();
  return work.Result;
}

bool WriteExclusively(const std::filesystem::path& host, std::string_view bytes) {
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written <= 0) {
      ::close(fd);
      ::unlink(host.c_str());
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return ::close(fd) == 0;
}

}  // namespace

std::string GameExplorerHelperPath;

bool WriteGameExplorerHelper(std::string_view folder) {
  if (!GameExplorerHelperPath.empty()) return false;
  std::string path(folder);
  if (path.empty() || path.back() != '\\') path += '\\';
  path += kHelperName;
  GameExplorerHelperPath = path;
  std::filesystem::path host;
  if (platform::ToHostPath(path, host) != platform::kErrorSuccess) return false;
  helperWritten = WriteExclusively(host, GameExplorerLibraryResource());
  return helperWritten;
}

std::int32_t RegisterWithGameExplorer(std::string_view gdfBinaryPath,
                                      std::string_view installFolder, std::int32_t scope) {
  return RunGameUX({std::string(gdfBinaryPath), std::string(installFolder), scope, true});
}

std::int32_t UnregisterFromGameExplorer(std::string_view gdfBinaryPath) {
  return RunGameUX({std::string(gdfBinaryPath), "", 0, false});
}

void ResetGameExplorerHelper() {
  GameExplorerHelperPath.clear();
  helperWritten = false;
}

}  // namespace qov::actions
