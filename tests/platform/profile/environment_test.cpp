#include "platform/profile/environment.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

TEST(ExpandEnvironmentStrings, ReplacesOnlyDefinedVariables) {
  const EnvironmentBlock block = {{"WinDir", "C:\\Windows"}, {"EMPTY", ""}};
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%windir%\\x", "C:\\Windows\\x"},
      {"%UNDEFINED%", "%UNDEFINED%"},
      {"50% of %WINDIR%", "50% of C:\\Windows"},  // a lone "%" before a variable stays
      {"%%windir%", "%C:\\Windows"},
      {"a%EMPTY%b", "ab"},
      {"%", "%"},
      {"no marks", "no marks"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentStrings(block, c.text), c.expected);
}

TEST(MachineEnvironment, BuildsTheLogonEnvironmentFromTheRegistry) {
  qov::testing::ScopedPrefix prefix;
  Prefix::Current().EnsureLayout();
  Registry& registry = MachineRegistry();
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Environment", "Path",
                                          RegValue::String("%USERPROFILE%\\bin", kRegExpandSz)),
            kErrorSuccess);
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Environment", "OS",
                                          RegValue::String("mine")),
            kErrorSuccess);
  const EnvironmentBlock block = MachineEnvironment(registry);
  std::string value, profile;
  ASSERT_TRUE(FindEnvironmentVariable(block, "userprofile", profile));
  ASSERT_TRUE(FindEnvironmentVariable(block, "PATH", value));
  EXPECT_TRUE(value.ends_with(";" + profile + "\\bin")) << value;  // the user's Path is appended
  EXPECT_NE(value.find("C:\\Windows"), std::string::npos) << value;
  ASSERT_TRUE(FindEnvironmentVariable(block, "OS", value));
  EXPECT_EQ(value, "mine");  // the user's variable replaces the machine's
  EXPECT_FALSE(FindEnvironmentVariable(block, "QOV_PREFIX", value));  // no host variable
}

}  // namespace
}  // namespace qov::platform
