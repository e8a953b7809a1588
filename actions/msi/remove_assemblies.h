#pragma once
// "Remove Assemblies": every assembly that the setup's own package lists in its assembly tables
// is taken out of the global assembly cache by an assembly-cache utility run once per assembly
// with "/u name,Version=version". Three utilities are tried in turn, each only when the last run
// of the one before failed: the version 4 build and the version 2 build (in the support folder),
// then the version 1.1 framework's own gacutil.exe.

#include <functional>
#include <string>
#include <vector>

namespace qov::actions {

// The package's assemblies in the order of its MsiAssembly rows (and, within one, of its
// MsiAssemblyName rows); false when the package or a table cannot be read. The component key is
// a bound value of the query, never part of its text.
bool ReadPackageAssemblies(const std::string& package, std::vector<std::string>& names,
                           std::vector<std::string>& versions);

// Runs a utility hidden in its own folder and waits; its exit code, -1 when it cannot start.
using TUtilityRunner = std::function<int(const std::string& utility, const std::string& parameters,
                                         const std::string& folder)>;
int RunUtility(const std::string& utility, const std::string& parameters,
               const std::string& folder);

// Runs the utility once per assembly; the exit code of the last run, 0 when nothing ran (no
// assemblies, lists of different lengths, a package that cannot be read).
int RemovePackageAssemblies(const std::string& package, const std::string& utility,
                            const TUtilityRunner& run = RunUtility);

// Writes a utility (the assembly-cache utility this program carries, tools/gacutil) and its
// configuration file into the support folder, each made anew, and gives the utility's path;
// throws when a file cannot be written.
std::string WriteGacUtility40(const std::string& supportFolder);
std::string WriteGacUtility20(const std::string& supportFolder);

// The whole command.
void RemoveAssemblies(const std::string& package, const std::string& supportFolder,
                      const std::string& windowsFolder, const TUtilityRunner& run = RunUtility);

}  // namespace qov::actions
