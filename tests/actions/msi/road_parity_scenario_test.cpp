// One setup run on both roads, the installer package (NATIVE_ENGINE "FALSE") and the own engine
// ("TRUE"), built with `qovbuild --package` and run silent in a fresh prefix: what the script
// wrote lands the same on both, and the removal takes the same away.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/shell_link.h"
#include "tests/support/setup_scenario.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using testing::ReadFile;
using testing::RunProgram;
using testing::Statement;

constexpr const char* kGroup = "0000A001";
constexpr const char* kTarget = "C:\\Program Files (x86)\\O'Brien App\\";

struct TRoad {
  const char* name;
  const char* nativeEngine;  // NATIVE_ENGINE
};

class RoadParity : public testing::SetupScenario, public ::testing::WithParamInterface<TRoad> {
 protected:
  // The product on this road: `statements` between the road's choice and "Apply Changes" (with
  // the flags given, its result written to C:\result.txt), then `extra`; the group holds app.txt.
  fs::path Build(const std::vector<std::string>& statements, const std::string& install,
                 const std::string& uninstall, const std::string& extra = "") {
    std::vector<std::string> all = {Statement("Set Variable", {"NATIVE_ENGINE", Road()})};
    all.insert(all.end(), statements.begin(), statements.end());
    all.push_back(Statement("Apply Changes", {"", "RESULT", install, uninstall}));
    all.push_back(Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}));
    const std::string script = testing::ScriptWith(all) + "\n[filetable]\ngroup = " + kGroup +
                               "\nfile = OFFLINE\\" + kGroup + "\\00000001\\app.txt\n" + extra;
    return BuildNext(script, {.package = true, .data = {{AppData(), "the app"}}});
  }
  // Where the setup's data folder holds app.txt.
  static std::string AppData() { return "OFFLINE/" + std::string(kGroup) + "/00000001/app.txt"; }

  testing::RunResult Run(const fs::path& setup,
                         const std::map<std::string, std::string>& env = {}) {
    fs::remove(Drive("result.txt"));
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                      env);
  }
  // The result word of a run that must end with 0.
  std::string Result(const fs::path& setup) {
    const testing::RunResult run = Run(setup);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return fs::exists(Drive("result.txt")) ? ReadFile(Drive("result.txt")) : "";
  }

  static const char* Road() { return GetParam().nativeEngine; }

  // The group's app.txt installed into C:\Demo.
  static std::vector<std::string> DemoApp() {
    return {Statement("Set Variable", {"TARGETDIR", "C:\\Demo\\"}),
            testing::GroupStatement("Install Files",
                                    {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE",
                                     "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                    kGroup)};
  }

  static std::optional<platform::RegValue> Value(const std::string& name) {
    platform::RegValue value;
    if (platform::MachineRegistry().QueryValue(RegRoot::CurrentUser, "Software\\Demo", name, value,
                                               platform::kKeyWow64_32Key) !=
        platform::kErrorSuccess) {
      return std::nullopt;
    }
    return value;
  }
};

// Values with an apostrophe, a binary value, and a file the statement marks read-only.
TEST_P(RoadParity, WhatTheScriptWroteLandsAsItWasWritten) {
  const std::vector<std::string> product = {
      Statement("Set Variable", {"TARGETDIR", kTarget}),
      Statement("Set Variable", {"MSG", "Don't stop"}),
      Statement("Write Registry", {"0", "1", "Software\\Demo", "Msg", "$MSG$", "TRUE", "FALSE"}),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "Home", "$TARGETDIR$", "TRUE", "FALSE"}),
      Statement("Write Registry", {"0", "1", "Software\\Demo", "Bin", "0a0b0c", "FALSE", "BINARY"}),
      testing::GroupStatement("Install Files",
                              {"app.txt", "FALSE|", "$TARGETDIR$", "TRUE", "FALSE", "FALSE",
                               "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                              kGroup),
      Statement("Create Shortcut", {"$TARGETDIR$app.txt", "App", "C:\\Users\\Public\\Desktop", "",
                                    "", "$TARGETDIR$", "|FALSE", "0|", "1|"}),
  };
  ASSERT_EQ(Result(Build(product, "TRUE", "FALSE")), "COMPLETE\r\n") << ReadFile(Log());

  const fs::path app = Drive("Program Files (x86)/O'Brien App/app.txt");
  const struct {
    const char* what;
    std::function<std::string()> actual;
    std::string expected;
  } checks[] = {
      {"the file in the folder the script named", [&] { return ReadFile(app); }, "the app"},
      {"a text value with an apostrophe",
       [] {
         return Value("Msg") ? std::to_string(Value("Msg")->type) + " " + Value("Msg")->AsString()
                             : "";
       },
       std::to_string(platform::kRegSz) + " Don't stop"},
      {"the target folder in a value",
       [] { return Value("Home") ? Value("Home")->AsString() : ""; }, kTarget},
      {"the target folder in the Uninstall entry",
       [] {
         return platform::MachineRegistry()
             .QueryText(RegRoot::LocalMachine,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test",
                        "InstallLocation", platform::kKeyWow64_32Key)
             .value_or("");
       },
       kTarget},
      {"a binary value as its bytes",
       [] {
         return Value("Bin") ? std::to_string(Value("Bin")->type) + " " + Value("Bin")->data : "";
       },
       std::to_string(platform::kRegBinary) + " \x0a\x0b\x0c"},
      {"the shortcut's target",
       [] {
         platform::ShellLink link;
         platform::LoadShellLink("C:\\Users\\Public\\Desktop\\App.lnk", link);
         return link.target;
       },
       std::string(kTarget) + "app.txt"},
      {"the read-only mark the statement asked for",
       [&] {
         std::uint32_t attributes = 0;
         platform::GetHostFileAttributes(app, attributes);
         return std::string((attributes & platform::kFileAttributeReadOnly) ? "read-only"
                                                                            : "writable");
       },
       "read-only"},
  };
  for (const auto& check : checks) EXPECT_EQ(check.actual(), check.expected) << check.what;

  // The removal takes the read-only file and the values away.
  ASSERT_EQ(Result(Build(product, "FALSE", "TRUE")), "COMPLETE\r\n") << ReadFile(Log());
  EXPECT_FALSE(fs::exists(app));
  EXPECT_FALSE(fs::exists(Drive("Users/Public/Desktop/App.lnk")));
  EXPECT_FALSE(Value("Msg").has_value());
  EXPECT_FALSE(Value("Bin").has_value());
}

// Each media mode the builder takes installs the group's files and removes them; with mode 2 they
// come from the media fetched into the engine cache, and an install that fails leaves no copy of
// them there, while the setup's own media stay whole beside it.
TEST_P(RoadParity, EveryMediaModeInstallsAndAFailedInstallLeavesNoMediaCopy) {
  std::vector<std::string> product = DemoApp();
  product.push_back(Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}));
  product.push_back(
      Statement("Write Registry", {"0", "1", "Software\\Denied", "V", "1", "TRUE", "FALSE"}));
  // As the Uninstall entry removes it (the own engine keeps its cache for a modification).
  std::vector<std::string> removal = product;
  removal.push_back(Statement("Set Variable", {"MODIFY", "FALSE"}));
  const fs::path cache = Drive("ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}");
  for (const char* mode : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(std::string("media mode ") + mode);
    const std::string extra = std::string("\n[product]\nmediamode = ") + mode + "\n";
    EXPECT_EQ(Result(Build(product, "TRUE", "FALSE", extra)), "COMPLETE\r\n") << ReadFile(Log());
    EXPECT_EQ(fs::exists(Drive("Demo/app.txt")) ? ReadFile(Drive("Demo/app.txt")) : "", "the app");
    EXPECT_EQ(Result(Build(removal, "FALSE", "TRUE", extra)), "COMPLETE\r\n") << ReadFile(Log());
    EXPECT_FALSE(fs::exists(Drive("Demo/app.txt")));
    EXPECT_FALSE(fs::exists(cache));

    const fs::path failing = Build(product, "TRUE", "FALSE", extra);
    const testing::RunResult run =
        Run(failing, {{"QOV_FAULTS", "HKCU\\Software\\Denied=access_denied"}});
    EXPECT_NE(fs::exists(Drive("result.txt")) ? ReadFile(Drive("result.txt")) : "", "COMPLETE\r\n")
        << run.output;
    EXPECT_FALSE(fs::exists(Drive("Demo/app.txt")));
    EXPECT_FALSE(fs::exists(cache)) << "a copy of the media stayed";
    EXPECT_EQ(ReadFile(failing.parent_path() / "data" / AppData()), "the app");
  }
}

