#pragma once
// The products of the product-life tables, built with the setup builder on either road and run
// silent, their steps started as the system starts them (their Uninstall entry's Modify and
// Uninstall commands), and whole-prefix snapshots.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine::life {

namespace fs = std::filesystem;
using qov::testing::GroupStatement;
using qov::testing::ReadFile;
using qov::testing::RunResult;
using qov::testing::Statement;

enum class Road { Own, Package };

inline constexpr const char* kGroup = "0000A001";
// The group of common.dll, in the file table of a product that says so.
inline constexpr const char* kCommonGroup = "0000A002";
inline constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A product: its codes, its name (its Uninstall entry's key), the folder and the HKCU key it
// installs into, statements of its own installed after the rest, and whether its file table has
// kCommonGroup.
struct Product {
  std::string code;
  std::string revision;
  std::string name;
  std::string folder;
  std::string key;
  std::vector<std::string> more = {};
  bool common = false;
  // common.dll's display name as an assembly of the global cache, for an "Install Assembly" of it.
  std::string assembly = {};

  // Its engine cache folder, as Windows names it.
  std::string Cache() const { return "C:\\ProgramData\\" + revision; }
  // The text with "{cache}" standing for the cache folder.
  std::string Expand(std::string text) const {
    for (std::size_t at; (at = text.find("{cache}")) != std::string::npos;) {
      text.replace(at, 7, Cache());
    }
    return text;
  }
};

// The product of the scripts the scenario helpers write.
inline const Product kDemo = {"{1B2C3D4E-0000-4000-8000-000000000001}",
                              "{1B2C3D4E-0000-4000-8000-000000000002}", "Startup Test",
                              "C:\\Program Files\\Demo", "Software\\Demo"};

class LifeScenario : public qov::testing::SetupScenario {
 protected:
  // The product: registry values, a folder added to the PATH and one file, installed (a revision
  // installed over another takes the earlier one's log back first), or removed when REMOVE is
  // TRUE; the result and LASTERROR go to C:\result.txt. `block` replaces the "[product]" block.
  fs::path BuildProduct(Road road, const Product& product = kDemo, const std::string& block = "") {
    const bool own = road == Road::Own;
    std::vector<std::string> statements = {
        Statement("Set Variable", {"NATIVE_ENGINE", own ? "TRUE" : "FALSE"}),
        Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
        Statement("Set Variable", {"TARGETDIR", product.folder}),
        Statement("If", {"REMOVE", "0", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
        Statement("Else"),
        Statement("If", {"RECOMMENDEDUPGRADE", "0", "TRUE"}),
        Statement("Set Variable", {"NATIVE_LOGGING", "$NATIVE_OLDLOG$"}),
        Statement("Apply Changes", {"", "REMOVED", "FALSE", "TRUE"}),
        Statement("Set Variable", {"NATIVE_LOGGING", ""}),
        Statement("End"),
        Statement("Write Registry",
                  {"0", "1", product.key, "Home", "$TARGETDIR$", "TRUE", "FALSE"}),
        // A secret as written, which the cached copy of the setup does not carry.
        Statement("Write Registry", {"0", "1", product.key, "Senha", "S3NHA-1", "TRUE", "FALSE"}),
        // One that a variable carries: its write is not run again with the variable blank.
        Statement("Set Variable", {"Kennwort", "K3NNWORT-1"}),
        Statement("Write Registry",
                  {"0", "1", product.key, "Zugang", "$Kennwort$", "TRUE", "FALSE"}),
        Statement("Set Environment", {"PATH", ";$TARGETDIR$", "0", "1", "TRUE", "TRUE"}),
        GroupStatement("Install Files",
                       {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE",
                        "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                       kGroup),
    };
    statements.insert(statements.end(), product.more.begin(), product.more.end());
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    statements.push_back(Statement("End"));
    statements.push_back(
        Statement("Write to Text File", {"C:\\result.txt", "$RESULT$|$LASTERROR$", "FALSE"}));
    std::string script = qov::testing::ScriptWith(statements);
    for (const auto& [from, to] :
         {std::pair{kDemo.code, product.code}, std::pair{kDemo.revision, product.revision},
          std::pair{"name = " + kDemo.name, "name = " + product.name}}) {
      if (!qov::testing::ReplaceFirst(script, from, to)) return {};
    }
    if (!block.empty()) script = block + script.substr(script.find("\n\n"));
    script += "\n[filetable]\ngroup = " + std::string(kGroup) + "\nfile = OFFLINE\\" + kGroup +
              "\\00000001\\app.txt\n";
    qov::testing::SetupFiles files;
    files.data = {{"OFFLINE/" + std::string(kGroup) + "/00000001/app.txt", "v1"}};
    if (product.common) {
      script += "group = " + std::string(kCommonGroup) + "\nfile = OFFLINE\\" + kCommonGroup +
                "\\00000001\\common.dll" +
                (product.assembly.empty() ? "" : " | " + product.assembly) + "\n";
      files.data["OFFLINE/" + std::string(kCommonGroup) + "/00000001/common.dll"] = "common";
    }
    files.package = !own && block.empty();
    files.unchecked = !block.empty();
    return BuildNext(script, files);
  }

  static std::optional<std::string> EntryValue(const std::string& name,
                                               const Product& product = kDemo) {
    return platform::MachineRegistry().QueryText(platform::RegRoot::LocalMachine,
                                                 kUninstallKey + product.name, name,
                                                 platform::kKeyWow64_32Key);
  }
  fs::path Cache(const Product& product = kDemo) const { return DriveHost(product.Cache()); }

  // The entry's Uninstall command, as the system starts it; "{cache}" in `faults` stands for the
  // product's cache folder.
  RunResult Uninstall(const std::string& faults = "", const Product& product = kDemo) {
    const auto [program, args] = EntryCommand(EntryValue("UninstallString", product).value_or(""));
    if (program.empty()) return {};
    return RunForResult(program, args, product.Expand(faults));
  }
  // The entry's Modify command.
  RunResult Modify(const std::string& faults = "", const Product& product = kDemo) {
    const std::string program = EntryValue("ModifyPath", product).value_or("");
    EXPECT_TRUE(program.starts_with("C:\\")) << program;
    return RunForResult(DriveHost(program), {}, product.Expand(faults));
  }

  // A run of a setup that changes nothing: what every start leaves is there before a snapshot.
  void Warm() {
    RunForResult(BuildNext(qov::testing::ScriptWith({Statement("Set Variable", {"X", "1"})})));
  }
  qov::testing::MachineSnapshot Machine() const {
    return qov::testing::TakeWholeMachineSnapshot(prefix_.Root(), {"result.txt"});
  }
  void ExpectUnchanged(const qov::testing::MachineSnapshot& before) {
    const qov::testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
};

}  // namespace qov::engine::life
