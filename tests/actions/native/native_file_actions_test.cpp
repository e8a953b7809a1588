// The file actions performed and rolled back with faults in the middle: the machine after the
// rollback equals the machine before (files with content and mode, the registry).

#include "actions/native/native_file_actions.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actions/native/native_engine.h"
#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kGroup = "0000ABCD";
constexpr const char* kApp = "C:\\Program Files\\App";

class FileActions : public NativeFixture {
 protected:
  FileActions() {
    engine::DataFolder = "C:\\Data\\";
    engine::NativeFileTable = engine::THashedStringList(
        {kGroup, "NEWHEADER", "OFFLINE\\0000ABCD\\00000001\\a.txt", "",
         "OFFLINE\\0000ABCD\\00000002\\b.txt", "", "OFFLINE\\0000ABCD\\00000003\\c.txt", "sub"});
    Source("00000001\\a.txt", "alpha");
    Source("00000002\\b.txt", "bravo, new");
    Source("00000003\\c.txt", std::string(5000, 'c'));
    // Files of the group replace what is there whatever their dates.
    engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
    engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE_OLDER", "TRUE");
  }
  ~FileActions() override {
    engine::NativeFileTable.Clear();
    engine::DataFolder.clear();
  }
  void Source(const std::string& relative, const std::string& content) {
    WriteFile(Host("C:\\Data\\OFFLINE\\0000ABCD").string() + "/" +
                  std::string(relative).replace(relative.find('\\'), 1, "/"),
              content);
  }
  // Install Files items: group, folder, read-only, hidden, system, vital, self-register,
  // shared, permanent, only if missing.
  static TNativeItems Install(const char* vital = "FALSE", const char* shared = "FALSE",
                              const char* readOnly = "FALSE") {
    return {kGroup, kApp, readOnly, "FALSE", "FALSE", vital, "FALSE", shared, "FALSE", "FALSE"};
  }
  std::string Target(const std::string& name) const {
    return ReadFile(Host(std::string(kApp) + "\\" + name));
  }
  // regsvr32 becomes a script that appends its arguments, a line a call, to `calls`.
  static bool RecordRegsvr32Calls(const fs::path& folder, const fs::path& calls) {
    const fs::path script = folder / "regsvr32.sh";
    WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + calls.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    return platform::MapProgram("regsvr32.exe", script) == platform::kErrorSuccess;
  }
  void ExpectBackToBefore(const testing::MachineSnapshot& before) {
    EXPECT_EQ(RunPhase("ROLLBACK"), 1);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
    EXPECT_TRUE(TNativeUndoJournal(GetNativeJournalBase()).Entries().empty());
  }
};

