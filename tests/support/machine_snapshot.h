#pragma once
// A snapshot of the emulated machine for before/after comparisons: every file and folder under
// the prefix's drive_c (content and mode), the lock files at its root that no live process holds
// and the rows of its attribute store (as "<prefix>/..."), and every key and value of the registry
// (both views: the database holds them side by side).
// INI files and environment variables are files and registry values, so they are covered too.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qov::testing {

struct MachineSnapshot {
  std::map<std::string, std::string> Files;     // path below drive_c -> mode + content
  std::map<std::string, std::string> Registry;  // key path [+ "\\:" + value name] -> type + data

  bool operator==(const MachineSnapshot&) const = default;
};

// `ignore` lists paths below drive_c (relative, "/" separators, exact case) left out with
// everything below them.
MachineSnapshot TakeMachineSnapshot(const std::filesystem::path& prefixRoot,
                                    const std::vector<std::string>& ignore = {});

// The whole machine, ProgramData and the user profiles included, but for the temporary folders
// (where every run leaves its working files) and the paths in `ignore`.
MachineSnapshot TakeWholeMachineSnapshot(const std::filesystem::path& prefixRoot,
                                         std::vector<std::string> ignore = {});

// The snapshot without the folders a failed or killed run of an installer package was started
// from, which stay in the product's source list after the first one (as after any failed run).
void EraseAddedSourceFolders(MachineSnapshot& snapshot);

// The entries that differ, one line each, for a readable failure message.
std::string DescribeDifference(const MachineSnapshot& before, const MachineSnapshot& after);

}  // namespace qov::testing
