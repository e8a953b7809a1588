// The media step of the file-group commands: with MediaMode 2 a statement's media are fetched
// before its road runs, and a media failure follows the engine's convention (the run ends rolled
// back, or the statement goes on marked); and the package state an install leaves its statement.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/script/native_road.h"
#include "engine/script/script_globals.h"
#include "engine/script/validation.h"
#include "platform/files/path_mapper.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;

// Each file-group command with parameters that validation takes.
const std::vector<std::pair<std::string, std::vector<std::string>>> kGroupStatements = {
    {"Install Files",
     {"a.txt", "FALSE|", "C:\\App", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
      "FALSE", "FALSE"}},
    {"Install Assembly", {"a.dll", "TRUE", "C:\\App"}},
    {"Install ODBC Driver", {"Driver", "d.so", "FALSE|", "C:\\App", "", ""}},
    {"Install Service",
     {"s.exe", "C:\\App", "FALSE|", "Svc", "Service", "", "0", "FALSE", "", "", "1", "1", "", "",
      ""}},
};

class GroupMedia : public testing::InterpreterTest {};

TEST_F(GroupMedia, MediaAreFetchedFirstAndAFailureFollowsTheConvention) {
  struct Case {
    const char* why;
    const char* abortOnError;
    const char* abortedBefore;
    bool mediaComplete;  // the media folder is there with its completion marker
    bool statementRuns;
    const char* abortedAfter;
    std::vector<std::string> phases;  // of the native engine
    const char* after;                // the statement after it ran ("ran") or the run ended ("")
  };
  const Case cases[] = {
      {"complete media: the action runs", "TRUE", "FALSE", true, true, "FALSE", {}, "ran"},
      {"missing media: rolled back, the run ends",
       "TRUE",
       "FALSE",
       false,
       false,
       "FALSE",
       {"ROLLBACK"},
       ""},
      {"missing media: the statement goes on marked",
       "FALSE",
       "FALSE",
       false,
       true,
       "TRUE",
       {},
       "ran"},
      {"already aborted: nothing is fetched, the action runs",
       "TRUE",
       "TRUE",
       false,
       true,
       "TRUE",
       {},
       "ran"},
  };
  for (const auto& [command, parameters] : kGroupStatements) {
    for (const Case& c : cases) {
      for (const bool native : {true, false}) {
        SCOPED_TRACE(command + (native ? " (native): " : " (package): ") + c.why);
        NewScript();
        script_.MediaMode = 2;
        script_.NativeCommandHeaders = THashedStringList{"0000A001", "3"};  // the fourth statement
        std::vector<std::string> ran, phases;
        TNativeEngine engine;
        engine.RunStatement = [&](const TStatementView& statement, int, const auto&, bool) {
          ran.emplace_back(statement.Command);
          return true;
        };
        engine.RunPhase = [&](std::string_view phase) {
          phases.emplace_back(phase);
          return true;
        };
        const TNativeEngine previous = SetNativeEngine(engine);
        // The media folder as the case has it once the run has settled its data folder.
        hook_ = [&](int) {
          fs::path marker;
          EXPECT_EQ(platform::ToHostPath(DataFolder + "Core\\" + RevisionCode, marker),
                    platform::kErrorSuccess);
          fs::remove_all(marker.parent_path());
          if (c.mediaComplete) {
            fs::create_directories(marker.parent_path());
            qov::testing::WriteFile(marker, "");
          }
          return true;
        };
        Add("Set Variable", {"NATIVE_ENGINE", native ? "TRUE" : "FALSE"});
        Add("Set Variable", {"ABORTONERROR", c.abortOnError});
        Add("Set Variable", {"ABORTEDONERROR", c.abortedBefore});
        AddWithMedia("Core\\", command, parameters);
        Add("Set Variable", {"AFTER", "ran"});
        Run();
        SetNativeEngine(previous);
        EXPECT_EQ(ran, native && c.statementRuns ? std::vector<std::string>{command}
                                                 : std::vector<std::string>{});
        EXPECT_EQ(phases, native ? c.phases : std::vector<std::string>{});
        EXPECT_EQ(Var("ABORTEDONERROR"), c.abortedAfter);
        EXPECT_EQ(Var("AFTER"), c.after);
      }
    }
  }
}

class PackageStates : public testing::InterpreterTest {};

// The package road switches its statement on for the installer; the own engine leaves it off.
TEST_F(PackageStates, AnInstallOnThePackageRoadSwitchesItsStatementOn) {
  const auto& [command, parameters] = kGroupStatements.front();
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "package");
    NewScript();
    script_.NativeCommandHeaders = THashedStringList{"0000A001", "1"};
    Add("Set Variable", {"NATIVE_ENGINE", native ? "TRUE" : "FALSE"});
    Add(command, parameters);
    Add("Comment");
    Run();
    EXPECT_EQ(StatementPackageStates.Texts(),
              (std::vector<std::string>{"SKIP", native ? "FALSE" : "TRUE", "SKIP"}));
  }
}

}  // namespace
}  // namespace qov::engine