TEST_F(FileActions, InstallThenRollback_PutsBackTheFileItReplaced) {
  WriteFile(Host(std::string(kApp) + "\\b.txt"), "bravo, old");
  ::chmod(Host(std::string(kApp) + "\\b.txt").c_str(), 0444);
  WriteFile(Host(std::string(kApp) + "\\keep.txt"), "not ours");
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunAction("Install Files", Install("FALSE", "FALSE", "TRUE")), 1);
  EXPECT_EQ(Target("a.txt"), "alpha");
  EXPECT_EQ(Target("b.txt"), "bravo, new");
  EXPECT_EQ(Target("sub\\c.txt"), std::string(5000, 'c'));
  struct stat st {};
  ::stat(Host(std::string(kApp) + "\\a.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute";

  ExpectBackToBefore(before);
}

TEST_F(FileActions, DiskFullInTheMiddleOfTheGroup) {
  const testing::MachineSnapshot before = Snapshot();
  {
    const ScopedFaults faults(std::string(kApp) + "\\sub=disk_full:1000");
    // Not vital: the file that does not fit is skipped (silent), the rest installed.
    EXPECT_EQ(RunAction("Install Files", Install()), 1);
  }
  EXPECT_EQ(Target("a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(Host(std::string(kApp) + "\\sub\\c.txt"))) << "no partial file";
  ExpectBackToBefore(before);
  {
    const ScopedFaults faults(std::string(kApp) + "\\sub=disk_full:1000");
    // Vital: the action ends cancelled.
    EXPECT_EQ(RunAction("Install Files", Install("TRUE")), 0);
  }
  ExpectBackToBefore(before);
}

TEST_F(FileActions, FileInUseIsReplacedAtRestart_AndRollbackCancelsThat) {
  WriteFile(Host(std::string(kApp) + "\\b.txt"), "bravo, running");
  const testing::MachineSnapshot before = Snapshot();
  {
    const ScopedFaults faults(std::string(kApp) + "\\b.txt=in_use");
    EXPECT_EQ(RunAction("Install Files", Install()), 1);
  }
  EXPECT_TRUE(NativeRebootRequired);
  EXPECT_EQ(Target("b.txt"), "bravo, running");
  platform::RegValue pending;
  ASSERT_EQ(
      platform::MachineRegistry().QueryValue(
          platform::RegRoot::LocalMachine, "System\\CurrentControlSet\\Control\\Session Manager",
          "PendingFileRenameOperations", pending, platform::kKeyWow64_64Key),
      0);
  EXPECT_NE(pending.data.find("!\\??\\C:\\Program Files\\App\\b.txt"), std::string::npos);
  ExpectBackToBefore(before);
}

TEST_F(FileActions, CancelInTheMiddle_EndsThePhaseAndRollsBack) {
  const testing::MachineSnapshot before = Snapshot();
  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "ABORT");
  {
    const ScopedFaults faults(std::string(kApp) + "\\b.txt=access_denied");
    EXPECT_EQ(RunAction("Install Files", Install()), 0);
  }
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("TAVO_IsCancelled"), "TRUE");
  EXPECT_EQ(Target("a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(Host(std::string(kApp) + "\\sub")));
  ExpectBackToBefore(before);
}

TEST_F(FileActions, SharedCountsBalanceOverTwoInstallsAndTwoUninstalls) {
  const std::string file = std::string(kApp) + "\\a.txt";
  auto count = [&]() -> std::optional<std::uint32_t> {
    platform::RegValue value;
    if (platform::MachineRegistry().QueryValue(platform::RegRoot::LocalMachine,
                                               std::string(kSharedDllsKey), file, value,
                                               platform::kKeyWow64_32Key) != 0) {
      return std::nullopt;
    }
    return value.AsDword();
  };
  const std::string products[] = {"{00000000-0000-0000-0000-00000000000A}",
                                  "{00000000-0000-0000-0000-00000000000B}"};
  for (const std::string& product : products) {
    engine::ProductCode = product;
    EXPECT_EQ(RunAction("Install Files", Install("FALSE", "TRUE")), 1);
    FlushNativeUndo();
  }
  EXPECT_EQ(count(), 2u);
  engine::ProductCode = products[0];
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(Target("a.txt"), "alpha") << "still used by the other product";
  engine::ProductCode = products[1];
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_EQ(count(), std::nullopt);
  EXPECT_FALSE(fs::exists(Host(file)));
}

TEST_F(FileActions, UninstallRemovesExactlyWhatTheInstallAdded) {
  WriteFile(Host(std::string(kApp) + "\\b.txt"), "bravo, old");
  WriteFile(Host(std::string(kApp) + "\\mine.txt"), "the user's");
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  FlushNativeUndo();
  // The user adds a file of their own into a folder the install created.
  WriteFile(Host(std::string(kApp) + "\\sub\\notes.txt"), "later");
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_EQ(Target("b.txt"), "bravo, old");
  EXPECT_EQ(Target("sub\\notes.txt"), "later") << "a folder that holds anything stays";
  fs::remove(Host(std::string(kApp) + "\\sub\\notes.txt"));
  fs::remove(Host(std::string(kApp) + "\\sub"));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  // An entry undone is not undone again.
  EXPECT_TRUE(ReadNativeLog(GetNativeLogBase()).empty());
}

// A file that changed since the install goes all the same, found by its folder mapped once for
// the walk or, when it is not there as spelled, by its whole path; a deletion the system refuses
// asks the error question (an abort ends the walk and leaves the file), and a file in use goes at
// the next restart.
TEST_F(FileActions, UninstallFindsEachFileWhateverBecameOfIt) {
  const std::string app = kApp;
  struct Case {
    const char* what;
    std::string faults;  // QOV_FAULTS while the uninstall runs
    int result;
    std::set<std::string> stays;  // the files the uninstall leaves
    bool reboot;
    std::function<void()> change = [] {};
  };
  const std::string b = app + "\\b.txt";
  const auto renameFile = [&] { fs::rename(Host(app + "\\a.txt"), Host(app) / "A.TXT"); };
  const auto renameFolder = [&] { fs::rename(Host(app + "\\sub"), Host(app) / "SUB"); };
  const auto readOnly = [&] { fs::permissions(Host(b), fs::perms::owner_read); };
  const auto remove = [&] { fs::remove(Host(b)); };
  const std::vector<Case> cases = {
      {"a file renamed in case", "", 1, {}, false, renameFile},
      {"its folder renamed in case", "", 1, {}, false, renameFolder},
      {"a file made read-only", "", 1, {}, false, readOnly},
      {"a file deleted by the user", "", 1, {}, false, remove},
      // The walk stops at it, and what it had removed is put back.
      {"a file the system refuses",
       b + "=access_denied",
       0,
       {"a.txt", "b.txt", "sub\\c.txt"},
       false},
      {"a file in use", b + "=in_use", 1, {"b.txt"}, true},
  };
  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "ABORT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RunAction("Install Files", Install()), 1);
    FlushNativeUndo();
    c.change();
    NativeRebootRequired = false;
    {
      const ScopedFaults faults(c.faults);
      EXPECT_EQ(RunPhase("UNINSTALL"), c.result);
    }
    EXPECT_EQ(NativeRebootRequired, c.reboot);
    for (const char* name : {"a.txt", "b.txt", "sub\\c.txt"}) {
      EXPECT_EQ(fs::exists(Host(app + "\\" + name)), c.stays.contains(name)) << name;
    }
    // What a stopped or rebooting removal leaves is cleared for the next case.
    fs::remove_all(Host(app));
    RemoveNativeLog(GetNativeLogBase());
  }
}

// Names on disk that differ in case from the group's are the same files, at the source and at
// the target: the file there is replaced in place (kept aside for the rollback), never doubled.
TEST_F(FileActions, NamesMatchIgnoringCase_AtSourceAndTarget) {
  const fs::path sourceFolder = Host("C:\\Data\\OFFLINE\\0000ABCD\\00000001");
  fs::rename(sourceFolder / "a.txt", sourceFolder / "A.TXT");
  const fs::path app = Host("C:\\Program Files").string() + "/APP";
  WriteFile(app / "B.TXT", "bravo, old");
  WriteFile(app / "SUB" / "C.Txt", "charlie, old");
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  auto names = [](const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      found.insert(entry.path().filename().string());
    }
    return found;
  };
  EXPECT_EQ(names(app), (std::set<std::string>{"B.TXT", "SUB", "a.txt"}));
  EXPECT_EQ(names(app / "SUB"), std::set<std::string>{"C.Txt"});
  EXPECT_EQ(ReadFile(app / "a.txt"), "alpha");
  EXPECT_EQ(ReadFile(app / "B.TXT"), "bravo, new");
  EXPECT_EQ(ReadFile(app / "SUB" / "C.Txt"), std::string(5000, 'c'));
  ExpectBackToBefore(before);
}

// The copies a removal kept go once it has ended, as many as it kept: by their names in their
// folder, one spelled in another case by its whole path, and one already gone is no error; a file
// beside them that is no kept copy stays.
TEST_F(FileActions, DeleteKeptFiles_DeletesEveryCopyListedAndNothingElse) {
  const std::string folder = "C:\\ProgramData\\Kept";
  std::vector<std::string> copies;
  // Enough for several threads.
  for (int i = 0; i < 600; ++i) {
    const std::string name = "keep." + std::to_string(i);
    WriteFile(Host(folder + "\\" + name), "copy " + std::to_string(i));
    copies.push_back(folder + "\\" + (i == 7 ? std::string("KEEP.7") : name));
  }
  copies.push_back(folder + "\\keep.gone");
  WriteFile(Host(folder + "\\notes.txt"), "not a copy");
  DeleteKeptFiles(copies);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Host(folder))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

// A group of many files, each in a folder of its own below one folder: a folder that is there
// (spelled otherwise) takes its file, every other is made with one undo entry, written with its
// file's; a folder named again after many others takes its file without being made again. The
// rollback leaves the machine as it was.
TEST_F(FileActions, ManyFoldersBelowOneFolder_EachMadeOnceAndRolledBack) {
  constexpr int kFolders = 600;  // more than the folders an action keeps mapped
  std::vector<std::string> table = {kGroup, "NEWHEADER"};
  for (int i = 0; i < kFolders; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    Source("00000009\\" + name, name);
    table.push_back("OFFLINE\\0000ABCD\\00000009\\" + name);
    table.push_back("Sub" + std::to_string(i));
  }
  table.push_back("OFFLINE\\0000ABCD\\00000001\\a.txt");
  table.push_back("SUB0");
  // A folder name the machine refuses: neither made nor given a file.
  table.push_back("OFFLINE\\0000ABCD\\00000002\\b.txt");
  table.push_back("bad|name");
  engine::NativeFileTable = engine::THashedStringList(table);
  const std::string app(kApp);
  WriteFile(Host(app + "\\SUB7\\user.txt"), "the user's");
  fs::create_directories(Host(app + "\\sub9"));
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(Host(app))) {
    folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(folders.size(), static_cast<std::size_t>(kFolders));
  EXPECT_TRUE(folders.count("SUB7") && folders.count("sub9") && !folders.count("Sub7"));
  EXPECT_FALSE(folders.count("bad|name"));
  EXPECT_EQ(Target("SUB7\\f7.txt"), "f7.txt");
  EXPECT_EQ(Target("SUB7\\user.txt"), "the user's");
  EXPECT_EQ(Target("sub9\\f9.txt"), "f9.txt");
  EXPECT_EQ(Target("Sub599\\f599.txt"), "f599.txt");
  EXPECT_EQ(Target("Sub0\\a.txt"), "alpha");
  const std::vector<TNativeUndoEntry> journal =
      TNativeUndoJournal(GetNativeJournalBase()).Entries();
  std::size_t made = 0;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].Action != "Delete Folder") continue;
    ++made;
    ASSERT_LT(i + 1, journal.size());
    EXPECT_EQ(journal[i + 1].Action, "Delete File") << journal[i].Data;
    EXPECT_EQ(journal[i + 1].Data.rfind(journal[i].Data.substr(0, journal[i].Data.size() - 1), 0),
              0u)
        << journal[i].Data << " then " << journal[i + 1].Data;
  }
  EXPECT_EQ(made, static_cast<std::size_t>(kFolders - 2));
  ExpectBackToBefore(before);
}