// Links placed in the prefix lead nothing the setup writes or changes out of it: an install
// target that is a link to nothing gets the file in its place (the removal takes the file), and a
// TEMP folder that is a link to a shared folder keeps that folder's mode and is not used.
TEST_P(RoadParity, LinksInThePrefixLeadNoWriteOutOfIt) {
  const std::vector<std::string> product = DemoApp();
  const fs::path outside = dir_.Path() / "outside.txt";
  fs::create_directories(Drive("Demo"));
  fs::create_symlink(outside, Drive("Demo/app.txt"));
  ASSERT_EQ(Result(Build(product, "TRUE", "FALSE")), "COMPLETE\r\n") << ReadFile(Log());
  EXPECT_FALSE(fs::exists(outside)) << "the install wrote out of the prefix";
  EXPECT_FALSE(fs::is_symlink(Drive("Demo/app.txt")));
  EXPECT_EQ(ReadFile(Drive("Demo/app.txt")), "the app");
  ASSERT_EQ(Result(Build(product, "FALSE", "TRUE")), "COMPLETE\r\n") << ReadFile(Log());
  EXPECT_FALSE(fs::exists(fs::symlink_status(Drive("Demo/app.txt"))));
  EXPECT_FALSE(fs::exists(outside));

  const fs::path shared = dir_.Path() / "shared";
  fs::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  const fs::path temp =
      Drive("Users/" + platform::Prefix::Current().UserName() + "/AppData/Local/Temp");
  fs::remove_all(temp);
  fs::create_directory_symlink(shared, temp);
  const fs::path setup = Build(product, "TRUE", "FALSE");
  const testing::RunResult run = Run(setup);
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("the TEMP folder is a link out of the prefix"), std::string::npos)
      << run.output;
  const testing::RunResult query =
      RunProgram(testing::BuildFile("tools/qovreg/qovreg"), {"query", "HKCU\\Software"});
  EXPECT_EQ(query.exitCode, 0) << query.output;
  struct stat info {};
  ASSERT_EQ(::stat(shared.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 01777u) << "a folder out of the prefix was changed";
  EXPECT_TRUE(fs::is_empty(shared)) << "something was written out of the prefix";
}

