// The four undo-log files, the write-ahead journal, and the refusal of logs that cannot be
// trusted: a bad log gives a clear error and changes nothing.

#include "actions/native/native_undo_log.h"

#include <gtest/gtest.h>

#include "actions/native/native_engine.h"
#include "actions/native/native_replay.h"
#include "engine/vars/VariableManager.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

class UndoLog : public NativeFixture {
 protected:
  const std::string base_ = "C:\\Logs\\product";
  std::string File(std::string_view suffix) const {
    return ReadFile(Host(base_).string() + std::string(suffix));
  }
  void WriteLog(const std::string& elements, const std::string& data, const std::string& weight,
                const std::string& bitness) {
    const std::string host = Host("C:\\Logs").string() + "/product";
    WriteFile(host + std::string(kNativeElementsSuffix), elements);
    WriteFile(host + std::string(kNativeDataSuffix), data);
    WriteFile(host + std::string(kNativeWeightSuffix), weight);
    WriteFile(host + std::string(kNativeBitnessSuffix), bitness);
  }
};

TEST_F(UndoLog, AppendWritesFourParallelCrLfFiles_AndReadsThemBack) {
  const std::vector<TNativeUndoEntry> entries = {
      {"Delete Registry", "-2147483647,Software\\A,Name", 512, "Win32"},
      {"Delete File", "\"C:\\Program Files\\App\\a b.txt\"", 1024, "x64"},
  };
  std::string created;
  AppendNativeLog(base_, entries, &created);
  EXPECT_EQ(created, "C:\\Logs");
  EXPECT_EQ(File(kNativeElementsSuffix), "Delete Registry\r\nDelete File\r\n");
  EXPECT_EQ(File(kNativeDataSuffix),
            "-2147483647,Software\\A,Name\r\n\"C:\\Program Files\\App\\a b.txt\"\r\n");
  EXPECT_EQ(File(kNativeWeightSuffix), "512\r\n1024\r\n");
  EXPECT_EQ(File(kNativeBitnessSuffix), "Win32\r\nx64\r\n");
  EXPECT_EQ(ReadNativeLog(base_), entries);

  AppendNativeLog(base_, {entries[0]});  // appends, never replaces
  EXPECT_EQ(ReadNativeLog(base_).size(), 3u);
  TruncateNativeLog(base_, 1);
  EXPECT_EQ(ReadNativeLog(base_), std::vector<TNativeUndoEntry>{entries[0]});
}

TEST_F(UndoLog, FlushingNothingIntoAMissingFolderCreatesNothing) {
  std::string created = "x";
  AppendNativeLog(base_, {}, &created);
  EXPECT_EQ(created, "");
  EXPECT_FALSE(fs::exists(Host("C:\\Logs")));
}

TEST_F(UndoLog, DamagedLogsAreRefusedWithAClearError) {
  struct Case {
    const char* why;
    const char* elements;
    const char* weight;
    const char* bitness;
    const char* expected;  // part of the message
  };
  const Case cases[] = {
      {"files of different lengths", "Delete File\r\nDelete File\r\n", "1024\r\n", "x64\r\n",
       "2 entries"},
      {"a last line cut short", "Delete File\r\n", "10", "x64\r\n", "cut short"},
      {"a weight that is no number", "Delete File\r\n", "ten\r\n", "x64\r\n", "not a number"},
      {"an unknown platform", "Delete File\r\n", "1024\r\n", "arm\r\n", "unknown platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteLog(c.elements, "C:\\a.txt\r\n", c.weight, c.bitness);
    try {
      ReadNativeLog(base_);
      ADD_FAILURE() << "accepted";
    } catch (const ENativeLogError& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  RemoveNativeLog(base_);
  EXPECT_THROW(ReadNativeLog(base_), ENativeLogError);  // missing files
}

TEST_F(UndoLog, JournalKeepsWholeEntriesOnly) {
  TNativeUndoJournal journal(base_);
  EXPECT_TRUE(journal.Empty());
  journal.Record({"Delete File", "C:\\a", 1024, "Win32"});
  journal.Record({"Delete File", "C:\\b", 1024, "Win32"});
  journal.DropLast();
  journal.Record({"Delete Folder", "C:\\c", 1024, "x64"});
  const std::vector<TNativeUndoEntry> expected = {{"Delete File", "C:\\a", 1024, "Win32"},
                                                  {"Delete Folder", "C:\\c", 1024, "x64"}};
  EXPECT_EQ(journal.Entries(), expected);
  // A kill in the middle of a record leaves part of it: its step had not begun, it is ignored.
  const std::string bytes = ReadFile(journal.HostPath());
  WriteFile(journal.HostPath(), bytes + "Delete File\r\nC:\\d\r\n");
  EXPECT_EQ(TNativeUndoJournal(base_).Entries(), expected);
  journal.Remove();
  EXPECT_FALSE(journal.Exists());
}

TEST_F(UndoLog, UninstallRefusesAnUnknownUndoName_AndChangesNothing) {
  auto& registry = platform::MachineRegistry();
  ASSERT_EQ(registry.CreateKeyAndSetValue(platform::RegRoot::CurrentUser, "Software\\P", "V",
                                          platform::RegValue::String("x")),
            0);
  engine::GlobalVariableManager->SetValue("NATIVE_LOGGING", base_);
  WriteLog("Delete Registry\r\nFormat Disk\r\n", "-2147483647,Software\\P,V\r\nC:\\\r\n",
           "512\r\n512\r\n", "Win32\r\nWin32\r\n");
  const std::string elements = File(kNativeElementsSuffix);
  ASSERT_EQ(GetNativeLogBase(), base_);
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunPhase("UNINSTALL"), -1);
  EXPECT_NE(NativeErrorText.find("Format Disk"), std::string::npos) << NativeErrorText;
  EXPECT_EQ(before, Snapshot());
  EXPECT_EQ(File(kNativeElementsSuffix), elements);
}

}  // namespace
}  // namespace qov::actions
