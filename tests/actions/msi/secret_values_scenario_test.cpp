// An INI value and a registry value named like secrets, made at run time, on both installation
// roads: each reaches its place, its removal takes it away again, and no log, cache or package
// file the runs leave holds it in the clear. Nor do the values a script remembers for its next
// run that are secrets by their name or by what they hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/actions/msi/package_beside.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::GroupStatement;
using testing::ReadFile;
using testing::Statement;
using testing::WriteFile;

constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
constexpr const char* kFiles = "0000A001";
// Handed to the setup on its command line, under a name the engine knows for a secret: what
// holds it afterwards got it from the run.
constexpr const char* kSecret = "Qx7-unguessable-9Lp";

// The install (or, with install FALSE, the removal) of the product: one file, then the INI entry
// beside it and the registry value, on the road NATIVE_ENGINE names.
std::string Script(bool native, bool install) {
  const std::string flags = install ? "TRUE\nparam = FALSE" : "FALSE\nparam = TRUE";
  std::vector<std::string> statements = {
      Statement("Set Variable", {"NATIVE_ENGINE", native ? "TRUE" : "FALSE"}),
      Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Demo"}),
      GroupStatement("Install Files",
                     {"app.txt", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE",
                      "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                     kFiles),
      GroupStatement("Edit INI File",
                     {"$TARGETDIR$", "app.ini", "0", "Database", "password", "$DB_SENHA$"},
                     "0000A002"),
      GroupStatement("Write Registry",
                     {"0", "1", "Software\\Demo", "Password", "$DB_SENHA$", "TRUE", "FALSE"},
                     "0000A003"),
      "command = Apply Changes\nparam = \nparam = RESULT\nparam = " + flags,
      Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}),
  };
  return testing::ScriptWith(statements) + "\n[filetable]\ngroup = " + kFiles +
         "\nfile = OFFLINE\\" + kFiles + "\\00000001\\app.txt\n";
}

// The files under `root` that hold the text, as UTF-8 or as the UTF-16 of the trace log.
std::vector<std::string> FilesHolding(const fs::path& root, const std::string& text,
                                      const std::vector<std::string>& allowed) {
  const std::string wide = platform::Utf8ToUtf16Le(text);
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string name = entry.path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
    const std::string bytes = ReadFile(entry.path());
    if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos)
      found.push_back(entry.path().lexically_relative(root).string());
  }
  return found;
}

// The lines that hold the text, for the message of a failure.
std::string LinesHolding(const std::vector<std::string>& lines, const std::string& text) {
  std::string found;
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) found += line + "\n";
  return found;
}

class SecretValuesScenario : public testing::SetupScenario {
 protected:
  fs::path Build(bool native, bool install) {
    const std::string script = Script(native, install);
    const fs::path setup = BuildNext(script);
    const fs::path data = setup.parent_path() / "data";
    WriteFile(data / "OFFLINE" / kFiles / "00000001" / "app.txt", "app");
    WriteFile(data / kProduct, "");
    if (!native) testing::WritePackageBeside(setup, script);
    return setup;
  }
  std::string Run(const fs::path& setup) {
    fs::remove(Drive("result.txt"));
    const testing::RunResult run = testing::RunProgram(
        "/usr/bin/timeout",
        {"60", setup.string(), "/s", "/l=" + Log().string(), std::string("DB_SENHA=") + kSecret});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return fs::exists(Drive("result.txt")) ? ReadFile(Drive("result.txt")) : "";
  }
  static std::optional<std::string> Password() {
    return platform::MachineRegistry().QueryText(platform::RegRoot::CurrentUser, "Software\\Demo",
                                                 "Password", platform::kKeyWow64_32Key);
  }
};

