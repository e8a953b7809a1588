#include "actions/launch/uRunApp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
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


// File types as "Create File Type" writes them under HKEY_CLASSES_ROOT.
void WriteClass(const std::string& key, const std::string& value) {
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                platform::RegRoot::ClassesRoot, key, "", platform::RegValue::String(value)),
            platform::kErrorSuccess)
      << key;
}

TEST_F(Launch, DocumentCommandLine_TheTypesOpenVerbElseItsDefaultVerb) {
  WriteClass(".txt", "Demo.Text");
  WriteClass("Demo.Text\\Shell\\print\\Command", "\"C:\\Tools\\print.exe\" /p \"%1\"");
  WriteClass("Demo.Text\\Shell\\open\\Command", "\"C:\\Tools\\viewer.exe\" \"%1\"");
  WriteClass(".log", "Demo.Log");
  WriteClass("Demo.Log\\Shell", "view");
  WriteClass("Demo.Log\\Shell\\edit\\Command", "C:\\Tools\\edit.exe %1");
  WriteClass("Demo.Log\\Shell\\view\\Command", "C:\\Tools\\viewer.exe");
  WriteClass(".dat", "Demo.Data");
  WriteClass("Demo.Data\\Shell\\print\\Command", "C:\\Tools\\print.exe %L %*");
  WriteClass(".bad", "Demo.Bad");
  WriteClass("Demo.Bad\\Shell\\open", "");  // a verb without a command
  const struct {
    const char* document;
    std::optional<std::string> line;
  } cases[] = {
      // "open" wins over another verb; the command's own quotes hold the bare path.
      {"C:\\Docs\\My Notes.txt", "\"C:\\Tools\\viewer.exe\" \"C:\\Docs\\My Notes.txt\""},
      // No "open": the verb the Shell key names; a command without "%1" gets the document.
      {"C:\\Docs\\my run.LOG", "C:\\Tools\\viewer.exe \"C:\\Docs\\my run.LOG\""},
      // Neither: the first verb with a command; "%L" is the document, "%*" nothing.
      {"C:\\Docs\\a.dat", "C:\\Tools\\print.exe C:\\Docs\\a.dat "},
      {"C:\\Docs\\a.bad", std::nullopt},
      {"C:\\Docs\\a.unknown", std::nullopt},
      {"C:\\Docs\\noextension", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentCommandLine(c.document), c.line) << c.document;
}

TEST_F(Launch, ShellExecuteAndWait_OpensADocumentWithTheProgramOfItsType) {
  const auto document = folder_ / "read me.txt";
  const std::string viewer = Program(
      "viewer.sh", "[ \"$1\" = '" + platform::ToWindowsPath(document) + "' ] && exit 12; exit 1\n");
  ASSERT_EQ(platform::MapProgram("C:\\Tools\\viewer.exe", viewer), platform::kErrorSuccess);
  WriteClass(".txt", "Demo.Text");
  WriteClass("Demo.Text\\Shell\\open\\Command", "\"C:\\Tools\\viewer.exe\" \"%1\"");
  WriteFile(document, "words");
  EXPECT_EQ(ShellExecuteAndWait(platform::ToWindowsPath(document), "", "", true, true), 12);
}

// A document of a type no program of the machine opens goes to the host's opener (xdg-open on
// PATH) with its host path; without an opener it cannot start.
TEST_F(Launch, ShellExecuteAndWait_HandsAnUnknownDocumentToTheHostsOpener) {
  const auto orphan = folder_ / "orphan file.xyz";  // a type nobody registered
  WriteFile(orphan, "bytes");
  const auto asked = folder_ / "asked";
  Program("xdg-open", "printf '%s' \"$1\" >'" + asked.string() + "'; exit 0\n");
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (folder_.string() + ":" + savedPath).c_str(), 1);
  EXPECT_EQ(ShellExecuteAndWait(platform::ToWindowsPath(orphan), "", "", true, true), 0);
  EXPECT_EQ(ReadFile(asked), orphan.string());
  setenv("PATH", (folder_ / "nothing").c_str(), 1);
  EXPECT_EQ(ShellExecuteAndWait(platform::ToWindowsPath(orphan), "", "", true, true),
            kLaunchShellFailed);
  setenv("PATH", savedPath.c_str(), 1);
}

// A mapped program needs no folder of its own in the prefix: it runs in the current folder.
TEST_F(Launch, ShellExecuteAndWait_AMappedProgramStartsWithoutItsWindowsFolder) {
  const std::string tool = Program("tool.sh", "exit 5\n");
  ASSERT_EQ(platform::MapProgram("C:\\Tools\\Missing\\tool.exe", tool), platform::kErrorSuccess);
  EXPECT_EQ(ShellExecuteAndWait("C:\\Tools\\Missing\\tool.exe", "", "C:\\Tools\\Missing\\",
                                false, true),
            5);
}

// The steps after the program's end wait for it, also when the launch itself did not.
TEST_F(Launch, AfterEnd_IsTakenOnceTheProgramHasEnded) {
  for (const bool wait : {true, false}) {
    SCOPED_TRACE(wait ? "waited for" : "not waited for");
    const auto go = folder_ / "go";
    const auto used = folder_ / "used.bin";
    const auto aside = folder_ / "aside.bin";
    const auto back = folder_ / "back.bin";
    WriteFile(used, "program");
    WriteFile(aside, "data");
    std::filesystem::remove(go);
    const std::string waiter =
        Program("waiter.sh", "while [ ! -f '" + go.string() + "' ]; do sleep 0.05; done\n");
    const platform::FileStep steps[] = {
        {platform::FileStep::Kind::Delete, used, {}},
        {platform::FileStep::Kind::RenameNoReplace, aside, back},
    };
    if (wait) WriteFile(go, "");
    const std::int32_t code = ShellExecuteAndWait(waiter, "", "", false, wait, {}, steps);
    if (!wait) {
      EXPECT_EQ(code, kStillActive);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(std::filesystem::exists(used)) << "still running: its files stay";
      EXPECT_TRUE(std::filesystem::exists(aside));
      WriteFile(go, "");
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::filesystem::exists(used) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } else {
      EXPECT_EQ(code, 0);
    }
    EXPECT_FALSE(std::filesystem::exists(used));
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(ReadFile(back), "data");
    std::filesystem::remove(back);
  }
}

}  // namespace
}  // namespace qov::actions
