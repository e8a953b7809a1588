// RunNativeAction: queued statements run in order as one phase with one progress weight, and a
// cancel on the worker's question ends the phase and the statement.

#include "actions/native/native_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "engine/script/engine_globals.h"
#include "engine/script/script_globals.h"
#include "engine/script/worker_watch.h"
#include "engine/services/uRegEx.h"
#include "engine/ui/scripted_ui.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using platform::RegRoot;
using testing::ReadFile;

class NativeEngine : public NativeFixture {
 protected:
  static std::string Text(const std::string& key, const std::string& name) {
    return platform::MachineRegistry()
        .QueryText(RegRoot::CurrentUser, key, name)
        .value_or("<none>");
  }
  static TNativeItems Value(const std::string& name, const std::string& data) {
    return {"FALSE", "1", "Software\\Queue", name, data, "STRING"};
  }
};

TEST_F(NativeEngine, QueuedStatementsRunInOrderWithOneWeight) {
  EXPECT_TRUE(RunNativeAction("Write Registry", ItemsToText(Value("V", "first")), 1, true));
  EXPECT_TRUE(
      RunNativeAction("Edit INI File", ItemsToText({"C:\\q.ini", "S", "K", "v", "0"}), 2, true));
  EXPECT_TRUE(RunNativeAction("Write Registry", ItemsToText(Value("V", "second")), 3, true));
  EXPECT_EQ(NativeActionQueue.size(), 12u);
  EXPECT_EQ(NativeActionQueue[4], "Edit INI File");
  EXPECT_EQ(NativeActionQueue[5], "2");
  EXPECT_EQ(NativeActionQueue[7], "Win32");
  EXPECT_EQ(NativeQueueWeight, 512 + 10240 + 512);
  EXPECT_EQ(Text("Software\\Queue", "V"), "<none>") << "nothing runs before the phase";

  EXPECT_TRUE(RunNativeAction("DELAYEDINSTALL", "", 0, false));
  EXPECT_EQ(NativeResult, 1);
  EXPECT_EQ(Text("Software\\Queue", "V"), "second") << "in order: the last write wins";
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("TAVO_thMax"), "11264");
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("TAVO_thProgress"), "11264");
}

// A queued "Copy/Move Local Files" weighs the bytes of the files it will copy: those of the
// sub-folders only when it recurses, nothing when the mask matches nothing.
TEST_F(NativeEngine, AQueuedLocalCopyWeighsItsFilesBytes) {
  testing::WriteFile(Host("C:\\Src\\a.log"), std::string(1000, 'a'));
  testing::WriteFile(Host("C:\\Src\\b.txt"), std::string(300, 'b'));
  testing::WriteFile(Host("C:\\Src\\sub\\c.log"), std::string(20, 'c'));
  const struct {
    const char* mask;
    const char* recurse;
    std::int64_t weight;
  } cases[] = {{"*.log", "FALSE", 1000},
               {"*.log", "TRUE", 1020},
               {"*.*", "TRUE", 1320},
               {"*.none", "TRUE", 0}};
  for (const auto& c : cases) {
    NativeActionQueue.clear();
    NativeQueueWeight = 0;
    EXPECT_TRUE(RunNativeAction("Copy/Move Local Files",
                                ItemsToText({"C:\\Src", c.mask, "C:\\Dest", "TRUE", c.recurse, ""}),
                                1, true));
    EXPECT_EQ(NativeQueueWeight, c.weight) << c.mask << " " << c.recurse;
  }
}

TEST_F(NativeEngine, ACancelOnTheQuestionEndsThePhaseAndTheStatement) {
  auto ui = std::make_shared<engine::ScriptedUi>();
  const engine::ScopedUi scope(ui);
  engine::SilentMode = false;
  engine::GlobalVariableManager->SetValue("ABORTONERROR", "TRUE");
  ui->AnswerQuestion(engine::TQuestionAnswer::Cancel);
  RunNativeAction("Write Registry", ItemsToText(Value("A", "1")), 1, true);
  RunNativeAction("Write Registry",
                  ItemsToText({"FALSE", "1", "Software\\Locked", "B", "2", "STRING"}), 2, true);
  RunNativeAction("Write Registry", ItemsToText(Value("C", "3")), 3, true);
  const ScopedFaults faults("HKCU\\Software\\Locked=access_denied");
  EXPECT_FALSE(RunNativeAction("DELAYEDINSTALL", "", 0, false));
  EXPECT_EQ(NativeResult, 0);
  EXPECT_EQ(Text("Software\\Queue", "A"), "1");
  EXPECT_EQ(Text("Software\\Queue", "C"), "<none>") << "the walk stopped at the cancel";
  EXPECT_EQ(ui->CallsNamed("MessageBox").size(), 1u) << "one \"Setup cancelled\" box";

  // The rollback runs with the cancel flag cleared and puts it back.
  EXPECT_TRUE(RunNativeAction("ROLLBACK", "", 0, false));
  EXPECT_EQ(Text("Software\\Queue", "A"), "<none>");
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("TAVO_IsCancelled"), "TRUE");
}

