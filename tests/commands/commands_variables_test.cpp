// "Set Variable", "Mathematics" and "Evaluate Expression" as the interpreter runs them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/component_store.h"
#include "engine/script/engine_globals.h"
#include "engine/vars/VariableManager.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

using testing::InterpreterTest;

class VariableCommands : public InterpreterTest {};

// Mathematics takes operand a, operand b, a code and a target. Code 3 divides toward zero (-7 / 2
// = -3) and code 4 keeps a's sign (-7 rem 2 = -1). Code 12 gives the character of 65 ("A") and
// code 11 the code of the first character. Code 0 adds: "$10" and "0x10" both read as 16, giving
// 32, and 2^63-1 plus 1 wraps to the minimum. Shifting 1 left by 64 gives 0, and -1 shifted right
// by 60 gives 15, so no sign is carried in. Code 10 turns 5 into -6, and code 7 gives 5 from 6 and
// 3. A zero divisor, an operand that is no number and the unknown code 99 each store an empty
// string.
TEST_F(VariableCommands, MathematicsTable) {
  const struct {
    const char* a;
    const char* b;
    const char* code;
    const char* expected;
  } cases[] = {
      {"7", "2", "3", "3"},
      {"-7", "2", "3", "-3"},
      {"-7", "2", "4", "-1"},
      {"1", "0", "3", ""},
      {"65", "", "12", "A"},
      {"abc", "", "11", "97"},
      {"", "", "11", ""},
      {"x", "1", "0", ""},
      {"$10", "0x10", "0", "32"},
      {"1", "63", "8", "-9223372036854775808"},
      {"1", "64", "8", "0"},
      {"-1", "60", "9", "15"},
      {"5", "", "10", "-6"},
      {"6", "3", "7", "5"},
      {"9223372036854775807", "1", "0", "-9223372036854775808"},
      {"1", "1", "99", ""},
      {"1", "1", "4294967296", "2"},  // low 32 bits select code 0
  };
  for (const auto& c : cases) {
    // Each row starts a new script, so R never holds a value from the row before.
    NewScript();
    Add("Mathematics", {c.a, c.b, c.code, "R"});
    Run();
    EXPECT_EQ(Var("R"), c.expected) << c.a << " " << c.code << " " << c.b;
  }
}

// R3 and R4 are the stepped cell reduced modulo the operand 7: 16 leaves 2 and 49 leaves 0. Each
// code 15 statement therefore steps the cell exactly once, from the value code 14 seeded.
TEST_F(VariableCommands, MathematicsRandomCellsFollowTheirRecurrence) {
  Add("Mathematics", {"3", "1", "13", "R1"});
  Add("Mathematics", {"5", "", "14", "R2"});
  Add("Mathematics", {"7", "", "15", "R3"});
  Add("Mathematics", {"7", "", "15", "R4"});
  Run();
  EXPECT_EQ(Var("R1"), "4");
  EXPECT_EQ(Var("R2"), "5");
  EXPECT_EQ(Var("R3"), "2");  // X = 3 * 5 + 1 = 16
  EXPECT_EQ(Var("R4"), "0");  // X = 3 * 16 + 1 = 49
}

// Silent or not, the target exists (empty) before the operands are read.
TEST_F(VariableCommands, MathematicsCreatesItsTargetBeforeReadingItsOperands) {
  // A preset target keeps its value when the statement creates it: "A" under code 11 still gives
  // 65, and preset "5" plus 1 gives 6.
  const struct {
    const char* preset;  // the target's value before the statement; null: not defined
    const char* a;
    const char* b;
    const char* code;
    const char* expected;
  } cases[] = {
      // Read before its creation, "$T$" would give the code of "$".
      {nullptr, "$T$", "", "11", ""}, {"A", "$T$", "", "11", "65"},
      {nullptr, "$T$", "1", "0", ""},  // an empty operand gives no number
      {"5", "$T$", "1", "0", "6"},    {"5", "2", "3", "2", "6"},
  };
  // n numbers the targets across both passes, so every row writes a variable name no other row has
  // used.
  int n = 0;
  for (const char* silent : {"TRUE", "FALSE"}) {
    for (const auto& c : cases) {
      NewScript();
      const std::string target = "T" + std::to_string(++n);
      // The first "$T$" is swapped for this row's reference, e.g. "$T3$", so an operand can read
      // the target itself.
      const auto reference = [&](std::string text) {
        const std::size_t at = text.find("$T$");
        if (at != std::string::npos) text.replace(at, 3, "$" + target + "$");
        return text;
      };
      // Silence is chosen by the script's own SILENT variable, as "TRUE" or "FALSE".
      Add("Set Variable", {"SILENT", silent});
      if (c.preset != nullptr) Add("Set Variable", {target, c.preset});
      Add("Mathematics", {reference(c.a), c.b, c.code, target});
      Run();
      EXPECT_EQ(Var(target), c.expected)
          << "silent " << silent << ", " << c.a << " " << c.code << " " << c.b << ", preset "
          << (c.preset ? c.preset : "-");
    }
  }
}

