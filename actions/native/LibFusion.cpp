#include "actions/native/LibFusion.h"

#include <array>
#include <mutex>

#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"

namespace qov::actions {
namespace {

constexpr std::string_view kFrameworkKey = "SOFTWARE\\Microsoft\\.NETFramework";
constexpr std::uint32_t kKeyQueryValue = 0x0001;

// Each version's policy key and folder name, newest first, with the kinds that accept it.
struct TFrameworkVersion {
  std::string_view Policy;
  std::string_view Folder;
  int Kind;
};
constexpr std::array<TFrameworkVersion, 3> kVersions = {{
    {"v4.0", "v4.0.30319", kFramework40},
    {"v2.0", "v2.0.50727", kFramework20},
    {"v1.1", "v1.1.4322", kFramework11},
}};

std::mutex cacheMutex;
std::string installRoot;
std::array<std::string, 4> folders;

bool PolicyKeyExists(std::string_view version) {
  // Opened in the process's own view, whatever view the engine applies to the target.
  const std::uint32_t view = engine::RunsUnderWow64() ? platform::kKeyWow64_32Key : 0;
  return platform::MachineRegistry().OpenKey(
             platform::RegRoot::LocalMachine,
             std::string(kFrameworkKey) + "\\Policy\\" + std::string(version),
             kKeyQueryValue | view) == platform::kErrorSuccess;
}

}  // namespace

std::string GetFrameworkInstallRoot() {
  {
    const std::lock_guard lock(cacheMutex);
    if (!installRoot.empty()) return installRoot;
  }
  std::string root;
  std::int32_t error = 0;
  if (!engine::RegistryReadString(engine::kHkeyLocalMachine, kFrameworkKey, "InstallRoot", root,
                                  error) ||
      root.empty()) {
    return {};
  }
  if (root.back() != '\\') root += '\\';
  const std::lock_guard lock(cacheMutex);
  if (installRoot.empty()) installRoot = root;
  return installRoot;
}

std::string GetFrameworkFolder(int kind) {
  if (kind < kFramework11 || kind > kFrameworkNewest) return {};
  {
    const std::lock_guard lock(cacheMutex);
    if (!folders[static_cast<std::size_t>(kind)].empty())
      return folders[static_cast<std::size_t>(kind)];
  }
  std::string folder;
  for (const TFrameworkVersion& version : kVersions) {
    if (kind != kFrameworkNewest && kind != version.Kind) continue;
    if (PolicyKeyExists(version.Policy)) {
      folder = GetFrameworkInstallRoot() + std::string(version.Folder) + "\\";
      break;
    }
  }
  if (folder.empty()) return {};
  const std::lock_guard lock(cacheMutex);
  std::string& kept = folders[static_cast<std::size_t>(kind)];
  if (kept.empty()) kept = folder;  // the first use wins
  return kept;
}

void ClearFrameworkFolders() {
  const std::lock_guard lock(cacheMutex);
  installRoot.clear();
  for (std::string& folder : folders) folder.clear();
}

TAssemblyCacheInfo::TAssemblyCacheInfo()
    : available_(!GetFrameworkFolder(kFrameworkNewest).empty()) {}

bool TAssemblyCacheInfo::InstallAssembly(std::string_view manifestPath,
                                         std::string_view displayName, std::string_view identifier,
                                         bool force) const {
  return available_ && platform::InstallAssembly(manifestPath, displayName, identifier, force) ==
                           platform::kErrorSuccess;
}

bool TAssemblyCacheInfo::UninstallAssembly(std::string_view displayName,
                                           std::string_view identifier,
                                           bool withoutReference) const {
  if (!available_) return false;
  const platform::WinError error =
      platform::UninstallAssembly(displayName, withoutReference ? std::string_view() : identifier);
  // An assembly no longer in the cache counts as removed, as the cache answers it.
  return error == platform::kErrorSuccess || error == platform::kErrorFileNotFound;
}

}  // namespace qov::actions