// Secrets the script writes, as literal texts or through variables, named so or inside a
// connection string, reach the registry values the product asked for and no other file of the
// prefix (package, its cached copies, property files) nor the trace log, in any encoding.
TEST_P(RoadParity, NoSecretIsKeptInTheClearOutsideTheValuesAskedFor) {
  const std::vector<std::string> product = {
      Statement("Set Variable", {"CONN", "Driver=x;Uid=sa;Pwd=PWD-CONN-1"}),
      Statement("Set Variable", {"Passwort", "PASSWORT-1"}),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "Senha", "S3NHA-1", "TRUE", "FALSE"}),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "ApiKey", "APIKEY-1", "TRUE", "FALSE"}),
      Statement("Write Registry", {"0", "1", "Software\\Demo", "Conn", "$CONN$", "TRUE", "FALSE"}),
      Statement("Write Registry",
                {"0", "1", "Software\\Demo", "Kennwort", "$Passwort$", "TRUE", "FALSE"}),
      Statement("Create ODBC DSN", {"DemoData", "SQLite3", "FALSE", "PWD=PWD-DSN-1"}),
  };
  const std::vector<std::string> secrets = {"S3NHA-1", "APIKEY-1", "PWD-CONN-1", "PASSWORT-1",
                                            "PWD-DSN-1"};
  const fs::path setup = Build(product, "TRUE", "FALSE");
  ASSERT_EQ(Result(setup), "COMPLETE\r\n") << ReadFile(Log());
  EXPECT_EQ(Value("Senha") ? Value("Senha")->AsString() : "", "S3NHA-1");
  EXPECT_EQ(Value("ApiKey") ? Value("ApiKey")->AsString() : "", "APIKEY-1");
  EXPECT_EQ(Value("Conn") ? Value("Conn")->AsString() : "", "Driver=x;Uid=sa;Pwd=PWD-CONN-1");
  EXPECT_EQ(Value("Kennwort") ? Value("Kennwort")->AsString() : "", "PASSWORT-1");

  const auto holdsSecret = [&](const std::string& bytes) {
    for (const std::string& secret : secrets) {
      std::string wide;
      for (const char c : secret) wide += std::string{c, '\0'};
      if (bytes.find(secret) != std::string::npos || bytes.find(wide) != std::string::npos)
        return secret;
    }
    return std::string();
  };
  EXPECT_EQ(holdsSecret(ReadFile(Log())), "") << "in the trace log";
  std::vector<std::string> holders;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_.Root())) {
    if (!entry.is_regular_file()) continue;
    const fs::path& path = entry.path();
    // The registry and the data sources hold the values asked for.
    if (path.filename() == "registry.db" || path.filename() == "odbc.ini") continue;
    if (const std::string found = holdsSecret(ReadFile(path)); !found.empty())
      holders.push_back(fs::relative(path, prefix_.Root()).string() + ": " + found);
  }
  EXPECT_EQ(holders, std::vector<std::string>{});
}