TEST_F(SecretValuesScenario, ASecretValueReachesItsPlaceAndNoLogOrKeptFile) {
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native road" : "package road");
    fs::remove(Log());
    EXPECT_EQ(Run(Build(native, true)), "COMPLETE\r\n");
    const std::string ini = ReadFile(Drive("Program Files/Demo/app.ini"));
    EXPECT_NE(ini.find(kSecret), std::string::npos)
        << LinesHolding(testing::ReadTraceLog(Log()), kSecret);
    EXPECT_EQ(Password(), kSecret);
    // The registry and the INI file hold it, where the setup put it; nothing else does: not the
    // trace log, the installer's log in it, the engine cache, its property file and packages.
    EXPECT_EQ(FilesHolding(prefix_.Root(), kSecret,
                           {"app.ini", "registry.db", "registry.db-wal", "registry.db-shm"}),
              std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(dir_.Path(), kSecret, {}), std::vector<std::string>{})
        << LinesHolding(testing::ReadTraceLog(Log()), kSecret);

    // Its removal needs neither.
    EXPECT_EQ(Run(Build(native, false)), "COMPLETE\r\n");
    EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.ini")));
    EXPECT_FALSE(Password().has_value());
    EXPECT_EQ(FilesHolding(prefix_.Root(), kSecret, {"registry.db", "registry.db-wal"}),
              std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(dir_.Path(), kSecret, {}), std::vector<std::string>{})
        << LinesHolding(testing::ReadTraceLog(Log()), kSecret);
  }
}

// Each kind of secret a script remembers for the next run, and writes where its trace shows the
// value: the engine cache keeps none of them, the trace masks each, and the cache's file of
// remembered values is its owner's alone.
TEST_F(SecretValuesScenario, RememberedAndTracedSecretsOfEachKindAreKeptNowhere) {
  const struct {
    const char* name;
    std::string value;
    const char* secret;  // what may be found nowhere
  } kinds[] = {
      {"CONNSTR", "Server=a;Pwd=REMCONN3", "REMCONN3"},
      {"QUOTED", "Password='SQA;SQBTAIL'", "SQBTAIL"},
      {"DB_PASS", "Pz8-dbpass", "Pz8-dbpass"},
      {"SENHA", "Sz8-senha", "Sz8-senha"},
      {"CHAVE", "Kz8-chave", "Kz8-chave"},
      {"DSN_URL", "postgresql://u:Uz8-uri@h/db", "Uz8-uri"},
      {"SITE", "http://user:Hz8-http@host/", "Hz8-http"},
  };
  std::vector<std::string> statements = {
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Set Variable", {"KEPT$TAVO$TAVO$TRUE", "plain"}),
  };
  std::vector<std::string> arguments = {"60", "", "/s", "/l=" + Log().string()};
  int group = 0xA010;
  for (const auto& kind : kinds) {
    // Handed on the command line, as the first test's secret: the script does not hold it.
    const std::string reference = std::string("$") + kind.name + "$";
    statements.push_back(
        Statement("Set Variable", {std::string(kind.name) + "$TAVO$TAVO$TRUE", reference}));
    arguments.push_back(std::string(kind.name) + "=" + kind.value);
    // A value name that is no secret's: the trace shows the value, masked.
    char id[9];
    std::snprintf(id, sizeof id, "0000%04X", group++);
    statements.push_back(GroupStatement(
        "Write Registry",
        {"0", "1", "Software\\Demo", std::string("V_") + kind.name, reference, "TRUE", "FALSE"},
        id));
  }
  statements.push_back(
      "command = Apply Changes\nparam = \nparam = RESULT\nparam = TRUE\nparam = "
      "FALSE");
  statements.push_back(Statement("Write to Text File", {"C:\\result.txt", "$RESULT$", "FALSE"}));
  const fs::path setup = BuildNext(testing::ScriptWith(statements));
  WriteFile(setup.parent_path() / "data" / kProduct, "");
  arguments[1] = setup.string();
  const testing::RunResult run = testing::RunProgram("/usr/bin/timeout", arguments);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_EQ(ReadFile(Drive("result.txt")), "COMPLETE\r\n");

  const fs::path remembered = Drive("ProgramData/{1B2C3D4E-0000-4000-8000-000000000002}/setup.dat");
  ASSERT_TRUE(fs::exists(remembered));
  EXPECT_NE(ReadFile(remembered).find("KEPT\r\nplain\r\n"), std::string::npos);
  EXPECT_EQ(fs::status(remembered).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  const std::vector<std::string> trace = testing::ReadTraceLog(Log());
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(platform::MachineRegistry().QueryText(platform::RegRoot::CurrentUser,
                                                    "Software\\Demo", std::string("V_") + kind.name,
                                                    platform::kKeyWow64_32Key),
              kind.value);
    EXPECT_EQ(FilesHolding(prefix_.Root(), kind.secret,
                           {"registry.db", "registry.db-wal", "registry.db-shm"}),
              std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(dir_.Path(), kind.secret, {}), std::vector<std::string>{})
        << LinesHolding(trace, kind.secret);
  }
}

}  // namespace
}  // namespace qov::actions
