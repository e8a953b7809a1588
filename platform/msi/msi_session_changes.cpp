// The changes the session makes to the machine for the standard actions, each recorded in the
// rollback script before it is made: folders made and pruned, files removed, registry values and
// keys set and deleted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/faults/faults.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {

std::vector<Session::FolderLevel> Session::MissingFolders(
    const std::string& folder, const MappedPath* missing,
    const std::function<void()>& beforeLookUp) {
  std::string path = WithoutSlash(folder);
  std::vector<FolderLevel> levels;
  // A folder made or found once this run stays until this run removes it.
  if (!presentFolders_.contains(AsciiUpper(path))) {
    MappedPath mapped;
    for (bool first = true; !path.empty(); first = false) {
      if (first && missing) {
        mapped = *missing;
      } else {
        if (beforeLookUp) beforeLookUp();
        if (ToHostPath(path, mapped.host, &mapped.windows) != kErrorSuccess) break;
        if (fs::is_directory(mapped.host)) {
          presentFolders_.insert(AsciiUpper(path));
          break;
        }
      }
      levels.push_back({path, mapped});
      const std::string parent = FolderOf(path);
      // A parent made or found before is not looked for again.
      if (parent.empty() || parent == path || presentFolders_.contains(AsciiUpper(parent))) break;
      path = parent;
    }
  }
  std::reverse(levels.begin(), levels.end());
  return levels;
}

void Session::MakeFolder(const FolderLevel& level) {
  Try([&] { return CreateDirectoryMapped(level.mapped.windows, level.mapped.host); }, 1303,
      "The installer has insufficient privileges to access this directory: " + level.given + ".");
}

void Session::CountAsMade(const std::vector<FolderLevel>& levels) {
  for (const FolderLevel& level : levels) {
    // In the shared record: the own engine's products leave it while this one is listed, and
    // the last product out removes it.
    pendingFolderUses_.push_back(FolderUse(level.given));
    const std::string upper = AsciiUpper(level.given);
    presentFolders_.insert(upper);
    if (trackMadeFolders_) {
      if (const auto parent = madeFolders_.find(AsciiUpper(FolderOf(level.given)));
          parent != madeFolders_.end()) {
        parent->second.names.insert(AsciiUpper(level.mapped.host.filename().string()));
      }
      madeFolders_[upper] = {level.mapped.windows, level.mapped.host.native(), {}};
    }
  }
}

void Session::EnsureFolder(const std::string& folder, const fs::path& newFile,
                           const MappedPath* missing) {
  const std::vector<FolderLevel> levels = MissingFolders(folder, missing);
  if (levels.empty() && newFile.empty()) return;
  {
    RollbackScript::Together together(*rollback_);
    for (const FolderLevel& level : levels) rollback_->FolderWillBeCreated(level.mapped.host);
    if (!newFile.empty()) rollback_->FileWillBeCreated(newFile);
    together.Write();
  }
  for (const FolderLevel& level : levels) MakeFolder(level);
  CountAsMade(levels);
  RecordPendingFolderUses();
}

std::optional<std::pair<std::string, std::string>> Session::SplitTarget(const std::string& target) {
  std::string normalized;
  if (NormalizeWindowsPath(target, normalized) != kErrorSuccess) return std::nullopt;
  const std::size_t slash = normalized.rfind('\\');
  if (slash == std::string::npos || slash < 3 || slash + 1 == normalized.size()) {
    return std::nullopt;
  }
  std::string folder = normalized.substr(0, slash);
  // Below System32 a 32-bit program's paths are redirected by rules that can look at the file's
  // own name (drivers\etc): such a path is mapped whole.
  if (FsRedirectedOnThisThread() && AsciiUpper(folder).find("\\SYSTEM32") != std::string::npos) {
    return std::nullopt;
  }
  return std::pair{std::move(folder), normalized.substr(slash + 1)};
}

