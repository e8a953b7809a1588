#include "platform/process/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/process_table.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::WriteFile;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    Prefix::Current().EnsureLayout();
    ASSERT_EQ(ToHostPath("C:\\", driveC_), kErrorSuccess);
    // A stand-in program: writes its arguments, one a line, and its folder to out.txt.
    script_ = dir_.Path() / "echo-args.sh";
    WriteFile(script_,
              "#!/bin/sh\npwd > \"$OUT\"\nfor a in \"$@\"; do echo \"$a\" >> \"$OUT\"; done\n"
              "exit 7\n");
    ::chmod(script_.c_str(), 0755);
    out_ = dir_.Path() / "out.txt";
    ::setenv("OUT", out_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("OUT"); }

  int Run(const std::string& commandLine, const std::string& folder = "") {
    ChildProcess child;
    const WinError e = StartProcess(commandLine, folder, child);
    if (e != kErrorSuccess) return -1000 - e;
    int code = -1;
    EXPECT_TRUE(child.Wait(std::nullopt, code));
    return code;
  }

  qov::testing::ScopedPrefix prefix_;
  qov::testing::TempDir dir_;
  std::filesystem::path driveC_, script_, out_;
};

TEST_F(Launcher, HostProgramGetsTheSplitArgumentsAndItsExitCode) {
  EXPECT_EQ(Run(ToWindowsPath(script_) + " \"a b\" c\\\"d", "C:\\Windows"), 7);
  EXPECT_EQ(ReadFile(out_), (driveC_ / "Windows").string() + "\na b\nc\"d\n");
}

TEST_F(Launcher, WindowsProgramRunsItsMappedStandIn) {
  ASSERT_EQ(MapProgram("regsvr32.exe", script_), kErrorSuccess);
  ASSERT_EQ(MapProgram("C:\\Tools\\Special.EXE", script_), kErrorSuccess);
  EXPECT_EQ(Run("C:\\Windows\\System32\\REGSVR32.exe /s x.dll"), 7);  // by its file name
  EXPECT_EQ(ReadFile(out_).substr(ReadFile(out_).find('\n') + 1), "/s\nx.dll\n");
  EXPECT_EQ(Run("regsvr32 /u"), 7);                 // a bare name finds the .exe mapping
  EXPECT_EQ(Run("\"c:\\tools\\special.exe\""), 7);  // by its full path, case ignored
  ASSERT_EQ(UnmapProgram("regsvr32.exe"), kErrorSuccess);
  EXPECT_EQ(Run("C:\\Windows\\System32\\regsvr32.exe"), -1000 - kErrorFileNotFound);
}

TEST_F(Launcher, WhatCannotRunFailsAsWindowsReportsIt) {
  WriteFile(driveC_ / "App" / "app.exe", "MZ not a host program");
  struct Case {
    const char* commandLine;
    const char* folder;
    WinError error;
  } cases[] = {
      {"C:\\App\\missing.exe", "", kErrorFileNotFound},
      {"C:\\App\\app.exe", "", kErrorBadExeFormat},  // exists, no stand-in
      {"no-such-program-anywhere", "", kErrorFileNotFound},
      {"", "", kErrorFileNotFound},
      {"sh -c true", "C:\\No\\Such\\Folder", kErrorDirectory},
  };
  for (const auto& c : cases) {
    ChildProcess child;
    EXPECT_EQ(StartProcess(c.commandLine, c.folder, child), c.error) << c.commandLine;
    EXPECT_FALSE(child.Started());
  }
  EXPECT_EQ(Run("sh -c \"exit 3\""), 3);  // a bare host name is found on PATH
}

TEST_F(Launcher, ProcessTableFindsAndEndsTheStartedProgram) {
  // The process table is the host's: a name of this process's own keeps parallel tests apart.
  const std::string pid = std::to_string(::getpid());
  const std::string name = "Worker" + pid + ".exe";
  const auto worker = driveC_ / "App" / name;
  std::filesystem::create_directories(worker.parent_path());
  std::filesystem::copy_file("/bin/sleep", worker);
  ChildProcess child;
  ASSERT_EQ(StartProcess("C:\\App\\" + name + " 30", "", child), kErrorSuccess);
  EXPECT_EQ(FindProcessId("WORKER" + pid + ".EXE"), child.Pid());
  EXPECT_FALSE(IsProcessRunning("C:\\App\\" + name));  // a full path never matches
  EXPECT_FALSE(TerminateProcessById(::getpid()));      // never this process
  EXPECT_TRUE(TerminateProcessById(child.Pid()));
  EXPECT_FALSE(IsProcessRunning(name));
}

TEST_F(Launcher, StandInAnswersToTheWindowsNameItWasStartedAs) {
  ASSERT_EQ(MapProgram("excel.exe", "/bin/sleep"), kErrorSuccess);
  ChildProcess child;
  ASSERT_EQ(StartProcess("excel.exe 30", "", child), kErrorSuccess);
  EXPECT_EQ(FindProcessId("EXCEL.EXE"), child.Pid());
  child.Terminate();
  EXPECT_FALSE(IsProcessRunning("excel.exe"));
}

}  // namespace
}  // namespace qov::platform
