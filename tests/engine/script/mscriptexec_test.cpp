// The statement loop, its control flow and its endings, run in this process.

#include "engine/script/mscriptexec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/install_queries.h"
#include "engine/script/native_road.h"
#include "engine/script/predefined_variables.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_services.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

using testing::InterpreterTest;

struct Step {
  std::string command;
  std::vector<std::string> params;
  bool disabled = false;
};

// Appends a marker to T, so the order in which statements ran can be read back.
Step Mark(const std::string& marker) { return {"Set Variable", {"T", "$T$" + marker}}; }
Step SetVar(const std::string& name, const std::string& value) {
  return {"Set Variable", {name, value}};
}
Step Inc(const std::string& name) { return {"Mathematics", {"$" + name + "$", "1", "0", name}}; }
// name op value; negate.
Step Cond(const std::string& command, const std::string& name, const std::string& op,
          const std::string& value, bool negate = false) {
  return {command, {name, op, value, negate ? "TRUE" : "FALSE"}};
}
Step Plain(const std::string& command) { return {command, {}}; }

class ControlFlow : public InterpreterTest {
 protected:
  void RunSteps(const std::vector<Step>& steps) {
    Add("Set Variable", {"T", ""});
    for (const Step& step : steps) Add(step.command, step.params, step.disabled);
    Run();
  }
  // A While loop of statements that only touch variables (I counts its passes), until another
  // thread sets GO to "0" or I passes `limit`; ENDED then holds "0" or "given up".
  void AddLoopUntilStopped(const std::string& limit) {
    Add("Set Variable", {"GO", "1"});
    Add("Set Variable", {"I", "0"});
    Add("While", {"GO", "0", "1", "FALSE"});
    Add("Mathematics", {"$I$", "1", "0", "I"});
    Add("If", {"I", "2", limit, "FALSE"});
    Add("Set Variable", {"GO", "given up"});
    Add("End");
    Add("Wend");
    Add("Set Variable", {"ENDED", "$GO$"});
  }
};

struct FlowCase {
  const char* name;
  std::vector<Step> steps;
  const char* expected;  // T at the end
};