std::optional<Session::MappedPath> Session::MapInMadeFolder(const std::string& target,
                                                            MadeNameSlot* slot) {
  if (madeFolders_.empty()) return std::nullopt;
  const auto split = SplitTarget(target);
  if (!split) return std::nullopt;
  const auto found = madeFolders_.find(AsciiUpper(split->first));
  // Only an ASCII name's other spellings are all found by upper-casing it.
  if (found == madeFolders_.end() || !IsAscii(split->second)) return std::nullopt;
  std::string upper = AsciiUpper(split->second);
  if (found->second.names.contains(upper)) return std::nullopt;
  if (slot) *slot = {&found->second.names, std::move(upper)};
  const MadeFolder& folder = found->second;
  return MappedPath{folder.windows + "\\" + split->second, fs::path(folder.host) / split->second};
}

std::optional<Session::MappedPath> Session::MapInMissingFolder(
    const std::string& target, MappedPath& folder, const std::function<void()>& beforeLookUp) {
  const auto split = SplitTarget(target);
  if (!split || presentFolders_.contains(AsciiUpper(split->first))) return std::nullopt;
  // A new folder in a folder this install made (files each in a folder of their own) is mapped
  // by its parent's mapping, with no look-up.
  const std::size_t slash = split->first.rfind('\\');
  const auto parent = madeFolders_.find(AsciiUpper(split->first.substr(0, slash)));
  if (parent != madeFolders_.end()) {
    const std::string name = split->first.substr(slash + 1);
    if (IsAscii(name) && !parent->second.names.contains(AsciiUpper(name))) {
      folder = {parent->second.windows + "\\" + name, fs::path(parent->second.host) / name};
      return MappedPath{folder.windows + "\\" + split->second, folder.host / split->second};
    }
  }
  if (beforeLookUp) beforeLookUp();
  if (ToHostPath(split->first, folder.host, &folder.windows) != kErrorSuccess) return std::nullopt;
  std::error_code ec;
  if (fs::symlink_status(folder.host, ec).type() != fs::file_type::not_found) return std::nullopt;
  return MappedPath{folder.windows + "\\" + split->second, folder.host / split->second};
}

