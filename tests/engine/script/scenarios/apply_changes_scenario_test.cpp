// "Apply Changes" on the native road (NATIVE_ENGINE "TRUE") in setups built with the setup builder
// and run silent: the result word and LASTERROR of each outcome, and the engine cache, its key
// and the Uninstall entry that an install keeps and a removal clears.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using qov::testing::ReadFile;
using qov::testing::RunProgram;
using qov::testing::WriteFile;

constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";
constexpr const char* kGroup = "0000A001";
constexpr std::string_view kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::string_view kCacheKey = "Software\\Kelvorn\\Sorvanta\\Ident.Cache\\";

using qov::testing::GroupStatement;
using qov::testing::Statement;

std::string Set(const std::string& name, const std::string& value) {
  return Statement("Set Variable", {name, value});
}

class NativeApplyChanges : public qov::testing::SetupScenario {
 protected:
  // The native product (a registry value and one file), `settings` first, then "Apply Changes"
  // with the flags and its result, LASTERROR and REBOOTCOMPUTER written to C:\result.txt.
  fs::path Build(const std::vector<std::string>& settings, const std::string& install,
                 const std::string& uninstall) {
    std::vector<std::string> statements = {Set("NATIVE_ENGINE", "TRUE"),
                                           Set("TARGETDIR", "C:\\Program Files\\Demo")};
    statements.insert(statements.end(), settings.begin(), settings.end());
    if (install == "TRUE") {
      statements.push_back(Statement(
          "Write Registry", {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}));
      statements.push_back(
          GroupStatement("Install Files",
                         {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE",
                          "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                         kGroup));
    }
    statements.push_back(Statement("Apply Changes", {"", "RESULT", install, uninstall}));
    statements.push_back(
        Statement("Write to Text File",
                  {"C:\\result.txt", "$RESULT$|$REBOOTCOMPUTER$|$LASTERROR$", "FALSE"}));
    const fs::path setup =
        BuildNext(qov::testing::ScriptWith(statements) + "\n[filetable]\ngroup = " + kGroup +
                  "\nfile = OFFLINE\\" + kGroup + "\\00000001\\app.txt\n");
    WriteFile(setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "app.txt", "app");
    WriteFile(setup.parent_path() / "data" / kProduct, "");  // the sources' marker
    return setup;
  }

  std::string Run(const fs::path& setup, const std::map<std::string, std::string>& env = {},
                  const std::vector<std::string>& assignments = {}, int exitCode = 0) {
    fs::remove(Drive("result.txt"));
    std::vector<std::string> args = {"60", setup.string(), "/s", "/l=" + Log().string()};
    args.insert(args.end(), assignments.begin(), assignments.end());
    const qov::testing::RunResult run = RunProgram("/usr/bin/timeout", args, env);
    EXPECT_EQ(run.exitCode, exitCode) << run.output;
    return fs::exists(Drive("result.txt")) ? ReadFile(Drive("result.txt")) : "";
  }

  static std::optional<std::string> Text(const std::string& key, const std::string& name) {
    return platform::MachineRegistry().QueryText(RegRoot::LocalMachine, key, name,
                                                 platform::kKeyWow64_32Key);
  }
  std::optional<std::string> CacheKey() { return Text(std::string(kCacheKey) + kProduct, ""); }
};

TEST_F(NativeApplyChanges, InstallKeepsTheCacheAndItsKeyAndTheRemovalClearsThem) {
  EXPECT_EQ(Run(Build({}, "TRUE", "FALSE")), "COMPLETE|FALSE|\r\n");
  const std::optional<std::string> cache = CacheKey();
  ASSERT_TRUE(cache.has_value());
  EXPECT_TRUE(cache->ends_with(std::string(kRevision) + "\\")) << *cache;
  fs::path host;
  ASSERT_EQ(platform::ToHostPath(*cache, host), platform::kErrorSuccess);
  for (const char* file : {"setup", "setup.res", "qov.lib", "setup.par", "instance.dat"}) {
    EXPECT_TRUE(fs::is_regular_file(host / file)) << file;
  }
  EXPECT_EQ(Text(std::string(kUninstall) + "Startup Test", "UninstallString"),
            "\"" + *cache + "setup\" REMOVE=TRUE MODIFY=FALSE");

  // As the Uninstall entry starts it.
  EXPECT_EQ(
      Run(Build({}, "FALSE", "TRUE"), {}, std::vector<std::string>{"REMOVE=TRUE", "MODIFY=FALSE"}),
      "COMPLETE|FALSE|\r\n");
  EXPECT_FALSE(CacheKey().has_value());
  EXPECT_FALSE(Text(std::string(kUninstall) + "Startup Test", "UninstallString").has_value());
  EXPECT_FALSE(fs::exists(host));
  EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
}

TEST_F(NativeApplyChanges, EachOutcomeGivesItsWordAndLastError) {
  const auto queued = [] { return Set("DELAYUNTIL_APPLYCHANGES", "TRUE"); };
  constexpr const char* kRegistryDenied = "HKCU\\Software\\Demo=access_denied";
  constexpr const char* kFileInUse = "C:\\Program Files\\Demo\\app.txt=in_use";
  const struct {
    const char* why;
    std::vector<std::string> settings;
    std::string faults;
    const char* result;
    int exitCode = 0;
  } cases[] = {
      // LASTERROR names the step that failed.
      {"the user's abort of a failing step stops the queued install",
       {queued(), Set("NATIVE_ERROR", "ABORT"), Set("ABORTONERROR", "FALSE")},
       kRegistryDenied,
       "CANCEL|FALSE|Access is denied.: HKEY_CURRENT_USER\\Software\\Demo\\Version\\1.0\r\n"},
      {"so does an abort while errors abort the run, which ends the run as failed",
       {queued(), Set("NATIVE_ERROR", "ABORT"), Set("ABORTONERROR", "TRUE")},
       kRegistryDenied,
       "CANCEL|FALSE|Setup cancelled\r\n",
       qov::testing::kRolledBackInstallExit},
      // LASTERROR says which step the install went on without.
      {"an ignored failure completes",
       {queued(), Set("NATIVE_ERROR", "IGNORE"), Set("ABORTONERROR", "FALSE")},
       kRegistryDenied,
       "COMPLETE|FALSE|Access is denied: HKEY_CURRENT_USER\\Software\\Demo\\Version\\1.0\r\n"},
      {"a file in use is replaced at the restart",
       {Set("NATIVE_OVERWRITE", "ALWAYS")},
       kFileInUse,
       "REBOOT|TRUE|\r\n"},
      {"the same in the queued install",
       {queued(), Set("NATIVE_OVERWRITE", "ALWAYS")},
       kFileInUse,
       "REBOOT|TRUE|\r\n"},
  };
  WriteFile(Drive("Program Files/Demo/app.txt"), "old");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(Run(Build(c.settings, "TRUE", "FALSE"), {{"QOV_FAULTS", c.faults}}, {}, c.exitCode),
              c.result);
  }
}

}  // namespace
}  // namespace qov::engine