TEST_F(ControlFlow, BranchesLoopsAndLabelsRunTheRightStatements) {
  const FlowCase cases[] = {
      {"If false skips its block; a later If true runs only its own branch",
       {SetVar("V", "1"), Cond("If", "V", "0", "2"), Mark("a"), Plain("End"),
        Cond("If", "V", "0", "1"), Mark("b"), Cond("Else If", "V", "0", "1"), Mark("c"),
        Plain("Else"), Mark("d"), Plain("End"), Mark("e")},
       "be"},
      {"No true branch runs the Else branch",
       {SetVar("V", "1"), Cond("If", "V", "0", "2"), Mark("a"), Cond("Else If", "V", "0", "3"),
        Mark("b"), Plain("Else"), Mark("c"), Plain("End"), Mark("d")},
       "cd"},
      {"The first true Else If runs, later ones do not",
       {SetVar("V", "3"), Cond("If", "V", "0", "2"), Mark("a"), Cond("Else If", "V", "0", "3"),
        Mark("b"), Cond("Else If", "V", "0", "3"), Mark("c"), Plain("End"), Mark("d")},
       "bd"},
      {"A disabled End inside a block does not close it",
       {SetVar("V", "1"),
        Cond("If", "V", "0", "2"),
        Mark("a"),
        {"End", {}, true},
        Mark("b"),
        Plain("End"),
        Mark("c")},
       "c"},
      {"Nested blocks in a taken branch evaluate their own Else If",
       {SetVar("V", "1"), Cond("If", "V", "0", "1"), Cond("If", "V", "0", "2"), Mark("a"),
        Cond("Else If", "V", "0", "1"), Mark("b"), Plain("Else"), Mark("c"), Plain("End"),
        Mark("d"), Plain("Else"), Mark("e"), Plain("End"), Mark("f")},
       "bdf"},
      {"A false If holding a nested block skips it whole",
       {SetVar("V", "1"), Cond("If", "V", "0", "2"), Cond("If", "V", "0", "1"), Mark("a"),
        Plain("Else"), Mark("b"), Plain("End"), Plain("Else"), Mark("c"), Plain("End")},
       "c"},
      {"While runs until its test fails",
       {SetVar("I", "0"), Cond("While", "I", "2", "2", true), Inc("I"), Mark("$I$"), Plain("Wend"),
        Mark("x")},
       "123x"},
      {"While whose variable never changes ends at its Break",
       {SetVar("V", "1"), Cond("While", "V", "0", "1"), Mark("a"), Plain("Break"), Mark("b"),
        Plain("Wend"), Mark("c")},
       "ac"},
      {"A condition's value named by a variable is read again at every test",
       {SetVar("I", "0"), SetVar("L", "3"), Cond("While", "I", "2", "$L$", true), Inc("I"),
        Mark("$I$"), Cond("If", "I", "0", "2"), SetVar("L", "1"), Plain("End"), Plain("Wend")},
       "12"},
      {"A condition's variable whose value holds a reference is compared expanded",
       {SetVar("V", "$W$"), SetVar("W", "1"), Cond("If", "V", "0", "1"), Mark("a"), Plain("End"),
        SetVar("W", "2"), Cond("If", "V", "0", "1"), Mark("b"), Plain("End")},
       "a"},
      {"An operand named by a variable is read again at every pass",
       {SetVar("S", "1"),
        SetVar("I", "0"),
        Cond("While", "I", "2", "6", true),
        {"Mathematics", {"$I$", "$S$", "0", "I"}},
        Mark("$I$"),
        SetVar("S", "$I$"),
        Plain("Wend")},
       "1248"},
      {"Repeat runs once per false Until, and once more",
       {SetVar("I", "0"), Plain("Repeat"), Inc("I"), Mark("r"), Cond("Until", "I", "0", "4"),
        Mark("x")},
       "rrrrx"},
      {"Continue starts the body again without testing the condition",
       {SetVar("I", "0"), Cond("While", "I", "0", "0"), Inc("I"), Mark("$I$"),
        Cond("If", "I", "0", "1"), Plain("Continue"), Plain("End"), Plain("Wend"), Mark("x")},
       "12x"},
      {"Break after a complete inner Repeat leaves the outer While",
       {SetVar("V", "1"), Cond("While", "V", "0", "1"), SetVar("J", "0"), Plain("Repeat"), Inc("J"),
        Mark("r"), Cond("Until", "J", "0", "2"), Plain("Break"), Mark("b"), Plain("Wend"),
        Mark("x")},
       "rrx"},
      {"Nested While loops each run their own count",
       {SetVar("I", "0"), Cond("While", "I", "2", "1", true), Inc("I"), SetVar("J", "0"),
        Cond("While", "J", "2", "1", true), Inc("J"), Mark("$I$$J$"), Plain("Wend"), Plain("Wend")},
       "11122122"},
      {"Break in an inner Repeat leaves only the inner loop",
       {SetVar("I", "0"), Cond("While", "I", "2", "1", true), Inc("I"), Plain("Repeat"),
        Mark("$I$"), Plain("Break"), Cond("Until", "I", "0", "99"), Mark("w"), Plain("Wend")},
       "1w2w"},
      {"GoTo Label jumps forward over statements",
       {Mark("a"), {"GoTo Label", {"there"}}, Mark("b"), {"Label", {"THERE"}}, Mark("c")},
       "ac"},
      {"GoTo Label backward makes a loop",
       {SetVar("I", "0"),
        {"Label", {"top"}},
        Inc("I"),
        Mark("$I$"),
        Cond("If", "I", "2", "2"),
        {"GoTo Label", {"out"}},
        Plain("End"),
        {"GoTo Label", {"top"}},
        {"Label", {"out"}},
        Mark("x")},
       "123x"},
      {"GoTo out of a false branch's Else clears the block state",
       {SetVar("V", "1"),
        Cond("If", "V", "0", "2"),
        Mark("a"),
        Plain("Else"),
        {"GoTo Label", {"L"}},
        Plain("End"),
        {"Label", {"L"}},
        Mark("b"),
        Cond("If", "V", "0", "1"),
        Mark("c"),
        Plain("End"),
        Mark("d")},
       "bcd"},
      {"Comment and Ignore do nothing; disabled statements never run",
       {{"Comment", {"x"}},
        Mark("a"),
        {"Ignore", {}},
        {"Set Variable", {"T", "$T$z"}, true},
        Mark("b")},
       "ab"},
      {"A disabled last statement does not run",
       {Mark("a"), {"Set Variable", {"T", "$T$z"}, true}},
       "a"},
      {"Terminate Install ends the run", {Mark("a"), Plain("Terminate Install"), Mark("b")}, "a"},
      {"A wizard loop with no dialog is left at once",
       {Mark("a"), Plain("Wizard Loop"), Plain("Comment"), Plain("End"), Mark("b")},
       "ab"},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    RunSteps(c.steps);
    EXPECT_EQ(Var("T"), c.expected);
    EXPECT_EQ(ProcessExitCode, 0);
  }
}

