#pragma once
// The installer package of a setup built by a test, laid out beside it as `qovbuild --package`
// lays it out.

#include <filesystem>
#include <string>

#include "tools/qovbuild/package_writer.h"
#include "tools/qovbuild/readable_script.h"

namespace qov::testing {

// Writes setup.msi (with `patch`, setup.msp) beside the setup built from `script`, its files taken
// from the data folder beside it (written first) into data/setup.zip (setup.patch.zip).
inline void WritePackageBeside(const std::filesystem::path& setup, const std::string& script,
                               bool patch = false) {
  const std::filesystem::path data = setup.parent_path() / "data";
  tools::TPackageOptions options;
  options.Package = setup.parent_path() / (patch ? "setup.msp" : "setup.msi");
  options.Cabinet = data / (patch ? "setup.patch.zip" : "setup.zip");
  options.DataFolder = data;
  options.Patch = patch;
  tools::WriteInstallerPackage(tools::CompileReadableScript(script, "/src/demo.qovs"), options);
}

}  // namespace qov::testing
