// Parsing and applying the rules of a dialog.

#include "wizard/dialogs/dialog_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {
namespace {

using namespace testing;

// ParseRule cuts the line at fixed pieces: "IF (", the first dot, " = ", ")  THEN  ", the next dot
// and " := ". Negated is set wherever "<>" appears on the line, which is why the third case, "a <>
// b", comes out negated and its pieces end up misaligned.
TEST(ParseRuleTest, Lines_SplitIntoTheirPieces) {
  const struct {
    const char* line;
    TRule expected;
  } cases[] = {
      {"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;",
       {false, "CheckBox1", "Checked", "True", "Button1", "Enabled", "True"}},
      {"IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False; trailing text",
       {true, "CheckBox1", "Checked", "True", "Button1", "Enabled", "False"}},
      // A reference as a value keeps its dot; the operator search covers the whole line.
      {"IF (Edit1.Text = Edit2.Text)  THEN  Label1.Caption := a <> b;",
       {true, "Edit1", "Text = Edit2.Text)  THEN  Label1.Caption := a", "", "", "", ""}},
      {"IF (A.B = )  THEN  C.D := ;", {false, "A", "B", "", "C", "D", ""}},
      // Pieces whose separator is missing come out empty.
      {"IF (Button1.Enabled = True)  THEN  Button1.Enabled := True",
       {false, "Button1", "Enabled", "True", "Button1", "Enabled", ""}},
      {"IF (nothing here", {false, "", "", "", "", "", ""}},
      {"", {false, "", "", "", "", "", ""}},
      // Spacing of the fixed pieces counts: with one blank around THEN the missing separator's
      // nine characters are still cut from the front.
      {"IF (A.B = 1) THEN C.D := 2;", {false, "A", "B", "", "", "D", "2"}},
  };
  // SCOPED_TRACE adds the line to any failure, and comparing each field separately names the piece
  // that differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const TRule rule = ParseRule(c.line);
    EXPECT_EQ(rule.Negated, c.expected.Negated);
    EXPECT_EQ(rule.ConditionControl, c.expected.ConditionControl);
    EXPECT_EQ(rule.ConditionProperty, c.expected.ConditionProperty);
    EXPECT_EQ(rule.ConditionValue, c.expected.ConditionValue);
    EXPECT_EQ(rule.TargetControl, c.expected.TargetControl);
    EXPECT_EQ(rule.TargetProperty, c.expected.TargetProperty);
    EXPECT_EQ(rule.TargetValue, c.expected.TargetValue);
  }
}

// std::less<> allows lookups by string_view without building a std::string; Edit1's OnChange names
// the one handler listed here.
const std::set<std::string, std::less<>> kHandlers = {"Edit1Change"};

// Each call builds a fresh model: Button1 disabled, CheckBox1 unchecked, Edit1 "typed", Edit2
// empty and Label1 "old", so no case inherits another's changes.
std::unique_ptr<TFormModel> Dialog() {
  return TFormModel::Build(
      Obj("TPoolTemplate", "Page", {},
          {Obj("TRzCheckBox", "CheckBox1"), Obj("TButton", "Button1", {B("Enabled", false)}),
           Obj("TEdit", "Edit1", {P("Text", "typed"), I("OnChange", "Edit1Change")}),
           Obj("TEdit", "Edit2"), Obj("TLabel", "Label1", {P("Caption", "old")}),
           Obj("TMemo", "Memo1", {B("ReadOnly", true)})}),
      kHandlers);
}

