// The four undo-log files, the write-ahead journal, and the refusal of logs that cannot be
// trusted: a bad log gives a clear error and changes nothing.

#include "actions/native/native_undo_log.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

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
  // Behind the format mark.
  EXPECT_EQ(File(kNativeElementsSuffix), "#Format\r\nDelete Registry\r\nDelete File\r\n");
  EXPECT_EQ(File(kNativeDataSuffix),
            "1\r\n-2147483647,Software\\A,Name\r\n\"C:\\Program Files\\App\\a b.txt\"\r\n");
  EXPECT_EQ(File(kNativeWeightSuffix), "0\r\n512\r\n1024\r\n");
  EXPECT_EQ(File(kNativeBitnessSuffix), "Win32\r\nWin32\r\nx64\r\n");
  EXPECT_EQ(ReadNativeLog(base_), entries);

  AppendNativeLog(base_, {entries[0]});  // appends, never replaces
  EXPECT_EQ(ReadNativeLog(base_).size(), 3u);
  TruncateNativeLog(base_, 1);
  EXPECT_EQ(ReadNativeLog(base_), std::vector<TNativeUndoEntry>{entries[0]});
}

// Every name comes back exactly, in the log and in the journal, whichever code page could hold
// it; a name Windows-1252 holds is still written in it, and a log written so still reads.
TEST_F(UndoLog, NamesOutsideTheCodePageRoundTrip_AndCodePageLogsStillRead) {
  const std::vector<TNativeUndoEntry> entries = {
      {"Delete File", "C:\\Program Files (x86)\\Za\u017c\u00f3\u0142\u0107\\app.txt", 1024,
       "Win32"},
      {"Delete File", "C:\\\u65e5\u672c\u8a9e\\app.txt", 1024, "Win32"},
      {"Delete Registry", "-2147483647,Software\\X\\\u041a\u043b\u044e\u0447,V", 512, "Win32"},
      {"Delete File", "C:\\Caf\u00e9\\a.txt", 1024, "Win32"},
  };
  AppendNativeLog(base_, entries);
  EXPECT_EQ(ReadNativeLog(base_), entries);
  EXPECT_NE(File(kNativeDataSuffix).find("C:\\Caf\xe9\\a.txt\r\n"), std::string::npos)
      << "in the code page";

  TNativeUndoJournal journal("C:\\Logs\\journal");
  journal.Record(entries, true);
  EXPECT_EQ(journal.Entries(), entries);
  journal.Remove();

  WriteLog("Delete File\r\n", "C:\\Caf\xe9\\a.txt\r\n", "1024\r\n", "Win32\r\n");
  EXPECT_EQ(ReadNativeLog(base_), std::vector<TNativeUndoEntry>{entries[3]});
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

// What a kill leaves is a log: after each cut the files read as the entries not yet undone, and
// the other files follow the elements file when the cutter finishes.
TEST_F(UndoLog, CutterLeavesAReadableLogAfterEveryCut_AndAlignsTheFilesWhenDone) {
  std::vector<TNativeUndoEntry> entries;
  for (int i = 0; i < 2 * static_cast<int>(TNativeLogCutter::kSyncEvery) + 7; ++i) {
    entries.push_back({i % 2 ? "Delete File" : "Delete Folder", "C:\\f" + std::to_string(i), i,
                       i % 3 ? "Win32" : "x64"});
  }
  AppendNativeLog(base_, entries);
  const std::array<std::string, 4> whole = {File(kNativeElementsSuffix), File(kNativeDataSuffix),
                                            File(kNativeWeightSuffix), File(kNativeBitnessSuffix)};
  {
    TNativeLogCutter cutter(base_);
    ASSERT_EQ(cutter.Count(), entries.size());
    for (std::size_t n = entries.size(); n-- > 3;) {
      cutter.Cut(n);
      ASSERT_EQ(ReadNativeLog(base_),
                std::vector<TNativeUndoEntry>(entries.begin(), entries.begin() + n))
          << "after the cut to " << n;
    }
    cutter.Cut(5);  // never grows the log back
    EXPECT_EQ(cutter.Count(), 3u);
  }
  const std::array<std::string_view, 4> suffixes = {kNativeElementsSuffix, kNativeDataSuffix,
                                                    kNativeWeightSuffix, kNativeBitnessSuffix};
  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    std::size_t end = 0;
    for (int line = 0; line < 4; ++line) end = whole[i].find('\n', end) + 1;  // the mark, 3
    EXPECT_EQ(File(suffixes[i]), whole[i].substr(0, end)) << suffixes[i];
  }
}

