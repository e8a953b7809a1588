#pragma once
// The fixed pieces of a dialog rule, "IF (Control.Property = Value)  THEN  Control.Property :=
// Value;": shared by the wizard, which applies rules, and the setup builder, which checks them.

#include <cstddef>
#include <string_view>

namespace qov::wizard {

inline constexpr std::string_view kRuleStart = "IF (";
inline constexpr std::string_view kRuleNotEqual = " <> ";
inline constexpr std::string_view kRuleEqual = " = ";
inline constexpr std::string_view kRuleThen = ")  THEN  ";
inline constexpr std::string_view kRuleAssign = " := ";
inline constexpr char kRuleEnd = ';';

}  // namespace qov::wizard