// The four statements of the recurrence test run here silent and shown, with targets new or preset
// to "old". The results stay 4, 5, 2 and 0, so neither creating a target nor overwriting one steps
// the cell again.
TEST_F(VariableCommands, MathematicsRandomCellsMoveOnceAStatement) {
  for (const char* silent : {"TRUE", "FALSE"}) {
    for (const bool preset : {false, true}) {
      NewScript();
      Add("Set Variable", {"SILENT", silent});
      const std::string suffix = std::string(silent) + (preset ? "_SET" : "_NEW");
      const std::string r[] = {"R1" + suffix, "R2" + suffix, "R3" + suffix, "R4" + suffix};
      if (preset) {
        for (const std::string& name : r) Add("Set Variable", {name, "old"});
      }
      Add("Mathematics", {"3", "1", "13", r[0]});
      Add("Mathematics", {"5", "", "14", r[1]});
      Add("Mathematics", {"7", "", "15", r[2]});
      Add("Mathematics", {"7", "", "15", r[3]});
      Run();
      EXPECT_EQ(Var(r[0]), "4") << suffix;
      EXPECT_EQ(Var(r[1]), "5") << suffix;
      EXPECT_EQ(Var(r[2]), "2") << suffix;
      EXPECT_EQ(Var(r[3]), "0") << suffix;
    }
  }
}

// A number read from a variable, and a condition on it, see the value the last statement wrote,
// whichever way it wrote it: none sees a number read before.
TEST_F(VariableCommands, NumbersReadFromAVariableFollowEveryWriteOfIt) {
  // N starts as 5 and is read first as a number (BEFORE = 6) and in an If. Then each command
  // rewrites it. SUM and SAME show that later reads use the new text; for "x" and "A" the sum is
  // empty, because no number can be read.
  const struct {
    const char* command;
    std::vector<std::string> parameters;
    const char* value;  // N's value afterwards
    const char* sum;    // $N$ + 1
  } cases[] = {
      {"Set Variable", {"N", "7"}, "7", "8"},     // as long as the number before
      {"Set Variable", {"N", "12"}, "12", "13"},  // longer
      {"Set Variable", {"N", "$M$"}, "40", "41"},
      {"Set Variable", {"N", "x"}, "x", ""},
      // A "$" that opens no reference: the number is read from the expanded text.
      {"Set Variable", {"N", "$FF"}, "$FF", "256"},
      {"Set Variable", {"N", "1234567890123456789"}, "1234567890123456789", "1234567890123456790"},
      {"Mathematics", {"$N$", "3", "2", "N"}, "15", "16"},
      {"Mathematics", {"$N$", "9", "1", "N"}, "-4", "-3"},  // a sign: no plain digits
      {"Mathematics",
       {"$N$", "1000000000000000000", "2", "N"},
       "5000000000000000000",
       "5000000000000000001"},  // 19 digits: no plain digits either
      {"Mathematics", {"$N$", "60", "0", "N"}, "65", "66"},
      {"Mathematics", {"65", "", "12", "N"}, "A", ""},  // a character
      {"Replace String", {"N", "5", "9", "FALSE", "FALSE"}, "9", "10"},
  };
  for (const char* silent : {"TRUE", "FALSE"}) {
    for (const auto& c : cases) {
      NewScript();
      Add("Set Variable", {"SILENT", silent});
      Add("Set Variable", {"M", "40"});
      Add("Set Variable", {"N", "5"});
      Add("Mathematics", {"$N$", "1", "0", "BEFORE"});
      // This If compares N with 5 before the write, so the condition path has also read the old
      // value.
      Add("If", {"N", "0", "5"});
      Add("End");
      Add(c.command, c.parameters);
      Add("Mathematics", {"$N$", "1", "0", "SUM"});
      Add("Set Variable", {"SAME", "FALSE"});
      // SAME turns TRUE only when N compares equal to the value the command left.
      Add("If", {"N", "0", c.value});
      Add("Set Variable", {"SAME", "TRUE"});
      Add("End");
      Run();
      const std::string trace =
          std::string("silent ") + silent + ", " + c.command + " -> " + c.value;
      EXPECT_EQ(Var("BEFORE"), "6") << trace;
      EXPECT_EQ(Var("N"), c.value) << trace;
      EXPECT_EQ(Var("SUM"), c.sum) << trace;
      EXPECT_EQ(Var("SAME"), "TRUE") << trace;
    }
  }
}