// A kill in the middle of a cut or an append leaves lines past the elements file's count; they
// are not entries, and the next append writes after the entries, not after them.
TEST_F(UndoLog, LinesPastTheElementsFilesCountAreIgnored_AndReplacedByTheNextAppend) {
  struct Case {
    const char* why;
    const char* elements;
  };
  const Case cases[] = {
      {"a cut that reached the elements file only", "Delete File\r\n"},
      {"an append killed in the elements file", "Delete File\r\nDelete Fo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteLog(c.elements, "C:\\a\r\nC:\\b\r\nC:\\c", "1\r\n2\r\n", "x64\r\nWin32\r\n");
    const TNativeUndoEntry first = {"Delete File", "C:\\a", 1, "x64"};
    EXPECT_EQ(ReadNativeLog(base_), std::vector<TNativeUndoEntry>{first});
    const TNativeUndoEntry next = {"Delete Folder", "C:\\d", 4, "Win32"};
    AppendNativeLog(base_, {next});
    EXPECT_EQ(ReadNativeLog(base_), (std::vector<TNativeUndoEntry>{first, next}));
    EXPECT_EQ(File(kNativeElementsSuffix), "Delete File\r\nDelete Folder\r\n");
    EXPECT_EQ(File(kNativeDataSuffix), "C:\\a\r\nC:\\d\r\n");
    EXPECT_EQ(File(kNativeWeightSuffix), "1\r\n4\r\n");
    EXPECT_EQ(File(kNativeBitnessSuffix), "x64\r\nWin32\r\n");
  }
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
  journal.DropLast();
  journal.DropLast();
  EXPECT_TRUE(journal.Empty()) << "the format mark alone is no entry";
  EXPECT_TRUE(journal.Entries().empty());
  journal.Remove();
  EXPECT_FALSE(journal.Exists());
}

// A product's removal runs the engine its last run cached, so engines of other builds meet each
// other's journals: every earlier format reads (the files kept in tests/fixtures/formats are
// journals of each), a newer one is refused with what to do, and a new journal says its format.
TEST_F(UndoLog, JournalsOfEarlierFormatsRead_ANewerOneIsRefused) {
  const std::vector<TNativeUndoEntry> expected = {{"Delete File", "C:\\App\\a.txt", 1024, "Win32"},
                                                  {"Delete Folder", "C:\\App", 512, "x64"}};
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;  // a part of the error; "" when it reads
  } cases[] = {
      {"format 1, no mark",
       ReadFile(QOV_SOURCE_DIR "/tests/fixtures/formats/unmarked.native.journal"), ""},
      {"format 1", ReadFile(QOV_SOURCE_DIR "/tests/fixtures/formats/format1.native.journal"), ""},
      {"format 2", "#Format\r\n2\r\n0\r\nWin32\r\nRestore Registry Tree\r\nx\r\n1\r\nWin32\r\n",
       "written by a newer setup engine; run the product's newer setup"},
      {"a format that is no number", "#Format\r\nnew\r\n0\r\nWin32\r\n", "is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    TNativeUndoJournal journal(base_);
    WriteFile(journal.HostPath(), c.bytes);
    if (*c.refusal == '\0') {
      EXPECT_EQ(journal.Entries(), expected);
      continue;
    }
    try {
      journal.Entries();
      ADD_FAILURE() << "read";
    } catch (const ENativeLogError& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(journal.HostPath()), c.bytes);
  }
  TNativeUndoJournal journal(base_);
  journal.Remove();
  journal.Record(expected, true);
  EXPECT_EQ(ReadFile(journal.HostPath()),
            ReadFile(QOV_SOURCE_DIR "/tests/fixtures/formats/format1.native.journal"));
}

// The same for a product's log (its four files, kept in tests/fixtures/formats for each format):
// an earlier one reads, is cut and is appended to; a newer one is neither read, cut nor appended
// to, and a new log says its format.
TEST_F(UndoLog, LogsOfEarlierFormatsRead_ANewerOneIsLeftAsItIs) {
  const std::vector<TNativeUndoEntry> expected = {{"Delete File", "C:\\App\\a.txt", 1024, "Win32"},
                                                  {"Delete Folder", "C:\\App", 512, "x64"}};
  const std::array<std::string_view, 4> suffixes = {kNativeElementsSuffix, kNativeDataSuffix,
                                                    kNativeWeightSuffix, kNativeBitnessSuffix};
  const auto fixture = [&](const std::string& name) {
    std::array<std::string, 4> files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i] =
          ReadFile(QOV_SOURCE_DIR "/tests/fixtures/formats/" + name + std::string(suffixes[i]));
    }
    return files;
  };
  const std::array<std::string, 4> newer = {"#Format\r\nRestore Registry Tree\r\n",
                                            "2\r\n-2147483647,Software\\Queue\r\n", "0\r\n512\r\n",
                                            "Win32\r\nWin32\r\n"};
  const struct {
    const char* name;
    std::array<std::string, 4> files;
    const char* refusal;  // a part of the error; "" when it reads
  } cases[] = {
      {"format 1, no mark", fixture("unmarked"), ""},
      {"format 1", fixture("format1"), ""},
      {"format 2", newer, "written by a newer setup engine; run the product's newer setup"},
      {"a format that is no number",
       {"#Format\r\n", "new\r\n", "0\r\n", "Win32\r\n"},
       "is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLog(c.files[0], c.files[1], c.files[2], c.files[3]);
    if (*c.refusal == '\0') {
      EXPECT_EQ(ReadNativeLog(base_), expected);
      AppendNativeLog(base_, {expected[0]});
      EXPECT_EQ(ReadNativeLog(base_).size(), 3u);
      TruncateNativeLog(base_, 1);
      EXPECT_EQ(ReadNativeLog(base_), std::vector<TNativeUndoEntry>{expected[0]});
      continue;
    }
    const auto expectRefused = [&](const std::function<void()>& use, const char* what) {
      try {
        use();
        ADD_FAILURE() << what << " went on";
      } catch (const ENativeLogError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
      }
    };
    expectRefused([&] { ReadNativeLog(base_); }, "the read");
    expectRefused([&] { AppendNativeLog(base_, expected); }, "the append");
    expectRefused([&] { TNativeLogCutter cutter(base_); }, "the cut");
    for (std::size_t i = 0; i < suffixes.size(); ++i) {
      EXPECT_EQ(File(suffixes[i]), c.files[i]) << suffixes[i];
    }
  }
  RemoveNativeLog(base_);
  AppendNativeLog(base_, expected);
  const std::array<std::string, 4> written = fixture("format1");
  for (std::size_t i = 0; i < suffixes.size(); ++i) {
    EXPECT_EQ(File(suffixes[i]), written[i]) << suffixes[i];
  }
}

