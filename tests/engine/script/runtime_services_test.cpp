#include "engine/script/runtime_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/vars/VariableManager.h"

namespace qov::engine {
namespace {

class RuntimeServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    GlobalVariableManager->Clear();
  }
  void TearDown() override {
    ResetEngineGlobals();
    GlobalVariableManager->Clear();
  }
};

TEST(IsTrueText, OnlyTrueInAnyCaseOrMinusOne) {
  for (const char* yes : {"TRUE", "True", "true", "tRuE", "-1"})
    EXPECT_TRUE(IsTrueText(yes)) << yes;
  for (const char* no : {"1", "YES", " TRUE", "TRUE ", "", "-", "-2", "+1", "TRU", "TRUEE", "FALSE",
                         "\x54\x52\x55\xC5", "4RUE"}) {
    EXPECT_FALSE(IsTrueText(no)) << no;
  }
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
}

TEST_F(RuntimeServices, SetScriptVariable_OwnReferenceStoresEmpty) {
  SetScriptVariable("A", "$a$", "Set Variable Action");
  EXPECT_TRUE(GlobalVariableManager->Exists("A"));
  EXPECT_EQ(GetScriptVariable("A"), "");
  SetScriptVariable("A", "x", "Set Variable Action");
  SetScriptVariable("A", "$A$", "Set Variable Action");
  EXPECT_EQ(GetScriptVariable("A"), "");
  SetScriptVariable("A", "$A$ ", "Set Variable Action");
  EXPECT_EQ(GetScriptVariable("A"), "$A$ ");
  SetScriptVariable("", "x", "Set Variable Action");
  EXPECT_FALSE(GlobalVariableManager->Exists(""));
}

TEST_F(RuntimeServices, CommandLinePresetHoldsOnlyInSilentMode) {
  struct Case {
    bool silent;
    const char* name;
    const char* origin;
    const char* expected;
  };
  const Case cases[] = {
      {true, "TARGETDIR", "Set Variable Action", "C:\\Preset"},
      {true, "targetdir", "Set Variable Action", "C:\\Preset"},  // names compare ignoring case
      {true, "TARGETDIR", "Inject Override Command Line", "C:\\New"},
      {true, "TARGETDIR", "inject override command line", "C:\\Preset"},  // the label is exact
      {false, "TARGETDIR", "Set Variable Action", "C:\\New"},
      // A value position that equals a name protects nothing.
      {true, "C:\\PRESET", "Set Variable Action", "C:\\New"},
  };
  for (const Case& c : cases) {
    GlobalVariableManager->Clear();
    CommandLineAssignments = {"TARGETDIR", "C:\\Preset", "OTHER", "C:\\PRESET"};
    SilentMode = c.silent;
    SetScriptVariable("TARGETDIR", "C:\\Preset", std::string(kOriginInjectOverrideCommandLine));
    SetScriptVariable("C:\\PRESET", "C:\\Preset", "Initialization");
    SetScriptVariable(c.name, "C:\\New", c.origin);
    EXPECT_EQ(GetScriptVariable(c.name), c.expected) << c.name << " / " << c.origin;
  }
}

TEST_F(RuntimeServices, CommandLinePresetFoundAfterAMatchingValue) {
  // The first match of "B" is a value; the name "B" further on still protects it.
  CommandLineAssignments = {"A", "B", "B", "2"};
  SilentMode = true;
  SetScriptVariable("B", "2", std::string(kOriginInjectOverrideCommandLine));
  SetScriptVariableChecked("b", "3", "Set Variable Action");
  EXPECT_EQ(GetScriptVariable("B"), "2");
  EXPECT_TRUE(IsCommandLinePreset("a"));
  EXPECT_FALSE(IsCommandLinePreset("2"));
}

TEST_F(RuntimeServices, SetScriptVariableChecked_CreatesUpperCasedNameInSilentMode) {
  SilentMode = true;
  SetScriptVariableChecked("result", "x", "Evaluate Expression Action");
  std::vector<std::string> pairs;
  GlobalVariableManager->GetPairs(pairs);
  EXPECT_EQ(pairs, (std::vector<std::string>{"RESULT", "x"}));
}