// The file whose name is given as it is on disk, by its folder (mapped once, on the first file of
// the folder, and opened on the second); none when the name needs more than that (another spelling,
// a part to resolve, a name a path may not hold) or the file is not there as spelled, and the whole
// path is mapped as usual. `mode`: the file's, as lstat gave it.
std::optional<Session::FileToMove> Session::MapByFolder(const std::string& windowsPath,
                                                        HostFolders& folders, mode_t& mode) {
  const std::size_t slash = windowsPath.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return std::nullopt;
  // Under a redirected System32 the rules look at the file's own name.
  if (FsRedirectedOnThisThread() &&
      AsciiUpper(std::string_view(windowsPath).substr(0, slash)).find("SYSTEM32") !=
          std::string::npos) {
    return std::nullopt;
  }
  const std::string_view name = std::string_view(windowsPath).substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (const char c : name) {
    if (IsInvalidNameChar(static_cast<unsigned char>(c))) return std::nullopt;
  }
  auto [folder, added] = folders.try_emplace(windowsPath.substr(0, slash));
  HostFolder& mapped = folder->second;
  if (added) {
    fs::path host;
    if (ToHostPath(folder->first, host, &mapped.windows) != kErrorSuccess) {
      folders.erase(folder);
      return std::nullopt;
    }
    mapped.path = host.string();
    if (!mapped.path.ends_with('/')) mapped.path += '/';
  } else if (!mapped.opened) {
    mapped.opened = true;
    mapped.fd = ::open(mapped.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  FileToMove file{mapped.path + std::string(name), &mapped, std::string(name)};
  struct stat info {};
  if ((mapped.fd >= 0 ? ::fstatat(mapped.fd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                      : ::lstat(file.host.c_str(), &info)) != 0) {
    return std::nullopt;
  }
  mode = info.st_mode;
  return file;
}

std::optional<Session::FileToMove> Session::FileToRemove(const std::string& windowsPath,
                                                         HostFolders* folders) {
  std::optional<FileToMove> file;
  mode_t mode = 0;
  if (folders) file = MapByFolder(windowsPath, *folders, mode);
  // Not a link: lstat said what it is.
  if (file && !S_ISLNK(mode)) {
    if (!S_ISREG(mode)) return std::nullopt;
  } else {
    fs::path mapped;
    if (ToHostPath(windowsPath, mapped) != kErrorSuccess || !fs::is_regular_file(mapped)) {
      return std::nullopt;
    }
    file = FileToMove{mapped.string(), nullptr, {}};
  }
  // Without fault rules the check always passes: its question is not even worded.
  if (AnyFaults()) {
    Try([&] { return CheckFault(windowsPath); }, 1907,
        "Could not remove the file " + windowsPath + ".");
  }
  touchedFolders_.insert(FolderOf(windowsPath));
  return file;
}

void Session::RemoveFileRecorded(const std::string& windowsPath) {
  if (const std::optional<FileToMove> file = FileToRemove(windowsPath)) {
    rollback_->MoveFileAside(file->host);
  }
}

std::optional<MappedFolder> Session::ExistingFolder(const std::string& windowsPath,
                                                    HostFolders& parents) {
  MappedFolder mapped;
  mode_t mode = 0;
  if (const std::optional<FileToMove> byParent = MapByFolder(windowsPath, parents, mode);
      byParent && byParent->folder) {
    if (!S_ISDIR(mode)) return std::nullopt;
    mapped.host = byParent->host;
    mapped.windows = byParent->folder->windows + '\\' + byParent->name;
    return mapped;
  }
  struct stat info {};
  if (ToHostPath(windowsPath, mapped.host, &mapped.windows) != kErrorSuccess ||
      ::lstat(mapped.host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return mapped;
}

void Session::PruneFolders(const std::set<std::string>& folders) {
  constexpr std::size_t kParentsHeld = 64;
  // Longest first, so that a folder is judged after every folder below it, and once: a parent
  // of many removed folders is looked at when they have all gone, not after each.
  auto byLength = [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a > b;
  };
  std::set<std::string, decltype(byLength)> queue(byLength);
  for (const std::string& folder : folders) queue.insert(WithoutSlash(folder));
  // Most folders of a level share their parent: it is mapped once, and each is looked up by name.
  HostFolders parents;
  while (!queue.empty()) {
    // Folders of one length hold none of each other: their entries are written together.
    const std::size_t length = queue.begin()->size();
    std::vector<std::string> names;
    std::vector<MappedFolder> level;
    while (!queue.empty() && queue.begin()->size() == length) {
      const std::string folder = *queue.begin();
      queue.erase(queue.begin());
      if (folder.empty() || protectedFolders_.contains(AsciiUpper(folder))) continue;
      // Each parent mapped is held open: folders in many parents let go of the earlier ones.
      if (parents.size() >= kParentsHeld) parents.clear();
      // A link is never removed as a folder: it is left out here as the removal would refuse it.
      std::optional<MappedFolder> mapped = ExistingFolder(folder, parents);
      if (!mapped) continue;
      names.push_back(folder);
      level.push_back(std::move(*mapped));
    }
    // Removing a folder says whether it was empty. Replaying the entry of a folder that stayed
    // makes nothing. Every entry of the level is written before any of its folders goes.
    {
      RollbackScript::Together together(*rollback_);
      for (const MappedFolder& mapped : level) rollback_->FolderWillBeRemoved(mapped.host);
      together.Write();
    }
    const std::vector<WinError> results = RemoveDirectoriesMapped(level, &removedFolders_);
    for (std::size_t i = 0; i < level.size(); ++i) {
      if (results[i] != kErrorSuccess) continue;
      presentFolders_.erase(AsciiUpper(names[i]));
      prunedFolders_.insert(AsciiUpper(names[i]));
      if (const std::string parent = FolderOf(names[i]); parent != names[i]) queue.insert(parent);
    }
  }
  removedFolders_.Release();
}

void Session::SetRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                               const RegValue& value, std::uint32_t access) {
  {
    RollbackScript::Together together(*rollback_);
    rollback_->ValueWillBeSet(registry_, root, key, name, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.CreateKeyAndSetValue(root, key, name, value, access); }, 1406,
      "Could not write value " + name + " to key " + RootLongName(root) + "\\" + key + ".");
}

bool Session::ReadValueToChange(RegRoot root, const std::string& key, const std::string& name,
                                RegValue& out, std::uint32_t access) {
  bool found = false;
  Try(
      [&] {
        const WinError error = registry_.QueryValue(root, key, name, out, access);
        found = error == kErrorSuccess;
        return error == kErrorFileNotFound ? kErrorSuccess : error;
      },
      1402, "Could not read value " + name + " of key " + RootLongName(root) + "\\" + key + ".");
  return found;
}

void Session::DeleteRegistryValue(RegRoot root, const std::string& key, const std::string& name,
                                  std::uint32_t access) {
  RegValue old;
  if (!ReadValueToChange(root, key, name, old, access)) return;
  {
    RollbackScript::Together together(*rollback_);
    rollback_->ValueWillChange(registry_, root, key, name, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.DeleteValue(root, key, name, access); }, 1403,
      "Could not delete value " + name + " from key " + RootLongName(root) + "\\" + key + ".");
}

void Session::RecordUse(const std::string& object) { RecordUses({object}); }

void Session::EndUse(const std::string& object) { EndUses({object}); }

void Session::RecordUses(const std::vector<std::string>& objects) {
  if (objects.empty()) return;
  const std::string key = SharedUsesKey(productCode_);
  std::vector<RegChange> changes;
  changes.reserve(objects.size());
  {
    const RegistryReads reads(registry_);
    RollbackScript::Together together(*rollback_);
    // The key's entries once, not again with each value.
    rollback_->KeyWillBeCreated(registry_, RegRoot::LocalMachine, key, kSharedUsesView);
    for (const std::string& object : objects) {
      rollback_->ValueWillChange(registry_, RegRoot::LocalMachine, key, object, kSharedUsesView);
      changes.push_back({.kind = RegChange::Kind::SetValue,
                         .root = RegRoot::LocalMachine,
                         .key = key,
                         .name = object,
                         .value = RegValue::Dword(1)});
    }
    WriteRegistryEntries(together);
  }
  // A batch that cannot be written is written again value by value, each failure with its own
  // question.
  if (registry_.ApplyChanges(changes, kSharedUsesView) != kErrorSuccess) {
    for (const RegChange& change : changes) {
      SetRegistryValue(change.root, change.key, change.name, change.value, kSharedUsesView);
    }
  }
}

void Session::EndUses(const std::set<std::string>& objects) {
  if (objects.empty()) return;
  const std::string key = SharedUsesKey(productCode_);
  std::vector<RegChange> values;
  values.reserve(objects.size());
  for (const std::string& object : objects) {
    values.push_back({.kind = RegChange::Kind::DeleteValue,
                      .root = RegRoot::LocalMachine,
                      .key = key,
                      .name = object});
  }
  DeleteRegistryValues(values, kSharedUsesView);
  PruneKey(RegRoot::LocalMachine, key, kSharedUsesView);
}

bool Session::AnotherProductUses(const std::string& object) {
  bool used = false;
  Try([&] { return platform::AnotherProductUses(registry_, productCode_, object, used); }, 1402,
      "Could not read key " + RootLongName(RegRoot::LocalMachine) + "\\" +
          std::string(kSharedUsesKey) + ".");
  return used;
}

void Session::DeleteRegistryTree(RegRoot root, const std::string& key, std::uint32_t access) {
  const std::string what = "Could not delete key " + RootLongName(root) + "\\" + key + ".";
  bool found = false;
  Try(
      [&] {
        const WinError error = registry_.OpenKey(root, key, access);
        found = error == kErrorSuccess;
        return error == kErrorFileNotFound ? kErrorSuccess : error;
      },
      1402, what);
  if (!found) return;
  std::vector<std::string> subKeys;
  Try([&] { return registry_.EnumKeys(root, key, subKeys, access); }, 1402, what);
  for (const std::string& sub : subKeys) DeleteRegistryTree(root, key + "\\" + sub, access);
  std::vector<RegNamedValue> values;
  Try([&] { return registry_.EnumValues(root, key, values, access); }, 1402, what);
  for (const RegNamedValue& value : values) DeleteRegistryValue(root, key, value.name, access);
  {
    RollbackScript::Together together(*rollback_);
    rollback_->KeyWillBeDeleted(root, key, access);
    WriteRegistryEntries(together);
  }
  Try([&] { return registry_.DeleteKey(root, key, access); }, 1402, what);
}

void Session::DeleteRegistryValues(const std::vector<RegChange>& values, std::uint32_t access) {
  std::vector<RegChange> deletions;
  {
    const RegistryReads reads(registry_);
    RollbackScript::Together together(*rollback_);
    for (const RegChange& value : values) {
      RegValue old;
      if (!ReadValueToChange(value.root, value.key, value.name, old, access)) continue;
      rollback_->ValueWillChange(registry_, value.root, value.key, value.name, access);
      deletions.push_back(value);
    }
    WriteRegistryEntries(together);
  }
  if (!deletions.empty() && registry_.ApplyChanges(deletions, access) != kErrorSuccess) {
    for (const RegChange& change : deletions) {
      DeleteRegistryValue(change.root, change.key, change.name, access);
    }
  }
}

void Session::DeleteValueAndPruneKeys(RegRoot root, const std::vector<std::string>& keys,
                                      const std::string& name, std::uint32_t access) {
  // A group's keys left empty go as its values do (DeleteRegistryValues): their entries
  // together, then one write of the batch.
  constexpr std::size_t kGroup = 256;
  std::set<std::string> parents;
  for (std::size_t first = 0; first < keys.size(); first += kGroup) {
    const std::span<const std::string> group(keys.data() + first,
                                             std::min(kGroup, keys.size() - first));
    std::vector<RegChange> values;
    values.reserve(group.size());
    for (const std::string& key : group) {
      values.push_back(
          {.kind = RegChange::Kind::DeleteValue, .root = root, .key = key, .name = name});
    }
    DeleteRegistryValues(values, access);
    // The keys left empty, as PruneKey finds them; their parents are looked at once at the end.
    std::vector<RegChange> emptied;
    {
      const RegistryReads reads(registry_);
      for (const std::string& key : group) {
        const std::size_t slash = key.rfind('\\');
        if (slash == std::string::npos) continue;
        parents.insert(key.substr(0, slash));
        bool empty = false;
        if (registry_.IsKeyEmpty(root, key, empty, access) == kErrorSuccess && empty) {
          emptied.push_back({.kind = RegChange::Kind::DeleteKey, .root = root, .key = key});
        }
      }
    }
    if (emptied.empty()) continue;
    {
      RollbackScript::Together together(*rollback_);
      for (const RegChange& change : emptied) rollback_->KeyWillBeDeleted(root, change.key, access);
      WriteRegistryEntries(together);
    }
    if (registry_.ApplyChanges(emptied, access) != kErrorSuccess) {
      for (const RegChange& change : emptied) PruneKey(root, change.key, access);
    }
  }
  for (const std::string& parent : parents) PruneKey(root, parent, access);
}

void Session::PruneKey(RegRoot root, std::string key, std::uint32_t access) {
  // Keys left empty go, up to (not including) the first level under the root.
  while (key.find('\\') != std::string::npos) {
    bool empty = false;
    if (registry_.IsKeyEmpty(root, key, empty, access) != kErrorSuccess) {
      key = key.substr(0, key.rfind('\\'));
      continue;
    }
    if (!empty) return;
    {
      RollbackScript::Together together(*rollback_);
      rollback_->KeyWillBeDeleted(root, key, access);
      WriteRegistryEntries(together);
    }
    if (registry_.DeleteKey(root, key, access) != kErrorSuccess) return;
    key = key.substr(0, key.rfind('\\'));
  }
}

}  // namespace qov::platform::msi::detail