// An uninstall finds each folder of a parent by its name in the parent mapped once; one the user
// renamed in case, emptied or filled meanwhile gets the answer the path mapper gives it.
TEST_F(FileActions, UninstallOfSiblingFolders_TakesEachAsTheUserLeftIt) {
  std::vector<std::string> table = {kGroup, "NEWHEADER"};
  for (int i = 0; i < 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    Source("00000009\\" + name, name);
    table.push_back("OFFLINE\\0000ABCD\\00000009\\" + name);
    table.push_back("Sub" + std::to_string(i));
  }
  engine::NativeFileTable = engine::THashedStringList(table);
  const std::string app(kApp);
  ASSERT_EQ(RunAction("Install Files", Install()), 1);
  FlushNativeUndo();
  fs::rename(Host(app + "\\Sub2"), Host(app) / "SUB2");
  WriteFile(Host(app + "\\Sub3\\user.txt"), "the user's");
  fs::remove_all(Host(app + "\\Sub1"));

  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  std::set<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(Host(app))) {
    left.insert(entry.path().lexically_relative(Host(app)).string());
  }
  EXPECT_EQ(left, (std::set<std::string>{"Sub3", "Sub3/user.txt"}));
}

// The progress counts every byte copied, also those of files after a folder that a nested
// "Create Folder" made (two levels missing).
TEST_F(FileActions, ProgressCountsTheBytesOfFilesAfterANestedAction) {
  engine::NativeFileTable =
      engine::THashedStringList({kGroup, "NEWHEADER", "OFFLINE\\0000ABCD\\00000003\\c.txt",
                                 "deep\\er", "OFFLINE\\0000ABCD\\00000001\\a.txt", ""});
  engine::GlobalVariableManager->SetValue("NATIVE_PROGRESS", "0");
  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  EXPECT_EQ(Target("deep\\er\\c.txt"), std::string(5000, 'c'));
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("NATIVE_PROGRESS"), "5005");
}

