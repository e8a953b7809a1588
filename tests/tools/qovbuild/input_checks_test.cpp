#include "tools/qovbuild/input_checks.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::tools {
namespace {

// Which rules-file lines the wizard would apply as written, and what is said of the others.
TEST(RuleLineFault, SoundRulesPassAndEveryOtherLineIsNamed) {
  const struct {
    const char* line;
    const char* fault;  // the start of the reason; empty: a sound line
  } cases[] = {
      {"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;", ""},
      {"IF (chkAccept.Checked <> True)  THEN  btnNext.Enabled := False;", ""},
      // An empty value is what a required field's rule compares with.
      {"IF (edtName.Text = )  THEN  btnNext.Enabled := False;", ""},
      // A value naming another control's property.
      {"IF (edtA.Text = edtB.Text)  THEN  btnNext.Enabled := True;", ""},
      {"if (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;  ", ""},
      {"", ""},
      {"   ", ""},
      {"IF (chkAccept.Checked = True) THEN btnNext.Enabled := True;",
       "no \")  THEN  \" (two blanks either side of THEN)"},
      {"IF (chkAccept.Checked = True)  then  btnNext.Enabled := True;", "no \")  THEN  \""},
      {"Next waits for the box", "a rule starts with \"IF (\""},
      // Leading blanks shift the fixed pieces: the wizard would read no control.
      {"  IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True;",
       "a rule starts with \"IF (\""},
      {"IF (chkAccept.Checked=True)  THEN  btnNext.Enabled := True;",
       "the condition needs \" = \" or \" <> \""},
      {"IF (Checked = True)  THEN  btnNext.Enabled := True;",
       "the condition needs Control.Property"},
      {"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled = True;", "the action needs \" := \""},
      {"IF (chkAccept.Checked = True)  THEN  Enabled := True;",
       "the action needs Control.Property"},
      {"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True", "a rule ends with \";\""},
      {"IF (chkAccept.Checked = True)  THEN  btnNext.Enabled := True; x", "text after the rule's"},
      // The wizard reads any " <> " in the line as the condition's operator.
      {"IF (chkAccept.Checked = True)  THEN  lblNote.Caption := a <> b;",
       "\" <> \" after THEN makes the condition read as \"<>\""},
      {"IF (chk Accept.Checked = True)  THEN  btnNext.Enabled := True;", "a blank inside"},
  };
  for (const auto& c : cases) {
    const std::string fault = RuleLineFault(c.line);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << c.line;
    } else {
      EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << c.line << "\n" << fault;
    }
  }
}

}  // namespace
}  // namespace qov::tools
