#pragma once
// The setup's installer package: for every installation statement that carries a file-group id,
// the rows that make its change, switched on by the property "A" + id being "TRUE" and fed with
// the run-time values "P" + id + "_" + k that the statement hands over, and the files of its
// group in a zip under the data folder. A patch is the same for one product code: its rows add
// to or replace the installed product's, its files replace theirs.
//
// Rows written, per command (P_k: "[P<id>_k]"; D_k: the folder named by P_k):
//   "Install Files"         a component in D_1 (a sub-folder component per group sub-folder),
//                           one File row per file of the group
//   "Write Registry"        a Registry row; key, name and data are P_1..P_3 when the statement
//                           gives them at run time ("$" in them), else the text as written
//   "Create Folder"         a CreateFolder row for D_1
//   "Edit INI File"         an IniFile row in D_1, section P_2, key P_3, value P_4
//   "Set Environment"       an Environment row with value P_1, joined to the present value as
//                           the statement says
//   "Create Shortcut"       a Shortcut row in D_1 to P_2 with arguments P_3 and working folder D_4
//   "Delete Files"          a RemoveFile row for the mask in D_1

#include <filesystem>
#include <string>

#include "engine/script/compiled_script.h"

namespace qov::tools {

struct TPackageOptions {
  std::filesystem::path Package;     // the .msi (or .msp) to write
  std::filesystem::path Cabinet;     // the zip of the group files
  std::string CabinetName;           // its name as the package's Media row gives it
  std::filesystem::path DataFolder;  // where the group files are read (their paths relative)
  bool Patch = false;
};

// Throws ESetupBuildError for a group file that cannot be read, or a package or cabinet that
// cannot be written.
void WriteInstallerPackage(const engine::TCompiledScript& script, const TPackageOptions& options);

}  // namespace qov::tools