// The copy ends at the size the source had when opened: a file of several blocks (the last one
// short) and an empty one come whole, each block counted once.
TEST_F(FileActions, FilesOfSeveralBlocksAndEmptyOnes_AreCopiedWhole) {
  std::string big(5 * (1 << 19) + 7, 'b');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('0' + i % 10);
  Source("00000004\\big.bin", big);
  Source("00000005\\empty.bin", "");
  engine::NativeFileTable =
      engine::THashedStringList({kGroup, "NEWHEADER", "OFFLINE\\0000ABCD\\00000004\\big.bin", "",
                                 "OFFLINE\\0000ABCD\\00000005\\empty.bin", ""});
  engine::GlobalVariableManager->SetValue("NATIVE_PROGRESS", "0");
  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  EXPECT_EQ(Target("big.bin"), big);
  EXPECT_TRUE(fs::exists(Host(std::string(kApp) + "\\empty.bin")));
  EXPECT_EQ(Target("empty.bin"), "");
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("NATIVE_PROGRESS"), std::to_string(big.size()));
}

// A group naming one file twice, in two spellings, installs it once and then replaces it: the
// rollback still leaves nothing behind.
TEST_F(FileActions, OneFileTwiceInOneGroup_IsReplacedTheSecondTime) {
  engine::NativeFileTable = engine::THashedStringList(
      {kGroup, "NEWHEADER", "OFFLINE\\0000ABCD\\00000001\\a.txt", "sub",
       "OFFLINE\\0000ABCD\\00000002\\b.txt", "", "OFFLINE\\0000ABCD\\00000004\\A.TXT", "SUB"});
  Source("00000004\\A.TXT", "alpha, second");
  const testing::MachineSnapshot before = Snapshot();

  EXPECT_EQ(RunAction("Install Files", Install()), 1);
  const fs::path sub = Host(std::string(kApp) + "\\sub");
  EXPECT_EQ(std::distance(fs::directory_iterator(sub), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile(sub / "a.txt"), "alpha, second");
  ExpectBackToBefore(before);
}

// "Copy/Move Local Files": what lands where, and a rollback puts every file back where it was
// (a moved file goes back to its source; a replaced one comes back).
TEST_F(FileActions, CopyMoveLocalFiles_LandWhereAskedAndRollBack) {
  struct Case {
    const char* why;
    const char* mask;
    const char* copy;
    const char* recurse;
    const char* newName;
    std::set<std::string> target;  // files under C:\Dest after the action
    std::set<std::string> source;  // files under C:\Src after the action
  };
  const std::set<std::string> all = {"a.log", "b.log", "keep.txt", "sub/c.log"};
  const Case cases[] = {
      {"copy of a mask, this folder only",
       "*.log",
       "TRUE",
       "FALSE",
       "",
       {"a.log", "b.log", "old.log"},
       all},
      {"move, sub-folders too",
       "*.log",
       "FALSE",
       "TRUE",
       "",
       {"a.log", "b.log", "old.log", "sub/c.log"},
       {"keep.txt"}},
      {"copy of one file under a new name",
       "a.log",
       "TRUE",
       "FALSE",
       "renamed.log",
       {"old.log", "renamed.log"},
       all},
      {"a new name with a mask is ignored",
       "*.log",
       "TRUE",
       "FALSE",
       "x.log",
       {"a.log", "b.log", "old.log"},
       all},
      {"move over a file that is there",
       "b.log",
       "FALSE",
       "FALSE",
       "old.log",
       {"old.log"},
       {"a.log", "keep.txt", "sub/c.log"}},
  };
  auto files = [&](const std::string& folder) {
    std::set<std::string> found;
    const fs::path root = Host(folder);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) found.insert(fs::relative(entry.path(), root).string());
    }
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile(Host("C:\\Src\\a.log"), "a");
    WriteFile(Host("C:\\Src\\b.log"), "b");
    WriteFile(Host("C:\\Src\\keep.txt"), "k");
    WriteFile(Host("C:\\Src\\sub\\c.log"), "c");
    WriteFile(Host("C:\\Dest\\old.log"), "old");
    const testing::MachineSnapshot before = Snapshot();
    EXPECT_EQ(RunAction("Copy/Move Local Files",
                        {"C:\\Src", c.mask, "C:\\Dest", c.copy, c.recurse, c.newName}),
              1);
    EXPECT_EQ(files("C:\\Dest"), c.target);
    EXPECT_EQ(files("C:\\Src"), c.source);
    ExpectBackToBefore(before);
  }
  EXPECT_EQ(ReadFile(Host("C:\\Dest\\old.log")), "old");
}

