// Setups whose wizard pages are preloaded by the program itself, silent and without a display.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using qov::testing::AnyLineHas;
using qov::testing::BuildSetup;
using qov::testing::ReadTraceLog;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::SetupFiles;

constexpr const char* kWelcome = "command = Display Dialog\nparam = Welcome\nparam = RESULT";
constexpr const char* kFinish = "command = Display Dialog\nparam = Finish\nparam = RESULT";
constexpr const char* kRules =
    "IF (chkAgree.Checked = True)  THEN  btnNext.Enabled := True;\r\n"
    "IF (chkAgree.Checked <> True)  THEN  btnNext.Enabled := False;\r\n";

std::string Page(const char* name, const char* extraClass = nullptr) {
  std::vector<TFormObject> children = {
      Obj("TLabel", "lblTitle",
          Join(Bounds(10, 10, 200, 13), {P("Caption", "Welcome to $TITLE$")})),
      Obj("TRzCheckBox", "chkAgree", Join(Bounds(10, 40, 200, 17), {P("Caption", "I agree")})),
      Obj("TButton", "btnNext",
          Join(Bounds(300, 140, 75, 25),
               {P("Caption", "Next"), P("Tag", 1), I("OnClick", "Button1Click")}))};
  if (extraClass != nullptr) children.push_back(Obj(extraClass, "Extra1"));
  return WriteFormFile(Obj("TPoolTemplate", name, {P("ClientWidth", 400), P("ClientHeight", 180)},
                           std::move(children)));
}

class QtUiScenarioTest : public qov::testing::SetupScenario {
 protected:
  QtUiScenarioTest() : SetupScenario("logs/trace.log") {}

  std::string LogSwitch() const { return "/L=" + Log().string(); }

  // Builds the two-page setup, with the given resources replaced ("" removes one), in a fresh
  // folder, and runs it without a display; silent unless `silent` is false.
  RunResult Run(const std::map<std::string, std::string>& changes, bool silent,
                std::vector<std::string>* trace) {
    SetupFiles files;
    files.resources = {{"Welcome.dfm", Page("Welcome")},
                       {"Welcome.dfm.qovf", kRules},
                       {"Finish.dfm", Page("Finish")},
                       {"Finish.dfm.qovf", "\r\n"}};
    for (const auto& [name, bytes] : changes) {
      if (bytes.empty()) {
        files.resources.erase(name);
      } else {
        files.resources[name] = bytes;
      }
    }
    // The run's own handling of bad pages is what these runs show; the builder would refuse
    // a page that is missing.
    files.unchecked = true;
    const qov::testing::TempDir build;
    const fs::path setup = BuildSetup(build.Path(), ScriptWith({kWelcome, kFinish}), files);
    if (setup.empty()) return {};
    std::vector<std::string> args = {LogSwitch()};
    if (silent) args.insert(args.begin(), "/s");
    // No display: the program must pick the offscreen platform by itself.
    const RunResult run = RunProgram(setup, args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    *trace = ReadTraceLog(Log());
    return run;
  }
};

TEST_F(QtUiScenarioTest, TwoPages_PreloadSilentlyAndTheRunEnds) {
  std::vector<std::string> trace;
  const RunResult run = Run({}, true, &trace);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(run.output.empty()) << run.output;
  EXPECT_TRUE(AnyLineHas(trace, "    </Dialogs>"));
  EXPECT_TRUE(AnyLineHas(trace, "< ExitCode 0 >"));
}

TEST_F(QtUiScenarioTest, BadPages_EndTheRunWithExitCode11) {
  std::string truncated = Page("Welcome");
  truncated.resize(truncated.size() - 20);
  const struct {
    const char* what;
    std::map<std::string, std::string> changes;
    std::string message;
  } cases[] = {
      {"damaged form file", {{"Welcome.dfm", truncated}}, "Stream read error"},
      {"not a form file",
       {{"Finish.dfm", "object Finish: TForm\r\nend\r\n"}},
       "Invalid stream format"},
      {"unknown control class",
       {{"Finish.dfm", Page("Finish", "TWebBrowser")}},
       "Class TWebBrowser not found"},
      {"missing rules file", {{"Finish.dfm.qovf", ""}}, "Finish.dfm.qovf"},
      {"unknown event handler",
       {{"Finish.dfm",
         WriteFormFile(Obj("TPoolTemplate", "Finish", {},
                           {Obj("TButton", "btnNext", {I("OnClick", "Button9Click")})}))}},
       "Error reading btnNext.OnClick: Invalid property value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> trace;
    // Silent: the run ends with 11 and says why in one line.
    RunResult run = Run(c.changes, true, &trace);
    EXPECT_EQ(run.exitCode, 11) << run.output;
    EXPECT_EQ(run.output.rfind("qovstub: exit code 11: Runtime error in install: ", 0), 0u)
        << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_FALSE(AnyLineHas(trace, "    </Dialogs>"));
    EXPECT_TRUE(AnyLineHas(trace, "< ExitCode 11 >"));
    // Not silent, with nobody to click: the error box goes to stderr and the trace log.
    run = Run(c.changes, false, &trace);
    EXPECT_EQ(run.exitCode, 11) << run.output;
    EXPECT_NE(run.output.find("Runtime error in install: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_TRUE(AnyLineHas(trace, "< MessageBox Sorvanta Wizard: Runtime error in install: "));
    EXPECT_TRUE(AnyLineHas(trace, c.message)) << "trace lacks: " << c.message;
  }
}

}  // namespace
}  // namespace qov::wizard
