#include "actions/launch/uRunApp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ReadFile;
using qov::testing::WriteFile;

// Programs live in a folder every account can read, so that a switched account can run them.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    char pattern[] = "/tmp/qov-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ::chmod(pattern, 0755);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Program(const std::string& name, const std::string& body) {
    const auto path = folder_ / name;
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  qov::testing::ScopedPrefix prefix_;
  std::filesystem::path folder_;
};

TEST_F(Launch, ShellExecuteAndWait_ExitCodesAndFailures) {
  const std::string seven = Program("seven.sh", "exit 7\n");
  const std::string sleeper = Program("sleeper.sh", "sleep 5\n");
  const std::string args = Program("args.sh", "[ \"$1\" = \"a b\" ] && [ \"$2\" = c ] && exit 3\n");
  const struct {
    std::string file, parameters;
    bool wait;
    std::int32_t expected;
  } cases[] = {
      {seven, "", true, 7},
      {args, "\"a b\" c", true, 3},        // parameters split as Windows splits them
      {sleeper, "", false, kStillActive},  // not waiting: the code while it still runs
      {(folder_ / "missing.exe").string(), "", true, kLaunchShellFailed},
      {"C:\\Windows\\NoSuchTool.exe", "", true, kLaunchShellFailed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShellExecuteAndWait(c.file, c.parameters, "", false, c.wait), c.expected) << c.file;
}

TEST_F(Launch, ShellExecuteAndWait_RunsInTheGivenFolder) {
  const std::string pwd =
      Program("pwd.sh", "[ \"$(pwd)\" = \"" + folder_.string() + "\" ] && exit 9\n");
  EXPECT_EQ(ShellExecuteAndWait(pwd, "", platform::ToWindowsPath(folder_), true, true), 9);
}

TEST_F(Launch, AbandonedWait_ReturnsWhileTheProgramRunsOn) {
  const std::string sleeper = Program("sleeper.sh", "sleep 3\n");
  int asked = 0;
  EXPECT_EQ(ShellExecuteAndWait(sleeper, "", "", false, true, [&] { return ++asked >= 1; }),
            kStillActive);
  EXPECT_EQ(asked, 1);
}

TEST_F(Launch, EnvironmentText_GivesExactlyThoseVariables) {
  const auto out = folder_ / "env.txt";
  // The shell adds PWD of its own and keeps no order; everything else comes from the launch.
  const std::string dump =
      Program("env.sh", "/usr/bin/env | grep -v '^PWD=' | sort > " + out.string() + "\n");
  ::setenv("QOV_LAUNCH_INHERITED", "yes", 1);
  EXPECT_EQ(RunProgram("", "", "", "\"" + dump + "\"", "ALPHA=1\r\nBETA=two words", true, 0), 0);
  EXPECT_EQ(ReadFile(out), "ALPHA=1\nBETA=two words\n");

  EXPECT_EQ(RunProgram("", "", "", "\"" + dump + "\"", "", true, 0), 0);
  EXPECT_NE(ReadFile(out).find("QOV_LAUNCH_INHERITED=yes"), std::string::npos);
  ::unsetenv("QOV_LAUNCH_INHERITED");
}

TEST(EnvironmentFromText, SplitsLinesAndDropsEmptyOnes) {
  EXPECT_FALSE(EnvironmentFromText("").has_value());
  EXPECT_EQ(*EnvironmentFromText("A=1\r\n\r\nB=2\nC="),
            (std::vector<std::string>{"A=1", "B=2", "C="}));
}

TEST_F(Launch, RunProgram_MissingProgramGivesCreateFailure) {
  EXPECT_EQ(RunProgram("", "", "", "\"" + (folder_ / "none").string() + "\"", "", true, 1),
            kLaunchCreateFailed);
}

// A host account every Debian system has, used as the emulated account's counterpart.
constexpr const char* kOtherUser = "nobody";

TEST_F(Launch, RunAsUser_ChecksThePasswordAndSwitchesAccount) {
  platform::NewUser user;
  user.name = kOtherUser;
  user.password = "S3cret!";
  ASSERT_EQ(platform::NetUserAdd("", user), platform::kErrorSuccess);
  const std::string who = Program("who.sh", "[ \"$(id -un)\" = nobody ] && exit 42; exit 1\n");
  const std::string line = "\"" + who + "\"";
  if (::geteuid() != 0) {
    // Without the right to switch accounts, the road of a missing logon function.
    EXPECT_EQ(RunProgram("", kOtherUser, "S3cret!", line, "", true, 0), kLaunchShellFailed);
    return;
  }
  EXPECT_EQ(RunProgram("", kOtherUser, "S3cret!", line, "", true, 0), 42);
  EXPECT_EQ(RunProgram("", kOtherUser, "wrong", line, "", true, 0), kLaunchCreateFailed);
  EXPECT_EQ(RunProgram("", "NoSuchAccount", "S3cret!", line, "", true, 0), kLaunchCreateFailed);
}

TEST_F(Launch, RunNonElevated_DropsToTheInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs an elevated (root) process";
  const std::string who = Program("who.sh", "[ \"$(id -u)\" = 0 ] && exit 10; exit 20\n");
  const std::string line = "\"" + who + "\"";
  ::unsetenv("PKEXEC_UID");
  ::unsetenv("SUDO_UID");
  EXPECT_EQ(RunNonElevated(line, "", true, 0), 10);  // nobody else started it: runs as it is
  ::setenv("SUDO_UID", "65534", 1);
  EXPECT_EQ(RunNonElevated(line, "", true, 0), 20);
  ::setenv("SUDO_UID", "4000000000", 1);  // an account the host no longer knows
  EXPECT_EQ(RunNonElevated(line, "", true, 0), kLaunchShellProcess);
  ::unsetenv("SUDO_UID");
}

}  // namespace
}  // namespace qov::actions