// A new name is stored upper-cased ("fresh" as "FRESH"). An already defined name keeps its stored
// spelling "TAVO_thProgressText", even when written in capitals.
TEST_F(VariableCommands, SetVariableCreatesANewNameUpperCasedAndKeepsAnExistingOne) {
  for (const char* silent : {"TRUE", "FALSE"}) {
    NewScript();
    Add("Set Variable", {"SILENT", silent});
    Add("Set Variable", {"fresh", "1"});
    // Defined by the run's set-up under this spelling.
    Add("Set Variable", {"TAVO_THPROGRESSTEXT", "2"});
    Run();
    std::vector<std::string> pairs;
    GlobalVariableManager->GetPairs(pairs);
    bool fresh = false;
    bool existing = false;
    // GetPairs fills one flat list of name, value, name, value. The i + 1 bound stops before a
    // name without its value.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      if (pairs[i] == "FRESH") fresh = pairs[i + 1] == "1";
      if (pairs[i] == "TAVO_thProgressText") existing = pairs[i + 1] == "2";
    }
    EXPECT_TRUE(fresh) << silent;
    EXPECT_TRUE(existing) << silent;
  }
}

// A name ending in "$TAVO$TAVO$TRUE" is stored without that suffix and added to
// PersistentVariables. Each value is expanded with the variables as they stand, so DIR builds up
// to "C:\App\bin\x".
TEST_F(VariableCommands, SetVariableExpandsAndRemembersOnce) {
  Add("Set Variable", {"BASE", "C:\\App"});
  Add("Set Variable", {"$DIR$$TAVO$TAVO$TRUE", "$BASE$\\bin"});
  Add("Set Variable", {"DIR$TAVO$TAVO$TRUE", "$DIR$\\x"});
  // The same variable in other letters: it was saved twice.
  Add("Set Variable", {"dir$TAVO$TAVO$TRUE", "$DIR$"});
  Add("Set Variable", {"OTHER$TAVO$TAVO$true", "not remembered: the flag is case-sensitive"});
  Add("Set Variable", {"SELF", "$SELF$"});
  Run();
  EXPECT_EQ(Var("DIR"), "C:\\App\\bin\\x");
  // DIR is listed once, though three statements flagged it under two spellings.
  EXPECT_EQ(PersistentVariables, (std::vector<std::string>{"DIR"}));
  EXPECT_EQ(Var("OTHER"), "not remembered: the flag is case-sensitive");
  // A value that refers only to its own, not yet set, variable leaves that variable empty.
  EXPECT_EQ(Var("SELF"), "");
}

// The expression is evaluated after its references are expanded into its text. The stored result
// is TRUE or FALSE, or ERROR when the expanded text cannot be evaluated.
TEST_F(VariableCommands, EvaluateExpressionStoresTrueFalseOrError) {
  Add("Set Variable", {"A", "x"});
  Add("Evaluate Expression", {"$A$ = \"x\" and \"10\" > \"9\"", "R1"});
  Add("Evaluate Expression", {"$A$ = \"y\"", "R2"});
  // Sound as written, broken once the quote in B's value is put in.
  Add("Set Variable", {"B", "x\""});
  Add("Evaluate Expression", {"$B$ = \"x\"", "R3"});
  Run();
  EXPECT_EQ(Var("R1"), "TRUE");
  EXPECT_EQ(Var("R2"), "FALSE");
  EXPECT_EQ(Var("R3"), "ERROR");
}

// Setting tavo_timeout, in any letter case, writes DownloadTimeoutSeconds: "30" gives 30 and "0"
// gives 0. "$1E" is read as hexadecimal 30, and "abc" falls back to 10.
TEST_F(VariableCommands, TimeoutSettingFollowsTavoTimeout) {
  const struct {
    const char* value;
    std::int32_t seconds;
  } cases[] = {{"30", 30}, {"abc", 10}, {"0", 0}, {"$1E", 30}};
  for (const auto& c : cases) {
    NewScript();
    // -1 is set first, so each row shows the statement really assigned the timeout.
    DownloadTimeoutSeconds = -1;
    Add("Set Variable", {"tavo_timeout", c.value});
    Run();
    EXPECT_EQ(DownloadTimeoutSeconds, c.seconds) << c.value;
  }
}

// Replace String edits only "one". The $NEWLINE$ in the value stays in its token form and is not
// turned into a line break.
TEST_F(VariableCommands, ReplaceStringKeepsLineBreaksInTheirTokenForm) {
  Add("Set Variable", {"L", "one$NEWLINE$two"});
  Add("Replace String", {"L", "one", "1", "FALSE", "FALSE"});
  Run();
  EXPECT_EQ(Var("L"), "1$NEWLINE$two");
}

}  // namespace
}  // namespace qov::engine
