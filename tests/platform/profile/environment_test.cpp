#include "platform/profile/environment.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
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

TEST(ProgramEnvironment, A32BitProgramOnly64BitWindowsSeesTheWow64View) {
  const struct {
    bool is64Bit, wow64Process;
    const char* programFiles;
    const char* architecture;
    const char* w6432;  // '' when not defined
  } cases[] = {
      {true, true, "C:\\Program Files (x86)", "x86", "AMD64"},
      {true, false, "C:\\Program Files", "AMD64", ""},
      {false, true, "C:\\Program Files", "x86", ""},  // nothing runs under WOW64 there
  };
  for (const auto& c : cases) {
    qov::testing::ScopedPrefix prefix;
    OsProfile profile = DefaultOsProfile("user");
    profile.is64Bit = c.is64Bit;
    SetOsProfile(MachineRegistry(), profile);
    Prefix::Current().EnsureLayout();
    const EnvironmentBlock block = ProgramEnvironment(MachineRegistry(), c.wow64Process);
    std::string value;
    ASSERT_TRUE(FindEnvironmentVariable(block, "ProgramFiles", value));
    EXPECT_EQ(value, c.programFiles);
    ASSERT_TRUE(FindEnvironmentVariable(block, "CommonProgramFiles", value));
    EXPECT_EQ(value, std::string(c.programFiles) + "\\Common Files");
    ASSERT_TRUE(FindEnvironmentVariable(block, "PROCESSOR_ARCHITECTURE", value));
    EXPECT_EQ(value, c.architecture);
    value.clear();
    FindEnvironmentVariable(block, "PROCESSOR_ARCHITEW6432", value);
    EXPECT_EQ(value, c.w6432);
  }
}

}  // namespace
}  // namespace qov::platform