TEST_F(ControlFlow, TerminateWithExitCode_NumberExpandedAndTextGivesZero) {
  const struct {
    const char* parameter;
    int expected;
  } cases[] = {{"7", 7}, {"$CODE$", 314}, {"abc", 0}, {"-1", -1}, {"$1F", 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    NewScript();
    ProcessExitCode = 0;
    RunSteps({SetVar("CODE", "314"), {"Terminate with Exit Code", {c.parameter}}, Mark("after")});
    EXPECT_EQ(ProcessExitCode, c.expected);
    EXPECT_EQ(Var("T"), "");
  }
}

// Every error of a statement ends the run through the catch-all: the statements after it do not
// run, the exit code says the run failed, and the trace log names the error and its statement.
struct ErrorCase {
  const char* name;
  std::vector<Step> steps;
  const char* message;
};

TEST_F(ControlFlow, BadScriptsEndWithTheirErrorAndExitCode11) {
  const ErrorCase cases[] = {
      // Missing labels, unbalanced blocks and a Break outside a loop never get this far: the
      // validation refuses them before the run.
      {"A part number that is no number",
       {SetVar("V", "C:\\x"), {"Extract Path", {"V", "x"}}, Mark("b")},
       "'x' is not a valid integer value"},
      {"A version part that is no number",
       {SetVar("V", "a.1"), Cond("If", "V", "6", "1.0"), Plain("End"), Mark("b")},
       "'a' is not a valid integer value"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewScript();
    ProcessExitCode = 0;
    RunSteps(c.steps);
    EXPECT_EQ(Var("T"), "");
    EXPECT_EQ(ProcessExitCode, kExitScriptRuntimeError);
    EXPECT_TRUE(TraceHas(c.message));
    EXPECT_TRUE(TraceHas("Runtime error in setup script: Source File: setup Line Number: "));
  }
}

TEST_F(ControlFlow, CatchAllShowsTheSourceLineAndKeepsAnExitCodeAlreadySet) {
  SilentMode = false;
  ProcessExitCode = 5;
  Add("Set Variable", {"V", "C:\\x"}, false, 40);
  Add("Extract Path", {"V", "nine"}, false, 41);
  Run();
  EXPECT_EQ(ProcessExitCode, 5);
  const std::vector<UiCall> boxes = ui_->CallsNamed("MessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Args[1],
            "Runtime error in setup script:\r\rSource File: setup\rLine Number: 42\r\r"
            "'nine' is not a valid integer value");
  // The run went through its clean-up: the trace shows no normal end.
  EXPECT_FALSE(TraceHas("</tavo>"));
}

TEST_F(ControlFlow, NormalEndTracesTheRunAndItsCleanUp) {
  Add("Comment", {"x"});
  Run();
  const std::vector<std::string> lines = TraceLines();
  const std::vector<std::string> expected = {
      "    <Variables>",  "    </Variables>", "    <CompileScript>", "    </CompileScript>",
      "    <BootStrap>",  "    </BootStrap>", "    <tavo>",          "    </tavo>",
      "    <ExitScript>", "    </ExitScript>"};
  EXPECT_EQ(lines, expected);
}

// A row without a run function would be named once in the trace log and skipped; every
// built-in command runs now.
TEST(CommandTable, EveryBuiltInCommandRuns) {
  for (const TCommandSpec* row : EnumerateCommands()) {
    EXPECT_NE(row->Run, nullptr) << row->Name;
  }
}

TEST_F(ControlFlow, PluginCommandIsNeverRunAsBuiltIn) {
  script_.PluginCommands = THashedStringList{"set variable"};
  Add("Set Variable", {"X", "built-in ran"});
  Run();
  EXPECT_FALSE(GlobalVariableManager->Exists("X"));
  EXPECT_TRUE(TraceHas("plug-in"));
}

TEST_F(ControlFlow, StatementHookSeesEachStatementAndCanEndTheRun) {
  Add("Set Variable", {"A", "1"});
  Add("Set Variable", {"B", "1"}, true);
  Add("Set Variable", {"C", "1"});
  Add("Set Variable", {"D", "1"});
  InstallCompiledScript(script_);
  std::vector<int> seen;
  ExecuteScript(
      ScriptCommands, ScriptHeaders, ScriptFlags, SupportFolder + "setup.msi",
      [&seen](int number) {
        seen.push_back(number);
        return number < 3;
      },
      ScriptParameterPools, ScriptStatementMedia);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
  EXPECT_EQ(Var("A"), "1");
  EXPECT_FALSE(GlobalVariableManager->Exists("C"));
}

// The run keeps the store's lock over a series of statements that only touch variables; a
// thread that wants the store meanwhile gets it at the next statement. (Held for good, the
// thread's write would wait until the loop ends by its own count.)
TEST_F(ControlFlow, AnotherThreadReachesTheStoreWhileVariableStatementsRun) {
  AddLoopUntilStopped("20000000");
  // Once the loop runs, GO is set from here.
  std::thread stopper([] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      const std::string i = GlobalVariableManager->GetValue("I");
      if (!i.empty() && i != "0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    GlobalVariableManager->SetVariable("GO", "0");
  });
  Run();
  stopper.join();
  EXPECT_EQ(Var("ENDED"), "0");
}

// The statement hook runs without the store's lock, whatever the statements before it held.
TEST_F(ControlFlow, StatementHookRunsWithTheStoreFree) {
  Add("Set Variable", {"A", "1"});
  Add("Set Variable", {"B", "1"});
  InstallCompiledScript(script_);
  bool reached = false;
  ExecuteScript(
      ScriptCommands, ScriptHeaders, ScriptFlags, SupportFolder + "setup.msi",
      [&reached](int number) {
        if (number != 2) return true;
        const auto written = std::make_shared<std::atomic<bool>>(false);
        std::thread writer([written] {
          GlobalVariableManager->SetVariable("FROM_HOOK", "1");
          *written = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!*written && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        reached = *written;
        writer.detach();  // held for good, the store is free again when the run ends
        return true;
      },
      ScriptParameterPools, ScriptStatementMedia);
  EXPECT_TRUE(reached);
}

TEST_F(ControlFlow, SettingsTakeEffectAtTheNextStatement) {
  // SILENT set by a statement: the next statement's error box is not shown.
  SilentMode = false;
  Add("Set Variable", {"SILENT", "TRUE"});
  Add("Extract Path", {"SILENT", "x"});
  Run();
  EXPECT_TRUE(ui_->CallsNamed("MessageBox").empty());
  EXPECT_TRUE(SilentMode);
}

TEST_F(ControlFlow, RunValuesAreRenewedBeforeEveryStatement) {
  for (const char* name : {"DATE", "TIME", "ENGINECACHE", "UNINSTALLLINK"}) {
    Add("Set Variable", {name, "mine"});
  }
  Add("Set Variable", {"SEEN", "$DATE$|$TIME$|$ENGINECACHE$|$UNINSTALLLINK$"});
  Run();
  const std::string seen = Var("SEEN");
  EXPECT_EQ(seen.find("mine"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("||"), std::string::npos) << seen;
  EXPECT_NE(seen.find("|" + Var("ENGINECACHE") + "|" + Var("UNINSTALLLINK")), std::string::npos)
      << seen;
}

TEST_F(ControlFlow, OverrideCacheFoldersStayWhenTheTestFails) {
  // C:\Made is made, its sub-folder cannot be: the test fails and what it made stays.
  setenv("QOV_FAULTS", "C:\\Made\\Locked=access_denied", 1);
  Add("Set Variable", {"OVERRIDECACHE", "C:\\Made\\Locked\\cache"});
  Add("Set Variable", {"SEEN", "[$OVERRIDECACHE$]"});
  Run();
  unsetenv("QOV_FAULTS");
  EXPECT_EQ(Var("SEEN"), "[]");
  std::uint32_t attributes = 0;
  EXPECT_EQ(platform::GetFileAttributes("C:\\Made", attributes), platform::kErrorSuccess);
}

TEST_F(ControlFlow, OverrideCacheThatCannotBeCreatedIsCleared) {
  // A file where a folder is wanted: the override cannot be created.
  platform::WriteWholeFile("C:\\blocker", "x");
  Add("Set Variable", {"OVERRIDECACHE", "C:\\blocker\\cache"});
  Add("Set Variable", {"SEEN", "$OVERRIDECACHE$"});
  Add("Set Variable", {"OVERRIDECACHE", "C:\\Cache\\Root"});
  Add("Set Variable", {"SEEN2", "$OVERRIDECACHE$|$ENGINECACHE$"});
  Run();
  EXPECT_EQ(Var("SEEN"), "");
  EXPECT_EQ(Var("SEEN2"), "C:\\Cache\\Root\\|C:\\Cache\\Root\\" + RevisionCode + "\\");
  // The folders made to test the path are removed again once the test succeeded.
  std::uint32_t attributes = 0;
  EXPECT_NE(platform::GetFileAttributes("C:\\Cache", attributes), platform::kErrorSuccess);
}

TEST_F(ControlFlow, CommandLinePresetsWinAndSilentModeProtectsThem) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent);
    NewScript();
    GlobalVariableManager->Clear();
    SilentMode = silent;
    CommandLineAssignments = {"TARGETDIR", "C:\\Preset", "MYVAR", "cmd"};
    Add("Set Variable", {"SEEN", "$TARGETDIR$|$MYVAR$"});
    Add("Set Variable", {"TARGETDIR", "C:\\Script"});
    Run();
    EXPECT_EQ(Var("SEEN"), "C:\\Preset|cmd");
    EXPECT_EQ(Var("TARGETDIR"), silent ? "C:\\Preset" : "C:\\Script");
  }
}

TEST_F(ControlFlow, PredefinedVariablesAndComponentAreSet) {
  Add("Comment");
  Run();
  EXPECT_EQ(Var("PRODUCTCODE"), script_.ProductCode);
  EXPECT_EQ(Var("REVISIONCODE"), script_.RevisionCode);
  EXPECT_EQ(Var("TITLE"), "Interpreter Test");
  EXPECT_EQ(Var("SUPPORTDIR"), SupportFolder);
  EXPECT_EQ(Var("EXEDIR"), "C:\\Setup\\");
  EXPECT_EQ(Var("SETUPPATH"), "$EXEDIR$");
  EXPECT_EQ(Var("SILENT"), "TRUE");
  EXPECT_EQ(Var("MAINTENANCE"), "FALSE");
  EXPECT_EQ(Var("NEWLINE"), "\r\n");
  EXPECT_EQ(Var("ABORT"), "FALSE");
  EXPECT_FALSE(Var("DATE").empty());
  ASSERT_FALSE(ComponentNames.empty());
  EXPECT_EQ(ComponentNames[0], kPredefinedComponent);
  // The validator takes every name of the table as defined: the set-up must define each.
  for (const TPredefinedVariable& variable : kPredefinedVariables) {
    EXPECT_TRUE(ScriptVariableExists(variable.Name)) << variable.Name;
  }
}

TEST_F(ControlFlow, AbortFollowsTheCancelFlag) {
  Add("Set Variable", {"TAVO_IsCancelled", "TRUE"});
  Add("Set Variable", {"SEEN", "$ABORT$"});
  Add("Set Variable", {"ABORT", "FALSE"});
  Add("Set Variable", {"SEEN2", "$TAVO_IsCancelled$"});
  Run();
  EXPECT_EQ(Var("SEEN"), "TRUE");
  EXPECT_EQ(Var("SEEN2"), "FALSE");
}

TEST_F(ControlFlow, MaintenanceRunComesFromTheInstalledProduct) {
  TInstalledProductQueries queries;
  // Each asking opens the machine's stores: the set-up asks once for both tests.
  int asked = 0;
  queries.QueryProductState = [&asked](std::string_view) {
    ++asked;
    return kInstallStateDefault;
  };
  queries.PackageCodeMatches = [](std::string_view, std::string_view) { return true; };
  const TInstalledProductQueries previous = SetInstalledProductQueries(queries);
  Add("Comment");
  Run();
  SetInstalledProductQueries(previous);
  EXPECT_EQ(Var("MAINTENANCE"), "TRUE");
  EXPECT_EQ(Var("NEEDSUPGRADE"), "FALSE");
  EXPECT_EQ(Var("NEWINSTANCE"), "TRUE");
  EXPECT_EQ(asked, 1);
}

TEST_F(ControlFlow, ANativeInstallOfThisRevisionMakesAMaintenanceRun) {
  TNativeEngine native;
  native.IsInstallRegistered = [] { return true; };
  const TNativeEngine previous = SetNativeEngine(native);
  Add("Comment");
  Run();
  SetNativeEngine(previous);
  EXPECT_EQ(Var("NEEDSUPGRADE"), "FALSE");
  EXPECT_EQ(Var("MAINTENANCE"), "TRUE");
}

TEST_F(ControlFlow, UpgradeOfAProductInstalledWithAnotherPackage) {
  TInstalledProductQueries queries;
  queries.QueryProductState = [](std::string_view) { return kInstallStateDefault; };
  queries.PackageCodeMatches = [](std::string_view, std::string_view) { return false; };
  const TInstalledProductQueries previous = SetInstalledProductQueries(queries);
  Add("Comment");
  Run();
  SetInstalledProductQueries(previous);
  EXPECT_EQ(Var("NEEDSUPGRADE"), "TRUE");
  EXPECT_EQ(Var("MAINTENANCE"), "FALSE");
  EXPECT_EQ(Var("NEWINSTANCE"), "TRUE");
}

TEST_F(ControlFlow, SingleInstanceLockStopsASecondRun) {
  script_.BuildConstants = THashedStringList{"SINGLEINSTANCE", "true"};
  Add("Set Variable", {"RAN", "yes"});
  const std::string lock = TempFolder + script_.RevisionCode + ".qov";
  {
    platform::ExclusiveFileLock other;
    ASSERT_EQ(other.Acquire(lock), platform::kErrorSuccess);
    Run();
    EXPECT_FALSE(GlobalVariableManager->Exists("RAN"));
  }

  // The file stays, but nobody holds it (its run was killed): the run takes the lock and gives
  // it back at its end.
  std::uint32_t present = 0;
  ASSERT_EQ(platform::GetFileAttributes(lock, present), platform::kErrorSuccess);
  Run();
  EXPECT_EQ(Var("RAN"), "yes");
  std::uint32_t attributes = 0;
  EXPECT_NE(platform::GetFileAttributes(lock, attributes), platform::kErrorSuccess);
}

TEST_F(ControlFlow, LanguageDialogCancelEndsTheRunBeforeTheFirstStatement) {
  script_.ShowLanguageDialog = true;
  script_.DefaultLanguage = "German";
  for (const char* file : {"Interpreter Test.mtx", "translations.Map", "translations.Original",
                           "translations.French", "translations.German"}) {
    platform::WriteWholeFile(SupportFolder + file, "x\r\n");
  }
  Add("Set Variable", {"RAN", "$LANGUAGE$"});

  SilentMode = false;
  ui_->AnswerChooseLanguage(std::nullopt);
  Run();
  EXPECT_FALSE(GlobalVariableManager->Exists("RAN"));
  EXPECT_EQ(ProcessExitCode, 0);
  const std::vector<UiCall> asked = ui_->CallsNamed("ChooseLanguage");
  ASSERT_EQ(asked.size(), 1u);
  // Preselected: the user's locale language is not offered, the default language is.
  EXPECT_EQ(asked[0].Args, (std::vector<std::string>{"1", "French", "German"}));

  ui_->AnswerChooseLanguage(0);
  Run();
  EXPECT_EQ(Var("RAN"), "French");
  EXPECT_EQ(LoadedLanguage, "French");
}

TEST_F(ControlFlow, LongRunsPumpTheWindowMessages) {
  Add("Set Variable", {"I", "0"});
  Add("While", {"I", "2", "40", "TRUE"});
  Add("Mathematics", {"$I$", "1", "0", "I"});
  Add("Wend");
  InstallCompiledScript(script_);
  // Each statement takes 10 ms: the run lasts over a second and must pump on the way.
  const auto start = std::chrono::steady_clock::now();
  ExecuteScript(
      ScriptCommands, ScriptHeaders, ScriptFlags, SupportFolder + "setup.msi",
      [](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      },
      ScriptParameterPools, ScriptStatementMedia);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::size_t pumps = ui_->CallsNamed("ProcessMessages").size();
  EXPECT_GE(pumps, 2u);
  // About every 314 ms, not every statement: a loaded machine stretches the run, not the rate.
  EXPECT_LE(pumps, static_cast<std::size_t>(elapsed / std::chrono::milliseconds(314)) + 2);
}

// Statements that only touch variables read the pump's clock before every 16th only: a long
// series of them still pumps.
TEST_F(ControlFlow, LongRunsOfVariableStatementsPumpToo) {
  AddLoopUntilStopped("200000000");
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    GlobalVariableManager->SetVariable("GO", "0");
  });
  Run();
  stopper.join();
  ASSERT_EQ(Var("ENDED"), "0");  // the loop ran the whole second
  EXPECT_GE(ui_->CallsNamed("ProcessMessages").size(), 2u);
}