// A result set in one store operation ends as creating, then a checked write, would leave it:
// silent or not, defined or not, preset or not, with names in other cases and not ASCII.
TEST_F(RuntimeServices, SetResultVariableEndsAsCreateThenCheckedWrite) {
  const struct {
    const char* stored;  // defined before, with "old"; null: not defined
    const char* name;    // as the statement writes it
    const char* value;
  } cases[] = {
      {"COUNT", "COUNT", "2"},       {"Count", "count", "2"},
      {nullptr, "count", "2"},       {"COUNT", "count", "$Count$"},  // its own reference stores ''
      {"PRESET", "preset", "2"},     {"\xc3\xa9", "\xc3\xa9", "2"},  // "é": upper-cased to "É"
      {"\xc3\x89", "\xc3\xa9", "2"},
  };
  const auto pairsAfter = [](const auto& c, bool silent, bool longRoad) {
    GlobalVariableManager->Clear();
    CommandLineAssignments = {"PRESET", "old"};
    SilentMode = silent;
    if (c.stored != nullptr) GlobalVariableManager->SetVariable(c.stored, "old");
    if (longRoad) {
      CreateResultVariable(c.name, "Set Variable Action");
      SetScriptVariableChecked(c.name, c.value, "Set Variable Action");
    } else {
      SetResultVariable(c.name, c.value, "Set Variable Action");
    }
    std::vector<std::string> pairs;
    GlobalVariableManager->GetPairs(pairs);
    return pairs;
  };
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      EXPECT_EQ(pairsAfter(c, silent, false), pairsAfter(c, silent, true))
          << "silent " << silent << ", " << c.name << " = " << c.value;
    }
  }
  // The cases above do reach the store's both answers in silent mode.
  EXPECT_EQ(pairsAfter(cases[1], true, false), (std::vector<std::string>{"Count", "2"}));
  EXPECT_EQ(pairsAfter(cases[4], true, false), (std::vector<std::string>{"PRESET", "old"}));
}

TEST_F(RuntimeServices, ResolveReferenceOrBareName) {
  GlobalVariableManager->SetVariable("DIR", "$ROOT$\\App");
  GlobalVariableManager->SetVariable("ROOT", "C:");
  EXPECT_EQ(ResolveVariableReference("$DIR$"), "C:\\App");
  EXPECT_EQ(ResolveVariableReference("dir"), "C:\\App");
  EXPECT_EQ(ResolveVariableReference("$MISSING$"), "$TAVONX$");
  EXPECT_EQ(ResolveVariableReference("MISSING"), "$TAVONX$");
  EXPECT_EQ(ResolveVariableOrEmpty("$MISSING$"), "");
  EXPECT_EQ(ResolveVariableOrEmpty("$ROOT$"), "C:");
}

TEST(NewLines, DecodeAndEncodeInOnePass) {
  const struct {
    const char* text;
    const char* decoded;
  } decodes[] = {
      {"a$newline$b", "a\r\nb"},  {"$NEWLINE$$NewLine$", "\r\n\r\n"}, {"$$NEWLINE$$", "$\r\n$"},
      {"a$NEWLINE", "a$NEWLINE"}, {"no dollar", "no dollar"},
  };
  for (const auto& c : decodes) EXPECT_EQ(DecodeNewLines(c.text), c.decoded) << c.text;

  const struct {
    const char* text;
    const char* encoded;
  } encodes[] = {
      {"a\r\nb", "a$NEWLINE$b"},
      {"a\nb", "a\nb"},  // a lone LF stays
      {"a\rb", "a\rb"},
      {"\r\r\n\n", "\r$NEWLINE$\n"},
  };
  for (const auto& c : encodes) EXPECT_EQ(EncodeNewLines(c.text), c.encoded) << c.text;
}

