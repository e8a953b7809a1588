// The validation pass on small statement lists: which statement it refuses and why.

#include "engine/script/validation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/compiled_script.h"

namespace qov::engine {
namespace {

struct Line {
  std::string command;
  std::vector<std::string> params = {};
  bool disabled = false;
};

struct Outcome {
  int result;
  std::string message;
};

Outcome Validate(const std::vector<Line>& lines) {
  TCompiledScript script;
  int n = 0;
  for (const Line& line : lines) {
    char header[64];
    std::snprintf(header, sizeof header, "{00000000-0000-4000-8000-%012d}", ++n);
    TScriptStatement statement;
    statement.Command = line.command;
    statement.Header = header;
    statement.Flag = line.disabled ? "C" : "";
    statement.Parameters = line.params;
    AddStatement(script, statement);
  }
  const TParameterPools pools = {&script.ScriptParameters};
  Outcome outcome;
  outcome.result = CompileScript(script.ScriptCommands, script.ScriptHeaders, script.ScriptFlags,
                                 outcome.message, pools);
  return outcome;
}

Line If(const std::string& variable, const std::string& op = "0", const std::string& value = "x") {
  return {"If", {variable, op, value, "FALSE"}};
}
Line Set(const std::string& name, const std::string& value = "1") {
  return {"Set Variable", {name, value}};
}

TEST(Validation, RefusesTheFirstFaultyStatementWithItsMessage) {
  const struct {
    const char* name;
    std::vector<Line> lines;
    int result;
    std::string message;
  } cases[] = {
      {"an empty script", {}, kScriptValid, "Script compiled successfully"},
      {"the only closing End disabled",
       {If("SILENT"), {"End", {}, true}},
       kUnbalancedBlocks,
       "Insufficient END statements"},
      {"an End before any If",
       {{"While", {"SILENT", "0", "x"}},
        {"Wend"},
        {"Repeat"},
        {"Until", {"SILENT", "0", "x"}},
        {"End"}},
       4,
       "IF conditional closed outside of LOOP scope"},
      {"a Repeat never closed", {{"Repeat"}}, kUnbalancedBlocks, "Insufficient UNTIL statements"},
      {"Break after a finished loop",
       {{"Repeat"}, {"Until", {"SILENT", "0", "x"}}, {"Break"}},
       2,
       "Break not allowed outside of LOOP scope"},
      {"Continue outside a loop", {{"Continue"}}, 0, "Continue not allowed outside of LOOP scope"},
      {"Break in a Repeat inside an If",
       {If("SILENT"), {"Repeat"}, {"Break"}, {"Until", {"SILENT", "0", "x"}}, {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      {"a Wend closing a While opened outside the If",
       {{"While", {"SILENT", "0", "x"}}, If("SILENT"), {"Wend"}, {"End"}},
       2,
       "WHILE loop closed outside of CONDITIONAL or REPEAT loop scope"},
      {"an Until closing a Repeat opened outside the While",
       {{"Repeat"}, {"While", {"SILENT", "0", "x"}}, {"Until", {"SILENT", "0", "x"}}, {"Wend"}},
       2,
       "REPEAT loop closed outside of CONDITIONAL or WHILE loop scope"},
      {"labels differing only in case",
       {{"Label", {"Start"}}, {"Label", {"START"}}},
       1,
       "LABEL re-defined: START"},
      {"a disabled label still counts",
       {{"Label", {"a"}, true}, {"GoTo Label", {"A"}}},
       kScriptValid,
       "Script compiled successfully"},
      {"a label inside a loop",
       {{"Repeat"}, {"Label", {"x"}}, {"Until", {"SILENT", "0", "x"}}},
       1,
       "LABEL statements cannot be nested inside loops/conditionals"},
      {"an If on a variable set only later",
       {If("LATER"), {"End"}, Set("LATER")},
       0,
       "Variable not defined: LATER"},
      {"an If on a variable set before",
       {Set("EARLY"), If("early"), If("$Early$"), {"End"}, {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      // The four commands that take "$X$" at run time are judged on the text as written.
      {"Set Variable of $X$ defines the text as written",
       {Set("$EARLY$"), If("early"), {"End"}},
       1,
       "Variable not defined: early"},
      {"$X$ written alike in the four commands",
       {Set("$T$"),
        {"Get Temporary File", {"$U$"}},
        {"Localization Variable", {"$V$", "v"}},
        {"Replace String", {"$T$", "a", "b"}},
        {"Replace String", {"$U$", "a", "b"}},
        {"Replace String", {"$V$", "a", "b"}}},
       kScriptValid,
       "Script compiled successfully"},
      {"Replace String of $X$ after X was set",
       {Set("T"), {"Replace String", {"$T$", "a", "b"}}},
       1,
       "Variable not defined: $T$"},
      {"an If with operator 5 on an undefined name",
       {If("NOPE", "5", ""), {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      {"both sides undefined names the value",
       {If("$A$", "0", "$B$"), {"End"}},
       0,
       "Variable not defined: $B$"},
      {"a remembered variable counts from the start",
       {If("KEPT"), {"End"}, Set("KEPT$TAVO$TAVO$TRUE")},
       kScriptValid,
       "Script compiled successfully"},
      {"a remembered $X$ counts as written",
       {If("KEPT"), {"End"}, Set("$KEPT$$TAVO$TAVO$TRUE")},
       0,
       "Variable not defined: KEPT"},
      {"the remember flag is case-sensitive",
       {If("KEPT"), {"End"}, Set("KEPT$TAVO$TAVO$true")},
       0,
       "Variable not defined: KEPT"},
      {"either spelling of the set-up's settings",
       {If("TAVO_DISABLEVISTARESTARTMANAGER"),
        {"End"},
        If("$TAVO_DISABLE_VISTA_RESTART_MANAGER$"),
        {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      {"Set Variable in a wizard loop",
       {{"Wizard Loop"}, Set("X"), {"End"}},
       1,
       "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
      {"Comment and dialogs in a wizard loop",
       {{"Wizard Loop"}, {"Comment"}, {"Display Dialog", {"Welcome", "R"}}, {"Ignore"}, {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      {"Mathematics 13 without a result",
       {{"Mathematics", {"3", "1", "13", ""}}},
       kScriptValid,
       "Script compiled successfully"},
      {"Mathematics 0 without a result",
       {{"Mathematics", {"3", "1", "0", ""}}},
       0,
       "Variable required"},
      {"Set Variable of only the marker", {Set("$TAVO$TAVO$TRUE")}, 0, "Variable required"},
      {"Get Temporary File of $T$ does not define T",
       {{"Get Temporary File", {"$T$"}}, {"Convert Path", {"T", "FALSE"}}},
       1,
       "Variable not defined: T"},
      {"Replace String of an undefined variable",
       {{"Replace String", {"$NONE$", "a", "b"}}},
       0,
       "Variable not defined: $NONE$"},
      {"Parse String defines its parts",
       {{"Parse String", {"a=b", "=", "", "B", "0"}}, {"Extract Path", {"B", "0"}}},
       kScriptValid,
       "Script compiled successfully"},
      {"Read from Text File defines its optional end flag",
       {{"Read from Text File", {"C:\\f", "L", "EOF"}}, If("EOF"), {"End"}},
       kScriptValid,
       "Script compiled successfully"},
      {"an expression that does not parse",
       {{"Evaluate Expression", {"$A$ ==", "R"}}},
       0,
       "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the "
       "correct syntax."},
      {"a Display Dialog condition on an undefined variable",
       {{"Display Dialog", {"Welcome", "", "", "SHOWIT"}}},
       0,
       "Variable not defined: SHOWIT"},
      {"a Display Dialog without a dialog",
       {{"Display Dialog", {""}}},
       0,
       "Dialog name not specified"},
      {"a Web Media Block with a bad name and no URL",
       {{"Web Media Block", {"a:b", ""}}},
       0,
       "Web Media Block must have at least one download URL"},
      {"a Web Media Block with a bad name",
       {{"Web Media Block", {"a*b", "http://x"}}},
       0,
       "Web Media Block name must be a legal file name"},
      {"a Web Media Block name is judged in its file-name part",
       {{"Web Media Block", {"C:\\media\\a?b|c:setup", "http://x"}},
        {"Web Media Block", {"sub\\folder\\setup.7z", "http://x"}}},
       kScriptValid,
       "Script compiled successfully"},
      {"a bad character after the last folder",
       {{"Web Media Block", {"sub\\set/up", "http://x"}}},
       0,
       "Web Media Block name must be a legal file name"},
      {"Install Files without a target",
       {{"Install Files", {"a", "b", ""}}},
       0,
       "A target folder must be specified for files that are being installed.\r"
       "The value $TARGETDIR$ represents the destination folder chosen by the user."},
      {"System Restore on needs its result",
       {{"System Restore", {"TRUE", "x", ""}}},
       0,
       "Variable required"},
      {"System Restore off needs none",
       {{"System Restore", {"FALSE", "x", ""}}},
       kScriptValid,
       "Script compiled successfully"},
      {"a statement written without its last parameters does not read the next one's",
       {{"Display Dialog", {"Welcome", "R"}}, {"Display Dialog", {"Skipped", "R"}, true}},
       kScriptValid,
       "Script compiled successfully"},
      {"disabled statements are not checked",
       {{"GoTo Label", {"nowhere"}, true}},
       kScriptValid,
       "Script compiled successfully"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Validate(c.lines);
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
  }
}

TEST(Validation, MarksTheStatementsThatInstall) {
  const Outcome outcome = Validate({{"Comment"},
                                    {"Delete Files", {"C:\\x", "*", "TRUE", "FALSE"}},
                                    {"Write Registry", {}, true},
                                    {"Create Folder", {"C:\\y"}}});
  ASSERT_EQ(outcome.result, kScriptValid);
  EXPECT_EQ(StatementPackageStates, (std::vector<std::string>{"SKIP", "FALSE", "SKIP", "FALSE"}));
}

}  // namespace
}  // namespace qov::engine