TEST_F(ControlFlow, RunFromRemovedMediaEndsTheProcessWithTheScriptsCode) {
  ASSERT_EQ(platform::DefineDrive('D', platform::DriveType::CdRom, dir_.Path() / "disc"),
            platform::kErrorSuccess);
  ProgramFolder = "D:\\setup\\";  // the disc was taken out: the folder is gone
  Add("Terminate with Exit Code", {"9"});
  try {
    Run();
    ADD_FAILURE() << "the process was not ended";
  } catch (const testing::TerminatedProcess& ended) {
    EXPECT_EQ(ended.exitCode, 9);
  }
  EXPECT_TRUE(TraceHas("<RemovableMediaPrematureEject>"));
  EXPECT_EQ(TraceLines().back(), "</Sorvanta>");
}

TEST(ConditionValues, NumbersWhenBothAreIntegersElseTexts) {
  const struct {
    const char* op;
    const char* left;
    const char* right;
    bool expected;
  } cases[] = {
      {"0", "10", "010", true}, {"0", "a", "A", false},    {"1", "abc", "b", true},
      {"1", "12", "2", false},  // numbers: equality, not containment
      {"2", "10", "9", true},   {"2", "10", "9x", false},  {"2", "b", "a", true},
      {"3", "aBc", "B", true},  {"4", "abc", "ABC", true}, {"4", "abc", "abd", false},
      {"2", "$10", "15", true},  // hexadecimal integer
      {"7", "a", "a", false},   {"", "a", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareConditionValues(c.op, c.left, c.right), c.expected)
        << c.left << " " << c.op << " " << c.right;
  }
}