TEST(ApplyRulesTest, Rules_ChangeTargetsWhenTheirConditionHolds) {
  const std::string enable = "IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;";
  const std::string disable = "IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False;";
  // Setup rules test Button1.Enabled = False, which holds on a fresh dialog, so they set up the
  // state before the rules under test run.
  const struct {
    const char* what;
    std::vector<std::string> setup;  // rules run first to set the scene
    std::vector<std::string> rules;
    const char* control;
    const char* property;
    std::string expected;
  } cases[] = {
      {"unchecked leaves the button", {}, {enable}, "Button1", "Enabled", "False"},
      {"checked enables it",
       {"IF (Button1.Enabled = False)  THEN  CheckBox1.Checked := True;"},
       {enable},
       "Button1",
       "Enabled",
       "True"},
      {"the pair disables it again",
       {"IF (Button1.Enabled = False)  THEN  Button1.Enabled := True;"},
       {enable, disable},
       "Button1",
       "Enabled",
       "False"},
      {"lower-case true never matches",
       {"IF (Button1.Enabled = False)  THEN  CheckBox1.Checked := True;"},
       {"IF (CheckBox1.Checked = true)  THEN  Button1.Enabled := True;"},
       "Button1",
       "Enabled",
       "False"},
      {"a memo read to its end",
       {"IF (Button1.Enabled = False)  THEN  Memo1.MaxLength := 2147483647;"},
       {"IF (Memo1.MaxLength = 2147483647)  THEN  Button1.Enabled := True;"},
       "Button1",
       "Enabled",
       "True"},
      {"a reference copies the text",
       {},
       {"IF (Button1.Enabled = False)  THEN  Label1.Caption := Edit1.Text;"},
       "Label1",
       "Caption",
       "typed"},
      {"a literal with a dot but no such control",
       {},
       {"IF (Button1.Enabled = False)  THEN  Label1.Caption := 1.5;"},
       "Label1",
       "Caption",
       "1.5"},
      {"a reference to an empty property writes empty",
       {},
       {"IF (Button1.Enabled = False)  THEN  Label1.Caption := Edit2.Text;"},
       "Label1",
       "Caption",
       ""},
      {"a reference in the condition",
       {"IF (Button1.Enabled = False)  THEN  Edit2.Text := typed;"},
       {"IF (Edit1.Text = Edit2.Text)  THEN  Button1.Enabled := True;"},
       "Button1",
       "Enabled",
       "True"},
      {"a dotted property names none",
       {},
       {"IF (Edit1.Font.Name = )  THEN  Label1.Caption := matched;"},
       "Label1",
       "Caption",
       "matched"},
      {"<> in the target value negates the rule",
       {},
       {"IF (Button1.Enabled = False)  THEN  Label1.Caption := a <> b;"},
       "Label1",
       "Caption",
       "old"},
      {"names ignore case, values do not",
       {},
       {"IF (button1.ENABLED = False)  THEN  label1.caption := Done;"},
       "Label1",
       "Caption",
       "Done"},
      {"a later rule sees an earlier one",
       {},
       {"IF (Button1.Enabled = False)  THEN  Label1.Caption := step1;",
        "IF (Label1.Caption = step1)  THEN  Label1.Caption := step2;"},
       "Label1",
       "Caption",
       "step2"},
      {"malformed lines change nothing",
       {},
       {"garbage", "IF (Nobody.Enabled = )  THEN  Nobody.Enabled := True;",
        "IF (Button1.Enabled = False)  THEN  Button1.NoSuch := True;"},
       "Button1",
       "Enabled",
       "False"},
  };
  // In "the pair disables it again", setup enables Button1; enable then does nothing because
  // CheckBox1 is unchecked, and disable's "<> True" holds, so the result is False.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dialog = Dialog();
    ApplyRules(*dialog, c.setup);
    ApplyRules(*dialog, c.rules);
    std::string value;
    // Values are read back as text, with booleans as "True" or "False", so the comparison to
    // expected is an exact, case-sensitive string match.
    GetControlProperty(*dialog, c.control, c.property, value);
    EXPECT_EQ(value, c.expected);
  }
}

// "perhaps" cannot become a boolean, so ApplyRules throws at the first rule, and the second rule
// never runs, leaving Label1's caption at "old".
TEST(ApplyRulesTest, AnInconvertibleTarget_LeavesWithThePropertyError) {
  const auto dialog = Dialog();
  const std::vector<std::string> rules = {
      "IF (Button1.Enabled = False)  THEN  Button1.Enabled := perhaps;",
      "IF (Button1.Enabled = False)  THEN  Label1.Caption := not reached;"};
  EXPECT_THROW(ApplyRules(*dialog, rules), EPropertyError);
  std::string caption;
  GetControlProperty(*dialog, "Label1", "Caption", caption);
  EXPECT_EQ(caption, "old");
}

TEST(ApplyRulesTest, WritingAnEditsText_RunsItsChangeHandler) {
  const auto dialog = Dialog();
  std::vector<std::string> handled;
  // The callback records component:handler for each event the model fires during the rules.
  dialog->EventFired = [&](TDialogComponent& c, std::string_view handler) {
    handled.push_back(c.Name() + ":" + std::string(handler));
  };
  ApplyRules(*dialog, {"IF (Button1.Enabled = False)  THEN  Edit1.Text := new;",
                       "IF (Button1.Enabled = False)  THEN  Edit1.Text := new;"});
  // The second write finds the same text and changes nothing.
  EXPECT_EQ(handled, (std::vector<std::string>{"Edit1:Edit1Change"}));
}

// CRLF, LF and CR each end a line; a trailing break adds no empty line, an inner blank line is
// kept, and empty input gives no lines. A lone high byte is converted to a two-byte UTF-8
// sequence, while a leading UTF-8 byte order mark is dropped and valid UTF-8 passes through
// unchanged.
TEST(SplitFileLinesTest, LineBreaksAndCodePage) {
  EXPECT_EQ(SplitFileLines("a\r\nb\nc\rd\r\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitFileLines("a\r\n\r\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(SplitFileLines("").empty());
  EXPECT_EQ(SplitFileLines("caf\xE9"), (std::vector<std::string>{"caf\xC3\xA9"}));
  EXPECT_EQ(SplitFileLines("\xEF\xBB\xBF"
                           "caf\xC3\xA9"),
            (std::vector<std::string>{"caf\xC3\xA9"}));
}

}  // namespace
}  // namespace qov::wizard