TEST(CommaText, FormatQuotesWhatTheReaderWouldSplit) {
  const struct {
    std::vector<std::string> items;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"", ""}, ","},
      {{"a", "b"}, "a,b"},
      {{"a b", "c,d", "say \"hi\"", "tab\there"},
       "\"a b\",\"c,d\",\"say \"\"hi\"\"\",\"tab\there\""},
      {{"C:\\Program Files\\App", "x"}, "\"C:\\Program Files\\App\",x"},
      {{"\xC3\xA9t\xC3\xA9"}, "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCommaText(c.items), c.text) << c.text;
}

TEST(CommaText, ParseSkipsBlanksAndSplitsAtThem) {
  const struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a,b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // an unquoted item ends at a blank
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},  // a "," at the very end adds an empty item
      {"a, ", {"a"}},
      {"\"a \"\"b\"\"\",c", {"a \"b\"", "c"}},
      {"\"open", {"open"}},  // a quote never closed runs to the end
      {"\"\"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text;
}

TEST_F(RuntimeServices, SaveAndLoadVariablesRoundTrip) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"EMPTY", ""},
      {"SPACES", "  lead and trail  "},
      {"QUOTES", "\"quoted\" and \"\""},
      {"COMMAS", ",a,,b,"},
      {"LINES", "one\r\ntwo\n"},
      {"CONTROL", std::string("nul\0tab\t", 8)},
      {"UTF8", "caf\xC3\xA9"},
      {"NAME WITH SPACE", "v"},
      {"DOLLAR", "$OTHER$"},
  };
  for (const auto& [name, value] : values) GlobalVariableManager->SetVariable(name, value);
  const std::string saved = SaveVariables();

  GlobalVariableManager->SetVariable("STRAY", "gone after the load");
  LoadVariables(saved);
  std::vector<std::string> pairs;
  EXPECT_EQ(GlobalVariableManager->GetPairs(pairs), static_cast<int>(values.size() * 2));
  for (const auto& [name, value] : values) {
    EXPECT_EQ(GlobalVariableManager->GetValue(name), value) << name;
  }
  EXPECT_FALSE(GlobalVariableManager->Exists("STRAY"));
}

TEST_F(RuntimeServices, LoadVariablesEmptiesAndIgnoresAnOddLastItem) {
  GlobalVariableManager->SetVariable("OLD", "1");
  LoadVariables("");
  std::vector<std::string> pairs;
  EXPECT_EQ(GlobalVariableManager->GetPairs(pairs), 0);

  LoadVariables("A,1,B");
  GlobalVariableManager->GetPairs(pairs);
  EXPECT_EQ(pairs, (std::vector<std::string>{"A", "1"}));
}

TEST_F(RuntimeServices, EvaluateExpressionStatementStoresItsResult) {
  const struct {
    const char* expression;
    const char* result;
  } cases[] = {
      {R"($A$ = "x")", "TRUE"},          {R"($N$ > "9" and $A$ <> "y")", "TRUE"},
      {R"($UNDEFINED$ = "x")", "ERROR"},  // stays "$UNDEFINED$": no quoted operand
      {R"($Q$ = "say")", "ERROR"},        // a quote in a value breaks the condition
      {R"($A$ == "x")", "ERROR"},
  };
  for (const auto& c : cases) {
    GlobalVariableManager->Clear();
    GlobalVariableManager->SetVariable("A", "x");
    GlobalVariableManager->SetVariable("N", "10");
    GlobalVariableManager->SetVariable("Q", "say \"hi\"");
    RunEvaluateExpression(c.expression, "result", "Evaluate Expression");
    std::vector<std::string> pairs;
    GlobalVariableManager->GetPairs(pairs);
    EXPECT_EQ(GetScriptVariable("RESULT"), c.result) << c.expression;
    // The new result variable was created under the upper-cased name.
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), "RESULT"), pairs.end());
  }
}

TEST_F(RuntimeServices, EvaluateExpressionKeepsAPresetResultInSilentMode) {
  CommandLineAssignments = {"OK", "preset"};
  SilentMode = true;
  SetScriptVariable("OK", "preset", std::string(kOriginInjectOverrideCommandLine));
  RunEvaluateExpression(R"("a" = "a")", "OK", "Evaluate Expression");
  EXPECT_EQ(GetScriptVariable("OK"), "preset");
}

}  // namespace
}  // namespace qov::engine