TEST(ConditionValues, VersionsCompareByParts) {
  EXPECT_TRUE(IsVersionGreater("1.2.3.5", "1.2.3.4"));
  EXPECT_FALSE(IsVersionGreater("1.2", "1.2.0.0"));
  EXPECT_TRUE(IsVersionGreater("2", "1.9.9.9"));
  EXPECT_TRUE(IsVersionGreater("1.1", "1.9x"));  // a last part that is no number counts as 0
  EXPECT_THROW(IsVersionGreater("1.a.3", "1"), std::exception);
}

TEST(ScriptIntegers, ThirtyTwoBitSyntax) {
  EXPECT_EQ(ParseScriptInt32("  42"), 42);
  EXPECT_EQ(ParseScriptInt32("-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseScriptInt32("2147483648"), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("$FFFFFFFF"), -1);
  EXPECT_EQ(ParseScriptInt32("0x10"), 16);
  EXPECT_EQ(ParseScriptInt32("x1f"), 31);
  EXPECT_EQ(ParseScriptInt32("12 "), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("1e3"), std::nullopt);
  EXPECT_EQ(ParseScriptInt32(""), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("-"), std::nullopt);
  EXPECT_EQ(ParseScriptInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(ParseScriptInt64("9223372036854775808"), std::nullopt);
  // The range check at its edges: the last digit decides.
  EXPECT_EQ(ParseScriptInt32("-2147483649"), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("21474836470"), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("$100000000"), std::nullopt);
  EXPECT_EQ(ParseScriptInt32("$7FFFFFFF"), INT32_MAX);
  EXPECT_EQ(ParseScriptInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseScriptInt64("$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(ParseScriptInt64("$10000000000000000"), std::nullopt);
  EXPECT_EQ(ParseScriptInt64("18446744073709551616"), std::nullopt);
  // Plain digits, read on the short road up to 9 (32-bit) and 18 (64-bit) digits, and past it.
  EXPECT_EQ(ParseScriptInt32("007"), 7);
  EXPECT_EQ(ParseScriptInt32("999999999"), 999999999);
  EXPECT_EQ(ParseScriptInt32("2147483647"), INT32_MAX);
  EXPECT_EQ(ParseScriptInt32("0000000001"), 1);
  EXPECT_EQ(ParseScriptInt64("999999999999999999"), 999999999999999999);
  EXPECT_EQ(ParseScriptInt64("0000000000000000001"), 1);
  for (const char* text : {"1/", "1:", "/", ":", "12a"}) {
    EXPECT_EQ(ParseScriptInt32(text), std::nullopt) << text;
    EXPECT_EQ(ParseScriptInt64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace qov::engine
