#include "tests/support/machine_snapshot.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::testing {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

bool Ignored(const std::string& relative, const std::vector<std::string>& ignore) {
  for (const std::string& prefix : ignore) {
    if (relative == prefix || relative.rfind(prefix + "/", 0) == 0) return true;
  }
  return false;
}

void WalkKey(const platform::Registry& registry, RegRoot root, const std::string& rootName,
             const std::string& key, std::map<std::string, std::string>& out) {
  const std::string path = key.empty() ? rootName : rootName + "\\" + key;
  std::vector<platform::RegNamedValue> values;
  // The 64-bit view: every key as it is stored, Wow6432Node included.
  if (registry.EnumValues(root, key, values, platform::kKeyWow64_64Key) != 0) return;
  out[path] = "(key)";
  for (const platform::RegNamedValue& value : values) {
    out[path + "\\:" + value.name] = std::to_string(value.value.type) + ":" + value.value.data;
  }
  std::vector<std::string> subKeys;
  registry.EnumKeys(root, key, subKeys, platform::kKeyWow64_64Key);
  for (const std::string& sub : subKeys) {
    WalkKey(registry, root, rootName, key.empty() ? sub : key + "\\" + sub, out);
  }
}

// The inodes of the files some process holds a flock on (this one included), from /proc/locks:
// "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF".
std::set<ino_t> HeldFlocks() {
  std::set<ino_t> inodes;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, file;
    if (!(fields >> id >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
    const std::size_t colon = file.rfind(':');
    if (colon == std::string::npos) continue;
    inodes.insert(static_cast<ino_t>(std::strtoull(file.c_str() + colon + 1, nullptr, 10)));
  }
  return inodes;
}

// The rows of the prefix's attribute store (the attributes of files where the file system keeps
// none), by the path each names: a row of a file gone since shows as a leftover.
void AddAttributeStore(const fs::path& file, std::map<std::string, std::string>& out) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT path, bits FROM attributes", -1, &rows, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
        out["<prefix>/attributes.db/" + std::string(path ? path : "")] =
            std::to_string(sqlite3_column_int64(rows, 1));
      }
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
}

}  // namespace

MachineSnapshot TakeMachineSnapshot(const fs::path& prefixRoot,
                                    const std::vector<std::string>& ignore) {
  MachineSnapshot snapshot;
  const fs::path driveC = prefixRoot / "drive_c";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(driveC, ec); it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), driveC).generic_string();
    if (Ignored(relative, ignore)) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::ostringstream entry;
    entry << std::oct << (st.st_mode & 07777) << (it->is_directory() ? " dir" : " ");
    if (it->is_regular_file()) entry << ReadFile(it->path());
    snapshot.Files[relative] = entry.str();
  }
  // A run's lock file at the prefix's root outlives a killed run: one that no live process holds
  // shows.
  const std::set<ino_t> held = HeldFlocks();
  for (const auto& entry : fs::directory_iterator(prefixRoot, ec)) {
    struct stat st {};
    if (entry.path().extension() == ".lock" && ::stat(entry.path().c_str(), &st) == 0 &&
        !held.count(st.st_ino)) {
      snapshot.Files["<prefix>/" + entry.path().filename().string()] = "lock";
    }
  }
  AddAttributeStore(prefixRoot / "attributes.db", snapshot.Files);
  platform::Registry registry(prefixRoot / "registry.db");
  const std::pair<RegRoot, const char*> roots[] = {
      {RegRoot::LocalMachine, "HKLM"}, {RegRoot::CurrentUser, "HKCU"}, {RegRoot::Users, "HKU"}};
  for (const auto& [root, name] : roots) WalkKey(registry, root, name, "", snapshot.Registry);
  return snapshot;
}

MachineSnapshot TakeWholeMachineSnapshot(const fs::path& prefixRoot,
                                         std::vector<std::string> ignore) {
  const fs::path driveC = prefixRoot / "drive_c";
  for (const char* windows : {"windows", "Windows"})
    ignore.push_back(std::string(windows) + "/Temp");
  for (const char* users : {"users", "Users"}) {
    std::error_code ec;
    for (const auto& profile : fs::directory_iterator(driveC / users, ec)) {
      const std::string base = std::string(users) + "/" + profile.path().filename().string();
      ignore.push_back(base + "/AppData/Local/Temp");
      ignore.push_back(base + "/Local Settings/Temp");
    }
  }
  return TakeMachineSnapshot(prefixRoot, ignore);
}

void EraseAddedSourceFolders(MachineSnapshot& snapshot) {
  std::erase_if(snapshot.Registry, [](const auto& entry) {
    return entry.first.find("\\SourceList\\Net\\:") != std::string::npos &&
           !entry.first.ends_with(":1");
  });
}

std::string DescribeDifference(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::ostringstream out;
  auto compare = [&](const std::map<std::string, std::string>& a,
                     const std::map<std::string, std::string>& b, const char* what) {
    for (const auto& [name, value] : a) {
      const auto it = b.find(name);
      if (it == b.end()) {
        out << what << " gone: " << name << "\n";
      } else if (it->second != value) {
        out << what << " changed: " << name << "\n";
      }
    }
    for (const auto& [name, value] : b) {
      if (!a.count(name)) out << what << " added: " << name << "\n";
    }
  };
  compare(before.Files, after.Files, "file");
  compare(before.Registry, after.Registry, "registry");
  return out.str();
}

}  // namespace qov::testing
