/*
 * Removes the assemblies listed in a package's MsiAssembly and MsiAssemblyName tables from the
 * global assembly cache by running an assembly-cache utility once per assembly. RemoveAssemblies
 * writes the carried utility and a runtime configuration file into the support folder.
 * RemovePackageAssemblies reads the package through ReadPackageAssemblies and runs the utility for
 * each name and version. The next utility is tried while the last exit code is not 0, and every
 * run goes through Traced, which logs its command line and exit code.
 */
#include "actions/msi/remove_assemblies.h"

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string_view>

#include "actions/msi/gac_utility_resource.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/process/launcher.h"

namespace qov::actions {
namespace {

std::string WithSlash(std::string path) {
  // An empty path stays empty, so a blank support folder gives a bare file name.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('\\');
  // Keeps the trailing backslash: "C:\Tools\mgac.exe" gives "C:\Tools\", and a path without one
  // gives an empty folder.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The configuration file beside the utility names the given runtime version in both attributes;
// only the version 4 build gets the legacy activation attribute.
std::string RuntimeConfig(const char* version, bool legacyActivation) {
  return std::string("<?xml version =\"1.0\"?>\r\n<configuration>\r\n  <startup") +
         (legacyActivation ? " useLegacyV2RuntimeActivationPolicy=\"true\"" : "") +
         ">\r\n    <requiredRuntime safemode=\"true\" imageVersion=\"" + version + "\" version=\"" +
         version + "\"/>\r\n  </startup>\r\n</configuration>\r\n";
}

// A file of the utility, made anew; an error when it cannot be (a file in use, say).
void WriteAnew(const std::string& path, std::string_view bytes, bool program = false) {
  // Deleted first because creation is exclusive; a missing file is fine, but any other deletion
  // error, such as a file in use, is thrown as it is without trying to create.
  const platform::WinError deleted = platform::DeleteFile(path);
  platform::File file;
  platform::WinError error =
      deleted != platform::kErrorSuccess && deleted != platform::kErrorFileNotFound
          ? deleted
          : platform::File::CreateExclusive(path, program, file);
  // Each step runs only after the one before succeeded, so the first error is the one thrown.
  if (error == platform::kErrorSuccess) error = file.Write(bytes);
  if (error == platform::kErrorSuccess) error = file.Close();
  if (error != platform::kErrorSuccess) {
    throw std::runtime_error("Cannot write " + path + " (error " + std::to_string(error) + ")");
  }
}

void WriteProgram(const std::string& path, std::span<const unsigned char> bytes) {
  WriteAnew(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, true);
}

}  // namespace

bool ReadPackageAssemblies(const std::string& package, std::vector<std::string>& names,
                           std::vector<std::string>& versions) {
  // Cleared so the lists hold only this package's rows; a failure part way through can leave them
  // partly filled, and RemovePackageAssemblies runs nothing on false.
  names.clear();
  versions.clear();
  std::filesystem::path host;
  // The package path is mapped to a host path before the database opens it.
  if (platform::ToHostPath(package, host) != platform::kErrorSuccess) return false;
  platform::msi::MsiDatabase db;
  if (platform::msi::MsiDatabase::Open(host, platform::msi::MsiDatabase::Mode::ReadOnly, db) !=
      platform::kErrorSuccess) {
    return false;
  }
  try {
    if (!db.HasTable("MsiAssembly") || !db.HasTable("MsiAssemblyName")) return false;
    for (const auto& assembly : db.Rows("MsiAssembly")) {
      // Names and versions are collected in separate passes and paired later only by position; a
      // component with a name and no version makes the lists differ in length.
      for (const auto& row : db.RowsWhere("MsiAssemblyName", "Component_", assembly[0])) {
        if (row[1] == "Name") names.push_back(row[2]);
      }
      for (const auto& row : db.RowsWhere("MsiAssemblyName", "Component_", assembly[0])) {
        if (row[1] == "Version") versions.push_back(row[2]);
      }
    }
  } catch (const platform::msi::MsiError&) {
    return false;
  }
  return true;
}

int RunUtility(const std::string& utility, const std::string& parameters,
               const std::string& folder) {
  platform::ChildProcess child;
  // Started hidden: what the utility prints stays off the setup's own output.
  if (platform::StartProcess("\"" + utility + "\" " + parameters, folder,
                             platform::ProcessOptions{.hidden = true},
                             child) != platform::kErrorSuccess) {
    return -1;
  }
  int exitCode = -1;
  // A failed wait also gives -1, the same as a failed start.
  if (!child.Wait(std::nullopt, exitCode)) return -1;
  return exitCode;
}

namespace {

// Each run with its outcome in the trace log.
TUtilityRunner Traced(const TUtilityRunner& run) {
  // Captures run by reference, so the runner handed in must outlive the returned one, as untraced
  // does inside RemoveAssemblies.
  return
      [&run](const std::string& utility, const std::string& parameters, const std::string& folder) {
        const int exitCode = run(utility, parameters, folder);
        engine::WriteTraceLog("Remove Assemblies: " + utility + " " + parameters + ": exit code " +
                              std::to_string(exitCode));
        return exitCode;
      };
}

}  // namespace

int RemovePackageAssemblies(const std::string& package, const std::string& utility,
                            const TUtilityRunner& run) {
  std::vector<std::string> names, versions;
  if (!ReadPackageAssemblies(package, names, versions)) return 0;
  // Pairs are matched by index, so unequal lists run nothing and return 0, the same as success.
  if (names.empty() || names.size() != versions.size()) return 0;
  int result = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Earlier exit codes are overwritten; only the last run decides whether the caller falls back
    // to the next utility.
    result = run(utility, "/u " + names[i] + ",Version=" + versions[i], FolderOf(utility));
  }
  return result;
}

std::string WriteGacUtility40(const std::string& supportFolder) {
  const std::string utility = WithSlash(supportFolder) + "mgacy.exe";
  WriteProgram(utility, GacUtilityResource());
  WriteAnew(utility + ".config", RuntimeConfig("v4.0.30319", true));
  return utility;
}

std::string WriteGacUtility20(const std::string& supportFolder) {
  const std::string utility = WithSlash(supportFolder) + "mgac.exe";
  WriteProgram(utility, GacUtilityResource());
  WriteAnew(utility + ".config", RuntimeConfig("v2.0.50727", false));
  return utility;
}

void RemoveAssemblies(const std::string& package, const std::string& supportFolder,
                      const std::string& windowsFolder, const TUtilityRunner& untraced) {
  const TUtilityRunner run = Traced(untraced);
  // 0 means the last removal succeeded or nothing ran, and either ends the command; a failed write
  // throws before any run.
  if (RemovePackageAssemblies(package, WriteGacUtility40(supportFolder), run) == 0) return;
  if (RemovePackageAssemblies(package, WriteGacUtility20(supportFolder), run) == 0) return;
  // This utility is not written by the command, and its result is not checked.
  RemovePackageAssemblies(
      package, WithSlash(windowsFolder) + "Microsoft.NET\\Framework\\v1.1.4322\\gacutil.exe", run);
}

}  // namespace qov::actions
