#include "platform/msi/msi_format.h"

#include <gtest/gtest.h>

#include <map>

namespace qov::platform::msi {
namespace {

MsiLookup TestLookup() {
  static const std::map<std::string, std::string, std::less<>> kProperties = {
      {"TARGETDIR", "C:\\App\\"}, {"NAME", "Acme"},       {"EMPTY", ""},    {"Version", "5"},
      {"A00000001", "TRUE"},      {"A00000002", "FALSE"}, {"INNER", "NAME"}};
  MsiLookup lookup;
  lookup.property = [](std::string_view name) {
    const auto it = kProperties.find(name);
    return it == kProperties.end() ? std::string() : it->second;
  };
  lookup.environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "PATH") return "C:\\Windows";
    return std::nullopt;
  };
  lookup.filePath = [](std::string_view key) {
    return key == "app.exe" ? std::string("C:\\App\\app.exe") : std::string();
  };
  lookup.componentPath = [](std::string_view key) {
    return key == "Main" ? std::string("C:\\App\\") : std::string();
  };
  lookup.componentAction = [](std::string_view key) { return key == "Main" ? 3 : -1; };
  return lookup;
}

TEST(FormatRecordText, ReplacesEachKindOfReference) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"[TARGETDIR]bin", "C:\\App\\bin"},
      {"[MISSING]x", "x"},                  // an unset property is empty
      {"[%PATH];[%NOPE]", "C:\\Windows;"},  // environment
      {"\"[#app.exe]\" /s", "\"C:\\App\\app.exe\" /s"},
      {"[!app.exe]", "C:\\App\\app.exe"},
      {"[$Main]data", "C:\\App\\data"},
      {"[\\[]NAME[\\]]", "[NAME]"},      // escaped brackets stay literal
      {"[[INNER]]", "Acme"},             // the inside is formatted first
      {"[NAME", "[NAME"},                // an unclosed bracket stays
      {"[not a name]", "[not a name]"},  // nor is a bracket without a name
      {"no brackets", "no brackets"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FormatRecordText(c.text, TestLookup()), c.expected) << c.text;
  }
  EXPECT_EQ(FormatRecordText("a[~]b", TestLookup()), std::string("a\0b", 3));
}

TEST(EvaluateCondition, FollowsTheInstallersOperators) {
  const struct {
    const char* condition;
    MsiCondition expected;
  } kCases[] = {
      {"", MsiCondition::None},
      {"NAME", MsiCondition::True},
      {"EMPTY", MsiCondition::False},
      {"NOT EMPTY", MsiCondition::True},
      {"A00000001=\"TRUE\"", MsiCondition::True},
      {"A00000002=\"TRUE\"", MsiCondition::False},  // "FALSE" is set, but not "TRUE"
      {"NAME ~= \"ACME\"", MsiCondition::True},     // ~ ignores case
      {"NAME = \"ACME\"", MsiCondition::False},
      {"Version >= 5 AND Version < 10", MsiCondition::True},
      {"Version > 40", MsiCondition::False},  // numbers compare as numbers, not texts
      {"NAME >< \"cm\"", MsiCondition::True},
      {"NAME << \"Ac\" and NAME >> \"me\"", MsiCondition::True},
      {"EMPTY OR (NAME AND NOT EMPTY)", MsiCondition::True},
      {"NAME XOR Version", MsiCondition::False},
      {"EMPTY IMP NAME", MsiCondition::True},
      {"$Main=3", MsiCondition::True},
      {"%PATH", MsiCondition::True},
      {"NAME = ", MsiCondition::Error},
      {"(NAME", MsiCondition::Error},
      {"NAME \"x\"", MsiCondition::Error},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EvaluateCondition(c.condition, TestLookup()), c.expected) << c.condition;
  }
}

}  // namespace
}  // namespace qov::platform::msi
