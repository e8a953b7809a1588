// "Write Registry" performed and undone: the registry after the rollback equals the registry
// before, also when a value was replaced, a key chain was created, or a step failed mid-way.

#include "actions/native/native_registry_actions.h"

#include <gtest/gtest.h>

#include "actions/native/native_engine.h"
#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using platform::RegRoot;
using platform::RegValue;

class WriteRegistry : public NativeFixture {
 protected:
  static platform::Registry& Reg() { return platform::MachineRegistry(); }
  static std::vector<TNativeUndoEntry> Journal() {
    return TNativeUndoJournal(GetNativeJournalBase()).Entries();
  }
};

TEST_F(WriteRegistry, PerformThenRollback_LeavesTheRegistryAsBefore) {
  ASSERT_EQ(
      Reg().CreateKeyAndSetValue(RegRoot::CurrentUser, "Software\\Old", "Kept", RegValue::Dword(7)),
      0);
  ASSERT_EQ(Reg().CreateKeyAndSetValue(RegRoot::CurrentUser, "Software\\Old", "List",
                                       RegValue::MultiString({"a", "b"})),
            0);
  struct Case {
    const char* why;
    TNativeItems items;
    RegRoot root;
    const char* key;
    const char* name;
    RegValue expected;
    std::int64_t undoWeight;
  };
  const Case cases[] = {
      {"a new value in an existing key",
       {"FALSE", "1", "Software\\Old", "New", "text", "STRING"},
       RegRoot::CurrentUser,
       "Software\\Old",
       "New",
       RegValue::String("text"),
       512},
      {"two new key levels: each is removed again",
       {"FALSE", "1", "Software\\Old\\A\\B", "N", "5", "INTEGER"},
       RegRoot::CurrentUser,
       "Software\\Old\\A\\B",
       "N",
       RegValue::Dword(5),
       1536},
      {"an existing DWORD replaced by text: its old type and data come back",
       {"FALSE", "1", "Software\\Old", "Kept", "now text", "STRING"},
       RegRoot::CurrentUser,
       "Software\\Old",
       "Kept",
       RegValue::String("now text"),
       512},
      {"an append to a multi-string: the old list comes back",
       {"FALSE", "1", "Software\\Old", "List", "c", "APPEND"},
       RegRoot::CurrentUser,
       "Software\\Old",
       "List",
       RegValue::MultiString({"a", "b", "c"}),
       512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const testing::MachineSnapshot before = Snapshot();
    EXPECT_EQ(RunAction("Write Registry", c.items), 1);
    EXPECT_NE(before, Snapshot());
    RegValue value;
    ASSERT_EQ(Reg().QueryValue(c.root, c.key, c.name, value), 0);
    EXPECT_EQ(value, c.expected);
    const std::vector<TNativeUndoEntry> journal = WithoutSharedUses(Journal());
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].Weight, c.undoWeight);

    EXPECT_EQ(RunPhase("ROLLBACK"), 1);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
    EXPECT_TRUE(Journal().empty());
  }
}

TEST_F(WriteRegistry, KeepRecordsNothing_AndAFailedWriteDropsItsEntry) {
  EXPECT_EQ(RunAction("Write Registry", {"TRUE", "1", "Software\\K", "V", "x", "STRING"}), 1);
  EXPECT_TRUE(Journal().empty());
  // "12a" is no DWORD: the step fails (skipped in silent mode) and leaves no entry behind.
  EXPECT_EQ(RunAction("Write Registry", {"FALSE", "1", "Software\\K", "N", "12a", "INTEGER"}), 1);
  EXPECT_TRUE(Journal().empty());
  RegValue value;
  EXPECT_NE(Reg().QueryValue(RegRoot::CurrentUser, "Software\\K", "N", value), 0);
}

TEST_F(WriteRegistry, AccessDeniedMidPhase_RollbackRestoresEverything) {
  const testing::MachineSnapshot before = Snapshot();
  RunNativeAction("Write Registry",
                  ItemsToText({"FALSE", "1", "Software\\App", "A", "1", "STRING"}), 1, true);
  RunNativeAction("Write Registry",
                  ItemsToText({"FALSE", "1", "Software\\Locked\\Deep", "B", "2", "STRING"}), 2,
                  true);
  RunNativeAction("Write Registry",
                  ItemsToText({"FALSE", "1", "Software\\App", "C", "3", "STRING"}), 3, true);
  {
    const ScopedFaults faults("HKCU\\Software\\Locked=access_denied");
    EXPECT_EQ(RunPhase("DELAYEDINSTALL"), 1);  // a failed step is skipped, the phase goes on
  }
  RegValue value;
  EXPECT_EQ(Reg().QueryValue(RegRoot::CurrentUser, "Software\\App", "C", value), 0);
  EXPECT_NE(Reg().OpenKey(RegRoot::CurrentUser, "Software\\Locked"), 0);
  EXPECT_EQ(WithoutSharedUses(Journal()).size(), 2u);  // the failed step's entry was dropped

  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_F(WriteRegistry, RollbackKeepsAKeyThatNowHoldsSomeoneElsesValue) {
  EXPECT_EQ(
      RunAction("Write Registry", {"FALSE", "1", "Software\\Shared\\Sub", "Mine", "1", "STRING"}),
      1);
  ASSERT_EQ(
      Reg().SetValue(RegRoot::CurrentUser, "Software\\Shared", "Theirs", RegValue::String("x")), 0);
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  EXPECT_NE(Reg().OpenKey(RegRoot::CurrentUser, "Software\\Shared\\Sub"), 0);
  EXPECT_EQ(Reg().OpenKey(RegRoot::CurrentUser, "Software\\Shared"), 0);
}

TEST_F(WriteRegistry, RootTextsRoundTrip) {
  std::uint32_t root = 0;
  ASSERT_TRUE(RootFromIndex("2", root));
  EXPECT_EQ(RootHandleText(root), "-2147483646");
  std::uint32_t back = 0;
  ASSERT_TRUE(RootFromHandleText("-2147483646", back));
  EXPECT_EQ(back, root);
  EXPECT_FALSE(RootFromIndex("4", root));
  EXPECT_FALSE(RootFromHandleText("12", back));
}

}  // namespace
}  // namespace qov::actions