// A relative HOME or XDG_DATA_HOME names one machine for the whole run, whichever folder its
// phases work in.
TEST_P(RoadParity, ARelativeHomeOrDataHomeIsOneMachineForTheRun) {
  const std::vector<std::string> product = DemoApp();
  const fs::path setup = Build(product, "TRUE", "FALSE");
  const struct {
    const char* variable;
    const char* prefix;  // below the current folder
  } cases[] = {
      {"HOME=home", "home/.local/share/qov"},
      {"XDG_DATA_HOME=data", "data/qov"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const testing::RunResult run = RunProgram(
        "/usr/bin/timeout", {"60", "/usr/bin/env", "-C", dir_.Path().string(), "-u", "QOV_PREFIX",
                             "-u", "XDG_DATA_HOME", c.variable, setup.string(), "/s"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const fs::path prefix = dir_.Path() / c.prefix;
    EXPECT_EQ(ReadFile(prefix / "drive_c/result.txt"), "COMPLETE\r\n");
    EXPECT_EQ(ReadFile(prefix / "drive_c/Demo/app.txt"), "the app");
  }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, RoadParity,
                         ::testing::Values(TRoad{"Package", "FALSE"}, TRoad{"Native", "TRUE"}),
                         [](const ::testing::TestParamInfo<TRoad>& info) {
                           return info.param.name;
                         });

// A pipe in the own engine's data folder where a group's file is expected is refused with an
// error (the statement's error road) instead of holding the run for ever.
class DataFolderScenario : public testing::SetupScenario {};

TEST_F(DataFolderScenario, APipeWhereAFileIsExpectedIsRefusedNotWaitedFor) {
  const fs::path setup = BuildNext(
      testing::ScriptWith(
          {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
           testing::GroupStatement("Install Files",
                                   {"app.txt", "FALSE|", "C:\\Demo\\", "FALSE", "FALSE", "FALSE",
                                    "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                   kGroup),
           Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
           Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})}) +
      "\n[filetable]\ngroup = " + kGroup + "\nfile = OFFLINE\\" + kGroup + "\\00000001\\app.txt\n");
  const fs::path data = setup.parent_path() / "data" / "OFFLINE" / kGroup / "00000001" / "app.txt";
  fs::create_directories(data.parent_path());
  ASSERT_EQ(::mkfifo(data.c_str(), 0644), 0);
  const testing::RunResult run =
      RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()});
  EXPECT_NE(run.exitCode, 124) << "the run waited for the pipe";
  EXPECT_FALSE(fs::exists(Drive("Demo/app.txt")));
  EXPECT_TRUE(TraceHas("app.txt")) << ReadFile(Log());
}

// A package that is beside the program but could not be copied into the support folder (its disk
// full) is named as such, not as a setup built without a package.
TEST_F(DataFolderScenario, APackageThatCouldNotBeCopiedIsNotCalledMissing) {
  const fs::path setup = BuildNext(
      testing::ScriptWith(
          {Statement("Set Variable", {"NATIVE_ENGINE", "FALSE"}),
           Statement("Write Registry", {"0", "1", "Software\\Demo", "V", "1", "TRUE", "FALSE"}),
           Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"})}),
      {.package = true});
  const std::string temp =
      "C:\\Users\\" + platform::Prefix::Current().UserName() + "\\AppData\\Local\\Temp\\";
  const testing::RunResult run = RunProgram(
      "/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
      {{"QOV_FAULTS", temp + "qov1\\" + setup.filename().string() + ".msi=disk_full:300"}});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.output.find("carries no installer package"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("could not be copied into the support folder"), std::string::npos)
      << run.output;
  EXPECT_TRUE(TraceHas("Cannot copy " + setup.filename().string() + ".msi into the support folder"))
      << ReadFile(Log());
}

// A product's life on the package road across a repair and an upgrade: it keeps what the own
// engine keeps, one copy of its PATH element and its read-only file, and leaves no earlier
// revision's engine cache behind.
class PackageRoadUpgrade : public testing::SetupScenario {
 protected:
  static constexpr const char* kEnvironmentKey =
      "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

  // Revision `revision` (the last digit of its code) of the product.
  fs::path Build(char revision, const std::string& install, const std::string& uninstall) {
    std::string script =
        testing::ScriptWith(
            {Statement("Set Variable", {"TARGETDIR", "C:\\Up\\"}),
             Statement("Set Environment", {"PATH", ";C:\\Up", "0", "1", "TRUE", "TRUE"}),
             testing::GroupStatement("Install Files",
                                     {"app.txt", "FALSE|", "$TARGETDIR$", "TRUE", "FALSE", "FALSE",
                                      "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                                     kGroup),
             Statement("Apply Changes", {"", "RESULT", install, uninstall}),
             Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"})}) +
        "\n[filetable]\ngroup = " + kGroup + "\nfile = OFFLINE\\" + kGroup +
        "\\00000001\\app.txt\n";
    const std::string revisionLine = "revision = {1B2C3D4E-0000-4000-8000-00000000000";
    script.replace(script.find(revisionLine) + revisionLine.size(), 1, 1, revision);
    return BuildNext(script, {.package = true,
                              .data = {{"OFFLINE/" + std::string(kGroup) + "/00000001/app.txt",
                                        std::string("revision ") + revision}}});
  }

  std::string Path() {
    return platform::MachineRegistry()
        .QueryText(RegRoot::LocalMachine, kEnvironmentKey, "PATH", platform::kKeyWow64_64Key)
        .value_or("(none)");
  }

  // The engine cache folders of the product's revisions.
  std::string Caches() {
    std::string names;
    for (const auto& entry : fs::directory_iterator(Drive("ProgramData"))) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("{1B2C3D4E-")) {
        names += (names.empty() ? "" : " ") + name.substr(name.size() - 4);
      }
    }
    return names;
  }

  std::string App() {
    const fs::path app = Drive("Up/app.txt");
    if (!fs::exists(app)) return "(none)";
    std::uint32_t attributes = 0;
    platform::GetHostFileAttributes(app, attributes);
    return ReadFile(app) +
           ((attributes & platform::kFileAttributeReadOnly) ? ", read-only" : ", writable");
  }
};

TEST_F(PackageRoadUpgrade, RepairAndUpgradeKeepOnePathElementAndNoEarlierCache) {
  platform::MachineRegistry().CreateKeyAndSetValue(
      RegRoot::LocalMachine, kEnvironmentKey, "PATH",
      platform::RegValue::String("C:\\Windows", platform::kRegExpandSz), platform::kKeyWow64_64Key);
  const struct {
    const char* step;
    char revision;
    const char* install;
    const char* uninstall;
    std::string path, caches, app;
  } steps[] = {
      {"install", '2', "TRUE", "FALSE", "C:\\Windows;C:\\Up", "002}", "revision 2, read-only"},
      {"repair", '2', "TRUE", "FALSE", "C:\\Windows;C:\\Up", "002}", "revision 2, read-only"},
      {"upgrade", '3', "TRUE", "FALSE", "C:\\Windows;C:\\Up", "003}", "revision 3, read-only"},
      {"removal", '3', "FALSE", "TRUE", "C:\\Windows", "", "(none)"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    fs::remove(Drive("result.txt"));
    const testing::RunResult run = RunProgram(
        "/usr/bin/timeout",
        {"60", Build(s.revision, s.install, s.uninstall).string(), "/s", "/l=" + Log().string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile(Drive("result.txt")), "COMPLETE\r\n");
    EXPECT_EQ(Path(), s.path);
    EXPECT_EQ(Caches(), s.caches);
    EXPECT_EQ(App(), s.app);
  }
}

}  // namespace
}  // namespace qov::actions