// A step that hangs after a cancel: the worker reports no progress, so the watchdog gives up on
// it one interval later and the statement ends as cancelled, long before the step would have.
TEST_F(NativeEngine, AWorkerThatHangsAfterACancelIsAbandoned) {
  const ScopedFaults faults("HKCU\\Software\\Queue=slow:30000");
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine::GlobalVariableManager->SetValue("TAVO_IsCancelled", "TRUE");
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunNativeAction("Write Registry", ItemsToText(Value("A", "1")), 1, false));
  const auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_LT(waited, std::chrono::seconds(20)) << "the wait ended with the watchdog";
  EXPECT_TRUE(NativeThreadDone);
  EXPECT_EQ(NativeResult, 0);
  EXPECT_EQ(engine::GlobalVariableManager->GetValue("ABORTEDONERROR"), "TRUE");
  EXPECT_FALSE(engine::IsWatchdogArmed(engine::TWorkerKind::NativeEngine));
}

// The watchdog gave up on a worker that then ends after all, while the next run is under way:
// what it found is not told, or it would pass for that run's outcome.
TEST_F(NativeEngine, AnAbandonedWorkerThatEndsLaterLeavesTheNextRunAlone) {
  TNativeThread worker("Write Registry", ItemsToText(Value("A", "1")), 1);
  worker.Abandon();
  NativeResult = 0;
  NativeErrorText = "the next run's text";
  NativeThreadDone = false;
  worker.Execute();
  EXPECT_EQ(Text("Software\\Queue", "A"), "1") << "the worker did run to its end";
  EXPECT_TRUE(worker.DoneReported());
  EXPECT_EQ(NativeResult, 0);
  EXPECT_EQ(NativeErrorText, "the next run's text");
  EXPECT_FALSE(NativeThreadDone);
  NativeErrorText.clear();
}

// The tail of a successful install (the product's cached files and entries) is journaled with
// it: a run killed in the tail is rolled back whole; one killed while it commits has its commit
// completed, the log getting the install's entries once and none of the tail's.
TEST_F(NativeEngine, AKillInTheTailRollsBackWholeAndAKillInTheCommitCompletesIt) {
  const std::string cached = GetRevisionCacheFolder() + "setup.par";
  platform::WriteWholeFile(cached, "old list");
  const testing::MachineSnapshot before = Snapshot();
  for (const bool committing : {false, true}) {
    SCOPED_TRACE(committing ? "killed while committing" : "killed in the tail");
    ResetNativeEngine();
    ASSERT_EQ(RunAction("Write Registry", Value("V", "installed")), 1);
    engine::TProductRecordChanges tail;
    tail.Files = {cached};
    tail.Values = {{engine::kHkeyCurrentUser, "Software\\Product", "Name"}};
    ASSERT_EQ(JournalProductRecord(tail), "");
    platform::WriteWholeFile(cached, "new list");
    platform::MachineRegistry().CreateKeyAndSetValue(RegRoot::CurrentUser, "Software\\Product",
                                                     "Name", platform::RegValue::String("x"));
    TNativeUndoJournal journal(GetNativeJournalBase());
    const std::string log = GetNativeLogBase();
    if (committing) {
      // The mark is on disk and the log got its entries; the journal had not gone yet.
      TNativeItems mark = {log};
      for (const std::int64_t size : NativeLogFileSizes(log)) mark.push_back(std::to_string(size));
      journal.Record({std::string(kJournalCommitMark), ItemsToText(mark), 0, "Win32"});
      AppendNativeLog(log, {journal.Entries().front()});
    }
    journal.Close();
    ResetNativeEngine();  // the next run

    EXPECT_TRUE(RecoverInterruptedNativeInstall());
    EXPECT_FALSE(journal.Exists());
    if (!committing) {
      const testing::MachineSnapshot after = Snapshot();
      EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
      EXPECT_EQ(ReadFile(Host(cached)), "old list");
      continue;
    }
    EXPECT_EQ(Text("Software\\Queue", "V"), "installed");
    EXPECT_EQ(ReadFile(Host(cached)), "new list");
    const std::vector<TNativeUndoEntry> entries = WithoutSharedUses(ReadNativeLog(log));
    ASSERT_EQ(entries.size(), 1u) << "the install's entry, once, and none of the tail's";
    EXPECT_EQ(entries[0].Action, "Delete Written Registry");
    std::vector<std::string> kept;
    for (const auto& file : std::filesystem::directory_iterator(Host(GetRevisionCacheFolder()))) {
      if (file.path().filename().string().starts_with("keep.")) kept.push_back(file.path());
    }
    EXPECT_TRUE(kept.empty()) << "the tail's copy kept aside went with the commit";
  }
}