// A file moved by an install that is then removed goes back to its folder; with that folder
// gone it is deleted with the rest.
TEST_F(FileActions, UninstallOfAMove_PutsTheFileBackOrDeletesIt) {
  WriteFile(Host("C:\\Src\\a.log"), "a");
  WriteFile(Host("C:\\Tmp\\b.log"), "b");
  EXPECT_EQ(RunAction("Copy/Move Local Files", {"C:\\Src", "a.log", "C:\\Dest", "FALSE", "", ""}),
            1);
  EXPECT_EQ(RunAction("Copy/Move Local Files", {"C:\\Tmp", "b.log", "C:\\Dest", "FALSE", "", ""}),
            1);
  FlushNativeUndo();
  fs::remove_all(Host("C:\\Tmp"));
  EXPECT_EQ(RunPhase("UNINSTALL"), 1);
  EXPECT_EQ(ReadFile(Host("C:\\Src\\a.log")), "a");
  EXPECT_FALSE(fs::exists(Host("C:\\Dest\\b.log")));
  EXPECT_FALSE(fs::exists(Host("C:\\Dest\\a.log")));
}

// A rollback has no installed product to clean up: a moved file whose folder is gone is the
// user's only copy, so its folder is made again; where it cannot be, the file stays where it
// was moved rather than being deleted.
TEST_F(FileActions, RollbackOfAMove_PutsTheFileBackEvenWhenItsFolderIsGone) {
  const struct {
    const char* why;
    bool fileWhereTheFolderWas;
  } cases[] = {{"the folder is made again", false}, {"the folder cannot be made", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(Host("C:\\Dest"));
    fs::remove_all(Host("C:\\Tmp"));
    WriteFile(Host("C:\\Tmp\\b.log"), "b");
    EXPECT_EQ(RunAction("Copy/Move Local Files", {"C:\\Tmp", "b.log", "C:\\Dest", "FALSE", "", ""}),
              1);
    fs::remove_all(Host("C:\\Tmp"));
    if (c.fileWhereTheFolderWas) WriteFile(Host("C:\\Tmp"), "not a folder");
    EXPECT_EQ(RunPhase("ROLLBACK"), 1);
    if (c.fileWhereTheFolderWas) {
      EXPECT_EQ(ReadFile(Host("C:\\Dest\\b.log")), "b");
    } else {
      EXPECT_EQ(ReadFile(Host("C:\\Tmp\\b.log")), "b");
      EXPECT_FALSE(fs::exists(Host("C:\\Dest\\b.log")));
    }
  }
}

// Self-registration runs regsvr32 of the system folder on each installed file, and the rollback
// unregisters it; a file replaced only at the restart registers then, through RunOnce, and a
// rollback takes that entry back without touching the file in place.
TEST_F(FileActions, SelfRegistration_RegistersAndTheRollbackUnregisters) {
  const testing::TempDir dir;
  const fs::path out = dir.Path() / "calls.txt";
  ASSERT_TRUE(RecordRegsvr32Calls(dir.Path(), out));
  TNativeItems items = Install();
  items[6] = "TRUE";
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Files", items), 1);
  const std::string a = std::string(kApp) + "\\a.txt";
  EXPECT_NE(ReadFile(out).find(a + " /s\n"), std::string::npos) << ReadFile(out);
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  EXPECT_NE(ReadFile(out).find(a + " /u /s\n"), std::string::npos) << ReadFile(out);
  EXPECT_EQ(before, Snapshot()) << testing::DescribeDifference(before, Snapshot());

  fs::remove(out);
  WriteFile(Host(a), "in use");
  const testing::MachineSnapshot inUse = Snapshot();
  {
    const ScopedFaults faults(a + "=in_use");
    EXPECT_EQ(RunAction("Install Files", items), 1);
  }
  std::vector<platform::RegNamedValue> runOnce;
  platform::MachineRegistry().EnumValues(platform::RegRoot::CurrentUser,
                                         std::string(platform::kRunOnceKey), runOnce);
  ASSERT_EQ(runOnce.size(), 1u);
  EXPECT_EQ(ReadFile(out).find(a), std::string::npos) << "not registered before the restart";
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  EXPECT_EQ(inUse, Snapshot()) << testing::DescribeDifference(inUse, Snapshot());
  EXPECT_EQ(ReadFile(out).find(a), std::string::npos) << "the file in place kept its registration";
}

// A removal that fails after it unregistered a file (on a value recorded before the file) puts
// the file back and registers it again.
TEST_F(FileActions, AFailedRemovalRegistersTheFilesItUnregisteredAgain) {
  const testing::TempDir dir;
  const fs::path out = dir.Path() / "calls.txt";
  ASSERT_TRUE(RecordRegsvr32Calls(dir.Path(), out));
  ASSERT_EQ(RunAction("Write Registry", {"FALSE", "1", "Software\\Reg", "V", "1", "STRING"}), 1);
  TNativeItems items = Install();
  items[6] = "TRUE";
  ASSERT_EQ(RunAction("Install Files", items), 1);
  FlushNativeUndo();
  fs::remove(out);

  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "ABORT");
  {
    const ScopedFaults faults("HKCU\\Software\\Reg=access_denied");
    // The value cannot be read, so it cannot be kept to be put back: the removal fails there.
    EXPECT_EQ(RunPhase("UNINSTALL"), -1);
  }
  const std::string a = std::string(kApp) + "\\a.txt";
  const std::string calls = ReadFile(out);
  const std::size_t unregistered = calls.find(a + " /u /s\n");
  ASSERT_NE(unregistered, std::string::npos) << calls;
  EXPECT_NE(calls.find(a + " /s\n", unregistered), std::string::npos) << calls;
  EXPECT_EQ(Target("a.txt"), "alpha");
}

