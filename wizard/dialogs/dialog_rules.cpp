#include "wizard/dialogs/dialog_rules.h"

#include <algorithm>

#include "platform/text/text.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/rule_syntax.h"

namespace qov::wizard {

namespace {

constexpr std::string_view kNotEqual = kRuleNotEqual;
constexpr std::string_view kEqual = kRuleEqual;
constexpr std::string_view kThen = kRuleThen;
constexpr std::string_view kAssign = kRuleAssign;
constexpr std::size_t kSkippedPrefix = kRuleStart.size();

// The text before the first separator; the text and the separator's length leave the front of
// rest (all of rest when the separator is missing, and then the piece is empty).
std::string CutBefore(std::string& rest, std::string_view separator) {
  const std::size_t at = rest.find(separator);
  if (at == std::string::npos) {
    rest.erase(0, std::min(rest.size(), separator.size()));
    return {};
  }
  std::string piece = rest.substr(0, at);
  rest.erase(0, at + separator.size());
  return piece;
}

}  // namespace

void ParseRule(std::string_view line, bool& negated, std::string& conditionControl,
               std::string& conditionProperty, std::string& conditionValue,
               std::string& targetControl, std::string& targetProperty, std::string& targetValue) {
  std::string rest(line.substr(std::min(line.size(), kSkippedPrefix)));
  negated = rest.find(kNotEqual) != std::string::npos;
  const std::string_view op = negated ? kNotEqual : kEqual;
  conditionControl = CutBefore(rest, ".");
  conditionProperty = CutBefore(rest, op);
  conditionValue = CutBefore(rest, kThen);
  targetControl = CutBefore(rest, ".");
  targetProperty = CutBefore(rest, kAssign);
  const std::size_t end = rest.find(kRuleEnd);
  targetValue = end == std::string::npos ? std::string() : rest.substr(0, end);
}

TRule ParseRule(std::string_view line) {
  TRule rule;
  ParseRule(line, rule.Negated, rule.ConditionControl, rule.ConditionProperty, rule.ConditionValue,
            rule.TargetControl, rule.TargetProperty, rule.TargetValue);
  return rule;
}

void ResolveRuleValue(const TFormModel& dialog, std::string& value) {
  const std::size_t dot = value.find('.');
  if (dot == std::string::npos) return;
  const TDialogComponent* component = dialog.FindComponent(value.substr(0, dot));
  if (component == nullptr) return;
  const std::string propertyName = value.substr(dot + 1);
  const TPropertyInfo* info = component->Class().FindProperty(propertyName);
  if (info == nullptr) return;
  value = component->TextValue(info->Name);
}

void GetControlProperty(const TFormModel& dialog, std::string_view controlName,
                        std::string_view propertyName, std::string& value) {
  value.clear();
  const TDialogComponent* component = dialog.FindComponent(controlName);
  if (component == nullptr) return;
  // Only published properties count; a dotted path (Font.Name) names none.
  if (const TPropertyInfo* info = component->Class().FindProperty(propertyName)) {
    value = component->TextValue(info->Name);
  }
}

void SetControlProperty(TFormModel& dialog, std::string_view controlName,
                        std::string_view propertyName, std::string_view value) {
  TDialogComponent* component = dialog.FindComponent(controlName);
  if (component == nullptr) return;
  dialog.SetPropertyText(*component, propertyName, value);
}

std::vector<std::string> MissingRuleControls(const TFormModel& dialog,
                                             const std::vector<std::string>& rules) {
  std::vector<std::string> missing;
  for (const std::string& line : rules) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const TRule rule = ParseRule(line);
    for (const std::string* name : {&rule.ConditionControl, &rule.TargetControl}) {
      if (dialog.FindComponent(*name) != nullptr ||
          platform::AsciiEqualsIgnoringCase(*name, dialog.Form().Name())) {
        continue;
      }
      if (std::find(missing.begin(), missing.end(), *name) == missing.end()) {
        missing.push_back(*name);
      }
    }
  }
  return missing;
}

void ApplyRules(TFormModel& dialog, const std::vector<std::string>& rules) {
  for (const std::string& line : rules) {
    TRule rule = ParseRule(line);
    ResolveRuleValue(dialog, rule.ConditionValue);
    std::string current;
    GetControlProperty(dialog, rule.ConditionControl, rule.ConditionProperty, current);
    const bool matched = current == rule.ConditionValue;
    if (matched != rule.Negated) {
      ResolveRuleValue(dialog, rule.TargetValue);
      SetControlProperty(dialog, rule.TargetControl, rule.TargetProperty, rule.TargetValue);
    }
  }
}

std::vector<std::string> SplitFileLines(std::string_view bytes) {
  bool utf8 = false;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
    utf8 = true;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  if (!utf8) {
    for (std::string& line : lines) line = platform::AnsiToUtf8(line);
  }
  return lines;
}

}  // namespace qov::wizard