// The journal of a killed run of a newer engine names what this one cannot undo: the next run
// says so and changes nothing, leaving the journal for the newer engine.
TEST_F(NativeEngine, ANewerEnginesJournalIsRefusedAndLeftAsItIs) {
  ASSERT_EQ(RunAction("Write Registry", Value("V", "installed")), 1);
  const std::string journalBytes =
      "#Format\r\n2\r\n0\r\nWin32\r\nRestore Registry Tree\r\n-2147483647,Software\\Queue\r\n"
      "512\r\nWin32\r\n";
  TNativeUndoJournal journal(GetNativeJournalBase());
  testing::WriteFile(journal.HostPath(), journalBytes);
  const testing::MachineSnapshot before = Snapshot();
  ResetNativeEngine();  // the next run
  try {
    RecoverInterruptedNativeInstall();
    ADD_FAILURE() << "recovered";
  } catch (const ENativeLogError& e) {
    EXPECT_NE(std::string(e.what()).find("newer setup engine"), std::string::npos) << e.what();
  }
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  EXPECT_EQ(ReadFile(journal.HostPath()), journalBytes);
}

// A file the tail replaces whole (renamed over, or deleted) is kept aside under a second name
// where it can be: a kill in the tail still brings it back with its content and attributes, and
// a commit leaves no name of it behind.
TEST_F(NativeEngine, AFileTheTailReplacesWholeComesBackAsItWasAfterAKill) {
  const struct {
    const char* name;
    std::uint32_t attributes;
    bool deleted;  // else a new file is renamed over it
    bool committing;
    bool copied;  // kept aside as a copy, which carries the archive attribute as one on Windows
  } cases[] = {
      {"setup", platform::kFileAttributeArchive, false, false, false},
      {"setup", platform::kFileAttributeArchive, false, true, false},
      {"setup.lan", platform::kFileAttributeArchive, true, false, false},
      // Its attributes stop the rename and are cleared first.
      {"qov.lib", platform::kFileAttributeReadOnly | platform::kFileAttributeHidden, false, false,
       true},
      {"setup.par", platform::kFileAttributeNormal, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.committing ? ", killed while committing" : ""));
    ResetNativeEngine();
    const std::string cached = GetRevisionCacheFolder() + c.name;
    platform::SetFileAttributes(cached, platform::kFileAttributeNormal);
    platform::WriteWholeFile(cached, "old");
    ASSERT_EQ(platform::SetFileAttributes(cached, c.attributes), platform::kErrorSuccess);
    const testing::MachineSnapshot before = Snapshot();
    ASSERT_EQ(RunAction("Write Registry", Value("V", "installed")), 1);
    engine::TProductRecordChanges tail;
    tail.Replaced = {cached};
    ASSERT_EQ(JournalProductRecord(tail), "");
    if (c.attributes & (platform::kFileAttributeReadOnly | platform::kFileAttributeHidden)) {
      platform::SetFileAttributes(cached, platform::kFileAttributeNormal);
    }
    if (c.deleted) {
      ASSERT_EQ(platform::DeleteFile(cached), platform::kErrorSuccess);
    } else {
      platform::WriteWholeFile(cached + ".part", "new");
      ASSERT_EQ(platform::MoveFile(cached + ".part", cached, true), platform::kErrorSuccess);
    }
    TNativeUndoJournal journal(GetNativeJournalBase());
    if (c.committing) {
      const std::string log = GetNativeLogBase();
      TNativeItems mark = {log};
      for (const std::int64_t size : NativeLogFileSizes(log)) mark.push_back(std::to_string(size));
      journal.Record({std::string(kJournalCommitMark), ItemsToText(mark), 0, "Win32"});
    }
    journal.Close();
    ResetNativeEngine();  // the next run

    EXPECT_TRUE(RecoverInterruptedNativeInstall());
    std::vector<std::string> kept;
    for (const auto& file : std::filesystem::directory_iterator(Host(GetRevisionCacheFolder()))) {
      if (file.path().filename().string().starts_with("keep.")) kept.push_back(file.path());
    }
    EXPECT_TRUE(kept.empty()) << "no second name of the old file is left";
    if (c.committing) {
      EXPECT_EQ(ReadFile(Host(cached)), "new");
      continue;
    }
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
    EXPECT_EQ(ReadFile(Host(cached)), "old");
    const std::uint32_t copyMarks =
        c.copied ? platform::kFileAttributeArchive | platform::kFileAttributeNormal : 0;
    std::uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributes(cached, attributes), platform::kErrorSuccess);
    EXPECT_EQ(attributes & ~copyMarks, c.attributes & ~copyMarks);
  }
}

}  // namespace
}  // namespace qov::actions