TEST_F(FileActions, CreateFolderOfAnExistingFolderRecordsNothing) {
  EXPECT_EQ(RunAction("Create Folder", {"C:\\Program Files"}), 1);
  EXPECT_TRUE(TNativeUndoJournal(GetNativeJournalBase()).Entries().empty());
  EXPECT_EQ(RunAction("Create Folder", {"C:\\New\\Two\\Three"}), 1);
  // One entry for the three levels, then the product's use of each in the shared record.
  const std::vector<TNativeUndoEntry> journal =
      TNativeUndoJournal(GetNativeJournalBase()).Entries();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_EQ(journal[0].Action, kUndoDeleteFolder);
  EXPECT_EQ(journal[0].Weight, 3 * 1024);
  for (std::size_t i = 1; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].Action, kUndoDeleteWrittenRegistry);
    EXPECT_NE(journal[i].Data.find("FOLDER|C:\\NEW"), std::string::npos) << journal[i].Data;
  }
}

TEST_F(FileActions, DeleteFilesIsUndoneByARollback) {
  WriteFile(Host("C:\\Old\\x.log"), "x");
  WriteFile(Host("C:\\Old\\y.log"), "y");
  WriteFile(Host("C:\\Old\\z.txt"), "z");
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Delete Files", {"C:\\Old", "*.log"}), 1);
  EXPECT_FALSE(fs::exists(Host("C:\\Old\\x.log")));
  EXPECT_TRUE(fs::exists(Host("C:\\Old\\z.txt")));
  ExpectBackToBefore(before);
}

}  // namespace
}  // namespace qov::actions

