#pragma once
// The installer's formatted text and conditions, evaluated against one session's state.
//
// Formatted text: "[NAME]" is the property's value ("" when unset), "[%NAME]" an environment
// variable, "[#key]" / "[!key]" the installed path of a file, "[$key]" the folder of a component,
// "[\x]" the character x, "[~]" a NUL. Brackets nest: the inside is formatted first. A bracket
// that is not closed, or whose inside is no name, is kept as written.
//
// Conditions: terms are property names, "%NAME" environment variables, "$component" /
// "?component" (the component's action / installed state), "&feature" / "!feature", integers and
// "quoted texts"; comparisons = <> > < >= <= and the substring operators >< << >>, each with a
// leading "~" to ignore case; NOT, AND, OR, XOR, EQV, IMP (any case) and parentheses. A term alone
// is true when its value is not empty (an integer: not 0). Two integer operands compare as numbers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qov::platform::msi {

// What a formatted text or condition may ask of the session.
struct MsiLookup {
  std::function<std::string(std::string_view)> property;
  std::function<std::optional<std::string>(std::string_view)> environment;
  std::function<std::string(std::string_view)> filePath;       // "" when unknown
  std::function<std::string(std::string_view)> componentPath;  // "" when unknown
  std::function<int(std::string_view)> componentAction;        // INSTALLSTATE_*, -1 unknown
  std::function<int(std::string_view)> componentInstalled;
  std::function<int(std::string_view)> featureAction;
  std::function<int(std::string_view)> featureInstalled;
};

std::string FormatRecordText(std::string_view text, const MsiLookup& lookup);

enum class MsiCondition { False = 0, True = 1, None = 2, Error = 3 };  // MSICONDITION_*

MsiCondition EvaluateCondition(std::string_view condition, const MsiLookup& lookup);

}  // namespace qov::platform::msi
