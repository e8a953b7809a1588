#pragma once
// The setup's installer package: for every installation statement that carries a file-group id,
// the rows that make its change, switched on by the property "A" + id being "TRUE" and fed with
// the run-time values "P" + id + "_" + k that the statement hands over, and the files of its
// group in a zip under the data folder. A patch is the same for one product code: its rows add
// to or replace the installed product's, its files replace theirs.
//
// Rows written, per command (P_k: "[P<id>_k]"; D_k: the folder named by P_k):
//   "Install Files"         a component in D_1 (a sub-folder component per group sub-folder),
//                           one File row per file of the group; its "shared", "permanent" and
//                           "only when missing" flags as the component's attributes
//   "Write Registry"        a Registry row; key, name and data are P_1..P_3 when the statement
//                           gives them at run time ("$" in them), else the text as written; the
//                           data of a secret (platform::IsSecretValue) is always P_3; in a
//                           permanent component for the permanence mark 10
//   "Create Folder"         a CreateFolder row for D_1
//   "Edit INI File"         an IniFile row in D_1, section P_2, key P_3, value P_4
//   "Set Environment"       an Environment row with value P_1, joined to the present value as
//                           the statement says
//   "Create Shortcut"       a Shortcut row in D_1 to P_2 with arguments P_3 and working folder D_4
//   "Delete Files"          a RemoveFile row for the mask in D_1
//   "Install Service"       the group's files in D_1, the last one the key file of a
//                           ServiceInstall row fed by P_2..P_9, and a ServiceControl row that
//                           stops and deletes the service at the removal
//   "Control Service"       a ServiceControl row for service P_1 with start argument P_2
//   "Install ODBC Driver"   the group's files in D_1, an ODBCDriver row for the first (its pair's
//                           value names the setup library among the others) and an ODBCAttribute
//                           row per "NAME=VALUE" of the attributes
//   "Create ODBC DSN"       an ODBCDataSource row and an ODBCSourceAttribute row per line
//   "Install Assembly"      into the global cache: a component per file with its MsiAssembly and
//                           MsiAssemblyName rows (from the file's display name); else the files
//                           in D_1
//   "Create File Type"      ProgId, Extension and Verb rows (description P_3, icon P_4 and P_5,
//                           program P_2); without an extension, and for DDE, Registry rows under
//                           HKEY_CLASSES_ROOT
//   "Advertised File Type"  the same rows with the statement's texts as written
//   "Copy/Move Local Files" a MoveFile row from D_1 to D_2

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/script/compiled_script.h"

namespace qov::tools {

// The parameters of each statement, by its header key: in the pool they follow that key.
std::map<std::string, std::vector<std::string>> ParametersByHeader(
    const engine::TCompiledScript& script);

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
