#pragma once
// A dialog's rules: one line each, "IF (Control.Property = Value)  THEN  Control.Property :=
// Value;", run in file order after every handled event. The decisions are plain functions.

#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

class TFormModel;
class TPoolTemplate;

struct TRule {
  bool Negated = false;
  std::string ConditionControl, ConditionProperty, ConditionValue;
  std::string TargetControl, TargetProperty, TargetValue;
};

// Splits a line by its fixed pieces; a piece whose separator is missing comes out empty.
void ParseRule(std::string_view line, bool& negated, std::string& conditionControl,
               std::string& conditionProperty, std::string& conditionValue,
               std::string& targetControl, std::string& targetProperty, std::string& targetValue);
TRule ParseRule(std::string_view line);

// A value holding "." names another property (Control.Property): it is replaced by that
// property's text when the dialog has it; otherwise it stays as it is.
void ResolveRuleValue(const TFormModel& dialog, std::string& value);
// The property's text; empty when there is no such component or property.
void GetControlProperty(const TFormModel& dialog, std::string_view controlName,
                        std::string_view propertyName, std::string& value);
// Writes the property from text (changed only when its text differs); nothing when there is no
// such component or property. A text that does not convert throws EPropertyError.
void SetControlProperty(TFormModel& dialog, std::string_view controlName,
                        std::string_view propertyName, std::string_view value);
// The controls the rules name that the dialog does not have (each once, in rule order); such a
// rule does nothing.
std::vector<std::string> MissingRuleControls(const TFormModel& dialog,
                                             const std::vector<std::string>& rules);
// One pass over the rules, in order; a later rule sees what earlier ones wrote.
void ApplyRules(TFormModel& dialog, const std::vector<std::string>& rules);
// The page's own rules (uPool.cpp: it needs the Qt side).
void ApplyRules(TPoolTemplate& dialog);

// The lines of a text file as the string list reads them: CR LF, LF or CR end a line; a final
// line break adds no empty line; ANSI text becomes UTF-8 (a UTF-8 byte-order mark is honoured).
std::vector<std::string> SplitFileLines(std::string_view bytes);

}  // namespace qov::wizard