namespace qov::actions {
namespace {

constexpr const char* kKillChildVariable = "QOV_NATIVE_KILL_CHILD";

// The install that KillMinus9 kills: run as a process of its own (the test program again).
TEST(NativeKillChild, InstallsUntilKilled) {
  if (!std::getenv(kKillChildVariable)) GTEST_SKIP() << "run by FileActions.KillMinus9...";
  engine::SilentMode = true;
  engine::ProductCode = "{11111111-2222-3333-4444-555555555555}";
  engine::RevisionCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  engine::TargetPlatform = "Win32";
  engine::DataFolder = "C:\\Data\\";
  engine::NativeFileTable = engine::THashedStringList(
      {kGroup, "NEWHEADER", "OFFLINE\\0000ABCD\\00000001\\a.txt", "",
       "OFFLINE\\0000ABCD\\00000002\\b.txt", "", "OFFLINE\\0000ABCD\\00000003\\c.txt", "sub"});
  engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
  engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE_OLDER", "TRUE");
  RunNativeAction("Write Registry",
                  ItemsToText({"FALSE", "1", "Software\\Killed", "V", "1", "STRING"}), 1, true);
  RunNativeAction("Install Files",
                  ItemsToText({kGroup, kApp, "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                               "FALSE", "FALSE"}),
                  2, true);
  RunNativeAction("DELAYEDINSTALL", "", 0, false);
  ADD_FAILURE() << "the install was not killed";
}

TEST_F(FileActions, KillMinus9MidPhase_TheNextRunRollsBack) {
  WriteFile(Host(std::string(kApp) + "\\b.txt"), "bravo, old");
  const testing::MachineSnapshot before = Snapshot();
  // c.txt's copy hangs: the process is killed there, with its entry already on disk.
  setenv("QOV_FAULTS", (std::string(kApp) + "\\sub\\c.txt=slow:60000").c_str(), 1);
  setenv(kKillChildVariable, "1", 1);
  const pid_t child = fork();
  if (child == 0) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    execl(self.c_str(), self.c_str(), "--gtest_filter=NativeKillChild.*", nullptr);
    _exit(127);
  }
  unsetenv(kKillChildVariable);
  unsetenv("QOV_FAULTS");
  ASSERT_GT(child, 0);
  const TNativeUndoJournal journal(GetNativeJournalBase());
  bool reached = false;
  for (int i = 0; i < 3000 && !reached; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string bytes = ReadFile(journal.HostPath());
    reached = bytes.find("c.txt") != std::string::npos;
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(reached) << "the child never reached c.txt";
  EXPECT_EQ(Target("a.txt"), "alpha");
  EXPECT_EQ(Target("b.txt"), "bravo, new");

  EXPECT_TRUE(RecoverInterruptedNativeInstall());
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  EXPECT_FALSE(journal.Exists());
  EXPECT_FALSE(RecoverInterruptedNativeInstall()) << "nothing left to recover";
}

}  // namespace
}  // namespace qov::actions