// A removal refuses a log it cannot undo whole before it undoes anything, saying what it met: an
// undo name it does not know, or (an engine older than the log's) the log's newer format.
TEST_F(UndoLog, UninstallRefusesALogItCannotUndoWhole_AndChangesNothing) {
  const struct {
    const char* why;
    std::array<const char*, 4> log;
    const char* said;
  } cases[] = {
      {"an unknown undo name",
       {"Delete Registry\r\nFormat Disk\r\n", "-2147483647,Software\\P,V\r\nC:\\\r\n",
        "512\r\n512\r\n", "Win32\r\nWin32\r\n"},
       "Format Disk"},
      {"a newer engine's log",
       {"#Format\r\nDelete Registry\r\n", "2\r\n-2147483647,Software\\P,V\r\n", "0\r\n512\r\n",
        "Win32\r\nWin32\r\n"},
       "written by a newer setup engine; run the product's newer setup"},
  };
  auto& registry = platform::MachineRegistry();
  ASSERT_EQ(registry.CreateKeyAndSetValue(platform::RegRoot::CurrentUser, "Software\\P", "V",
                                          platform::RegValue::String("x")),
            0);
  engine::GlobalVariableManager->SetValue("NATIVE_LOGGING", base_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteLog(c.log[0], c.log[1], c.log[2], c.log[3]);
    const std::string elements = File(kNativeElementsSuffix);
    ASSERT_EQ(GetNativeLogBase(), base_);
    const testing::MachineSnapshot before = Snapshot();

    EXPECT_EQ(RunPhase("UNINSTALL"), -1);
    EXPECT_NE(NativeErrorText.find(c.said), std::string::npos) << NativeErrorText;
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ(File(kNativeElementsSuffix), elements);
  }
}

// A log whose paths are not full paths of the machine is refused before anything is undone: a
// relative one would name a file of the host's current folder.
TEST_F(UndoLog, EntriesWithoutFullPathsAreRefused) {
  const struct {
    const char* why;
    TNativeUndoEntry entry;
    bool refused;
  } cases[] = {
      {"a file", {"Delete File", "C:\\Demo\\app.txt", 1024, "Win32"}, false},
      {"a relative file", {"Delete File", "precious.txt", 1024, "Win32"}, true},
      {"a file named from the drive's current folder",
       {"Delete File", "C:app.txt", 1024, "Win32"},
       true},
      {"no file", {"Delete File", "", 1024, "Win32"}, true},
      {"a kept copy without its path", {"Restore File", "C:\\Demo\\app.txt", 1024, "Win32"}, true},
      {"folders, one relative", {"Delete Folder", "C:\\Demo\\logs,logs", 1024, "Win32"}, true},
      {"an INI file inside wrapped data",
       {"Remove INI Entry", ItemsToText({ItemsToText({"demo.ini", "S", "K", ""})}), 1, "Win32"},
       true},
      {"a value, which names no file", {"Delete Registry", "precious.txt", 512, "Win32"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.refused) {
      EXPECT_THROW(CheckNativeUndoPaths({c.entry}), ENativeLogError);
    } else {
      EXPECT_NO_THROW(CheckNativeUndoPaths({c.entry}));
    }
  }
}

}  // namespace
}  // namespace qov::actions
