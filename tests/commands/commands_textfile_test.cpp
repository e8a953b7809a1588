// File query and text-file statements, run by the interpreter in a fresh prefix.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/script/file_version.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/wow64_views.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

using testing::InterpreterTest;

class TextFileCommands : public InterpreterTest {
 protected:
  static std::string ReadBack(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
};

TEST_F(TextFileCommands, ForA64BitTargetTheSystemFolderIsThe64BitOne) {
  // The 32-bit program sees C:\Windows\System32 as SysWOW64 unless a statement switches the
  // redirection off, as every one of these does for a 64-bit target.
  platform::SetFsRedirectionWindowsFolder("C:\\Windows");
  ResetFsRedirectionState();
  platform::WriteWholeFile("C:\\Windows\\SysWOW64\\probe.txt", "32\r\n");
  hook_ = [](int) {
    TargetPlatform = "x64";
    return true;
  };
  Add("Write to Text File", {"C:\\Windows\\System32\\written.txt", "64", "FALSE"});
  Add("Does File/Folder Exist", {"SEEN", "C:\\Windows\\System32\\probe.txt", "TRUE"});
  Add("Read from Text File", {"C:\\Windows\\System32\\written.txt", "LINE", ""});
  Run();
  TargetPlatform = "Win32";
  EXPECT_EQ(Var("SEEN"), "FALSE");
  EXPECT_EQ(Var("LINE"), "64");
  const std::filesystem::path windows = prefix_.Root() / "drive_c" / "Windows";
  EXPECT_TRUE(std::filesystem::exists(windows / "System32" / "written.txt"));
  EXPECT_FALSE(std::filesystem::exists(windows / "SysWOW64" / "written.txt"));
  // Between statements the program is back to its own view.
  std::string bytes;
  EXPECT_EQ(platform::ReadWholeFile("C:\\Windows\\System32\\probe.txt", bytes),
            platform::kErrorSuccess);
  ResetFsRedirectionState();
  platform::SetFsRedirectionWindowsFolder("");
}

TEST_F(TextFileCommands, ReadGivesLinesInTurnThenStartsAgain) {
  platform::WriteWholeFile("C:\\three.txt", "one\r\ntwo\nthree\r\n");
  Add("Set Variable", {"R", ""});
  for (int i = 1; i <= 4; ++i) {
    Add("Read from Text File", {"C:\\three.txt", "LINE", "EOF"});
    Add("Set Variable", {"R", "$R$[$LINE$:$EOF$]"});
  }
  Run();
  EXPECT_EQ(Var("R"), "[one:FALSE][two:FALSE][three:TRUE][one:FALSE]");
}

TEST_F(TextFileCommands, ReadAllJoinsTheRestWithNewLineTokens) {
  platform::WriteWholeFile("C:\\abc.txt", "a\r\nb\r\nc\r\n");
  Add("Read from Text File", {"C:\\abc.txt", "FIRST", ""});
  Add("Read from Text File", {"#READALL\\C:\\abc.txt", "REST", "EOF"});
  Add("Read from Text File", {"#READALL\\C:\\abc.txt", "ALL", "EOF2"});
  Run();
  EXPECT_EQ(Var("FIRST"), "a");
  EXPECT_EQ(Var("REST"), "b$NEWLINE$c");
  EXPECT_EQ(Var("EOF"), "TRUE");
  EXPECT_EQ(Var("ALL"), "a$NEWLINE$b$NEWLINE$c");
}

TEST_F(TextFileCommands, MissingOrEmptyFileSetsEndAndLeavesTheLine) {
  platform::WriteWholeFile("C:\\empty.txt", "");
  Add("Set Variable", {"LINE", "kept"});
  Add("Read from Text File", {"C:\\missing.txt", "LINE", "EOF1"});
  Add("Read from Text File", {"C:\\empty.txt", "LINE", "EOF2"});
  Run();
  EXPECT_EQ(Var("LINE"), "kept");
  EXPECT_EQ(Var("EOF1"), "TRUE");
  EXPECT_EQ(Var("EOF2"), "TRUE");
}

TEST_F(TextFileCommands, AlternatingFilesRestartEachAtItsFirstLine) {
  platform::WriteWholeFile("C:\\a.txt", "a1\r\na2\r\n");
  platform::WriteWholeFile("C:\\b.txt", "b1\r\nb2\r\n");
  Add("Read from Text File", {"C:\\a.txt", "L1", ""});
  Add("Read from Text File", {"C:\\b.txt", "L2", ""});
  Add("Read from Text File", {"C:\\A.TXT", "L3", ""});
  Run();
  EXPECT_EQ(Var("L1"), "a1");
  EXPECT_EQ(Var("L2"), "b1");
  EXPECT_EQ(Var("L3"), "a1");
}

TEST_F(TextFileCommands, WriteAppendsOrInsertsAndRestartsTheReader) {
  platform::WriteWholeFile("C:\\w.txt", "first\nsecond");
  Add("Read from Text File", {"C:\\w.txt", "L1", ""});
  Add("Write to Text File", {"C:\\w.txt", "last $V$", "FALSE"});
  Add("Write to Text File", {"C:\\w.txt", "top", "TRUE"});
  Add("Read from Text File", {"C:\\w.txt", "L2", ""});
  Add("Write to Text File", {"C:\\new.txt", "only", "FALSE"});
  Add("Write to Text File", {"C:\\no such folder\\x.txt", "lost", "FALSE"});
  Add("Set Variable", {"DONE", "yes"});
  Run();
  EXPECT_EQ(ReadBack("C:\\w.txt"), "top\r\nfirst\r\nsecond\r\nlast $V$\r\n");
  EXPECT_EQ(Var("L1"), "first");
  EXPECT_EQ(Var("L2"), "top");
  EXPECT_EQ(ReadBack("C:\\new.txt"), "only\r\n");
  EXPECT_EQ(Var("DONE"), "yes");
}

TEST_F(TextFileCommands, ExistenceTellsFilesFromFolders) {
  platform::WriteWholeFile("C:\\file.txt", "x");
  platform::CreateDirectories("C:\\folder");
  Add("Does File/Folder Exist", {"F1", "C:\\file.txt", "TRUE"});
  Add("Does File/Folder Exist", {"F2", "C:\\file.txt", "FALSE"});
  Add("Does File/Folder Exist", {"F3", "C:\\folder", "TRUE"});
  Add("Does File/Folder Exist", {"F4", "C:\\folder", "FALSE"});
  Add("Does File/Folder Exist", {"F5", "C:\\missing", "FALSE"});
  Run();
  EXPECT_EQ(Var("F1") + Var("F2") + Var("F3") + Var("F4") + Var("F5"), "TRUEFALSEFALSETRUEFALSE");
}

TEST_F(TextFileCommands, FileVersionsComeFromTheVersionBlock) {
  platform::WriteWholeFile("C:\\v1001.dll",
                           std::string(12, '\0') + MakeFixedFileInfo({1, 0, 0, 1}) + "tail");
  platform::WriteWholeFile("C:\\plain.txt", "no version");
  Add("Get File Version", {"C:\\v1001.dll", "$VER$"});
  Add("Get File Version", {"C:\\plain.txt", "PLAIN"});
  Add("Check File Version", {"SELF", "C:\\v1001.dll", "TRUE", "C:\\v1001.dll", ""});
  Add("Check File Version", {"NEWER", "C:\\v1001.dll", "FALSE", "", "1"});
  Add("Check File Version", {"OLDER", "C:\\plain.txt", "FALSE", "", "0.0.0.1"});
  Add("Check File Version", {"BAD", "C:\\v1001.dll", "FALSE", "", "1.x.0"});
  Run();
  EXPECT_EQ(Var("VER"), "1.0.0.1");
  EXPECT_EQ(Var("PLAIN"), "0.0.0.0");
  EXPECT_EQ(Var("SELF"), "FALSE");
  EXPECT_EQ(Var("NEWER"), "TRUE");
  EXPECT_EQ(Var("OLDER"), "FALSE");
  // A version part before a "." that is no number ends the run through the catch-all.
  EXPECT_EQ(Var("BAD"), "");
  EXPECT_EQ(ProcessExitCode, kExitScriptRuntimeError);
}

TEST_F(TextFileCommands, DiskSpaceAndIniSettings) {
  platform::WriteWholeFile("C:\\app.ini", "[Main]\r\nKey = \"value\"\r\n");
  Add("Check Disk Space", {"$FREE$", "C:\\", "TRUE"});
  Add("Check Disk Space", {"NODRIVE", "Q:\\", "TRUE"});
  Add("Get INI File Settings", {"INI", "C:\\app.ini", "main", "KEY"});
  Add("Get INI File Settings", {"NOKEY", "C:\\app.ini", "Main", ""});
  Run();
  EXPECT_NE(Var("FREE"), "0");
  EXPECT_FALSE(Var("FREE").empty());
  EXPECT_EQ(Var("NODRIVE"), "0");
  EXPECT_EQ(Var("INI"), "value");
  EXPECT_EQ(Var("NOKEY"), "");
}

TEST_F(TextFileCommands, DeleteFilesRecursiveRemovesMatchesAndEmptiedFolders) {
  for (const char* file : {"C:\\d\\a.log", "C:\\d\\keep.txt", "C:\\d\\sub\\b.log",
                           "C:\\d\\sub\\deeper\\c.log", "C:\\d\\other\\keep.txt"}) {
    platform::CreateDirectories(std::string(file).substr(0, std::string(file).rfind('\\')));
    platform::WriteWholeFile(file, "x");
  }
  platform::CreateDirectories("C:\\d\\emptyfolder");
  Add("Delete Files Recursive", {"C:\\d\\*.log"});
  Run();
  const auto exists = [](const char* path) {
    std::uint32_t attributes = 0;
    return platform::GetFileAttributes(path, attributes) == platform::kErrorSuccess;
  };
  EXPECT_FALSE(exists("C:\\d\\a.log"));
  EXPECT_FALSE(exists("C:\\d\\sub"));
  EXPECT_FALSE(exists("C:\\d\\emptyfolder"));
  EXPECT_TRUE(exists("C:\\d\\keep.txt"));
  EXPECT_TRUE(exists("C:\\d\\other\\keep.txt"));
  EXPECT_TRUE(exists("C:\\d"));
}

}  // namespace
}  // namespace qov::engine
