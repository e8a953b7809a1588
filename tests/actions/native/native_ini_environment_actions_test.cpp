// "Edit INI File" and "Set Environment" performed and rolled back: each mode's result, and the
// machine after the rollback equal to the machine before, old values included.

#include <gtest/gtest.h>

#include "actions/native/native_engine.h"
#include "actions/native/native_environment_actions.h"
#include "actions/native/native_ini_actions.h"
#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "platform/files/file_io.h"
#include "platform/ini/profile_string.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using platform::RegRoot;
using platform::RegValue;
using testing::ReadFile;
using testing::WriteFile;

// Each case gives the list, the value to cut, and the expected text. nullopt means the value is
// not a whole item, so nothing is to be written. For example, "A, B, C" less "B" gives "A, C": the
// item's separator and space go with it.
TEST(RemoveFromIniList, CutsTheValueOutOfAList) {
  struct Case {
    const char* current;
    const char* value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"A, B, C", "B", "A, C"},    {"B", "B", ""},  // the value alone: the key goes
      {"BB", "B", std::nullopt},                    // inside another item only: left alone
      {"a,b", "B", "a"},                            // case ignored
      {"A, C", "B", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveFromIniList(c.current, c.value), c.expected) << c.current << " - " << c.value;
  }
}

// The separator on the added text shows where it went: ";C:\\App" was appended and "C:\\App;" was
// put in front. nullopt means the added elements are no longer there whole.
TEST(RemoveAddedEnvironmentText, TakesTheAddedElementsOutWhole) {
  struct Case {
    const char* why;
    const char* current;
    const char* added;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"appended, still last", "C:\\W;C:\\App", ";C:\\App", "C:\\W"},
      {"appended, another's element holds the text first", "C:\\W;C:\\App2;C:\\App", ";C:\\App",
       "C:\\W;C:\\App2"},
      {"appended, now in the middle", "C:\\W;C:\\App;C:\\B", ";C:\\App", "C:\\W;C:\\B"},
      {"in front, now after another's", "C:\\B;C:\\App;C:\\W", "C:\\App;", "C:\\B;C:\\W"},
      {"appended twice by two products: the last goes", "C:\\App;C:\\W;C:\\App", ";C:\\App",
       "C:\\App;C:\\W"},
      {"in front twice: the first goes", "C:\\App;C:\\W;C:\\App", "C:\\App;", "C:\\W;C:\\App"},
      {"several elements, as one run", "C:\\W;C:\\A;C:\\B", ";C:\\A;C:\\B", "C:\\W"},
      {"a trailing separator stays", "C:\\a;C:\\b;", "C:\\b;", "C:\\a;"},
      {"the whole value", "C:\\App", "C:\\App", ""},
      {"only inside another element: gone already", "C:\\W;C:\\App2", ";C:\\App", std::nullopt},
      {"glued to the old text (no separator): cut where it stands", "oldnew", "new", "old"},
      {"taken out by someone else", "C:\\W", ";C:\\App", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveAddedEnvironmentText(c.current, c.added), c.expected) << c.why;
  }
}

// Each test compares a snapshot of the whole machine taken before the action with one taken after
// its rollback.
class IniAndEnvironment : public NativeFixture {
 protected:
  const std::string ini_ = "C:\\App\\app.ini";
  std::string Ini() const { return ReadFile(Host(ini_)); }
  // The check runs between the action and the rollback, so it sees the changed machine, while the
  // snapshots see only the net effect.
  void PerformAndRollBack(const std::string& command, const TNativeItems& items,
                          const std::function<void()>& checkAfter) {
    const testing::MachineSnapshot before = Snapshot();
    EXPECT_EQ(RunAction(command, items), 1);
    checkAfter();
    EXPECT_EQ(RunPhase("ROLLBACK"), 1);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
  std::string Entry(const std::string& key) const {
    return platform::GetPrivateProfileString("S", key, "<none>", Host(ini_));
  }
};

TEST_F(IniAndEnvironment, EditIniFileModes_AreUndone) {
  // The file is written once, so each case depends on the previous rollback restoring it. Mode 4
  // taking "A" out of "A, B" gives "B" only if the earlier mode 3 case's "Z" was rolled back.
  WriteFile(Host(ini_), "[S]\r\nOld=1\r\nList=A, B\r\nLast=z\r\n");
  struct Case {
    const char* why;
    TNativeItems items;  // file, section, key, value, mode
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"mode 0 replaces: the old value comes back", {ini_, "S", "Old", "2", "0"}, "Old", "2"},
      {"mode 0 adds a key: it goes again", {ini_, "S", "New", "x", "0"}, "New", "x"},
      {"mode 1 on a key with a value leaves it", {ini_, "S", "Old", "9", "1"}, "Old", "1"},
      {"mode 3 puts the value in front", {ini_, "S", "List", "Z", "3"}, "List", "Z, A, B"},
      {"mode 4 takes a value out: it comes back", {ini_, "S", "List", "A", "4"}, "List", "B"},
      {"mode 2 deletes the first key: it comes back first",
       {ini_, "S", "Old", "", "2"},
       "Old",
       "<none>"},
      {"mode 2 deletes a key in the middle: it comes back there",
       {ini_, "S", "List", "", "2"},
       "List",
       "<none>"},
      {"mode 4 takes the only value out: the key comes back where it was",
       {ini_, "S", "List", "A, B", "4"},
       "List",
       "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PerformAndRollBack("Edit INI File", c.items, [&] { EXPECT_EQ(Entry(c.key), c.expected); });
  }
}

TEST_F(IniAndEnvironment, AnIniFileTheStepCreatedGoesWithTheRollback) {
  // Only the folder exists, so the action creates app.ini. The snapshot comparison then requires
  // the rollback to delete the file rather than empty it.
  platform::CreateDirectories("C:\\App");
  PerformAndRollBack("Edit INI File", {ini_, "S", "K", "v", "0"},
                     [&] { EXPECT_EQ(Entry("K"), "v"); });
}

TEST_F(IniAndEnvironment, SetEnvironment_AreUndone) {
  auto& registry = platform::MachineRegistry();
  // PATHX starts as an expandable string ending in a separator. Appending "C:\\b;" gives
  // "C:\\a;C:\\b;", which the rollback must cut back to "C:\\a;" with its type kept.
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::CurrentUser, "Environment", "PATHX",
                                          RegValue::String("C:\\a;", platform::kRegExpandSz)),
            0);
  // OLDVAR exists before every case. The replace, delete and "only when missing" cases each expect
  // "old" to be back after the previous rollback.
  ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::LocalMachine, std::string(kSystemEnvironmentKey),
                                          "OLDVAR", RegValue::String("old")),
            0);
  auto text = [&](RegRoot root, const std::string& key, const std::string& name) {
    return registry.QueryText(root, key, name, platform::kKeyWow64_64Key).value_or("<none>");
  };
  const std::string system(kSystemEnvironmentKey);
  struct Case {
    const char* why;
    TNativeItems items;  // name, value, operation, mode, record undo, system-wide
    RegRoot root;
    std::string key;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"appended to an expandable value: cut out again",
       {"PATHX", "C:\\b;", "0", "1", "TRUE", "FALSE"},
       RegRoot::CurrentUser,
       "Environment",
       "PATHX",
       "C:\\a;C:\\b;"},
      {"a new system variable: deleted again",
       {"NEWVAR", "1", "0", "2", "TRUE", "TRUE"},
       RegRoot::LocalMachine,
       system,
       "NEWVAR",
       "1"},
      {"a replaced system variable: its old text comes back",
       {"OLDVAR", "new", "0", "2", "TRUE", "TRUE"},
       RegRoot::LocalMachine,
       system,
       "OLDVAR",
       "new"},
      {"a deleted variable comes back",
       {"OLDVAR", "", "2", "2", "TRUE", "TRUE"},
       RegRoot::LocalMachine,
       system,
       "OLDVAR",
       "<none>"},
      {"set only when missing: an existing one is left",
       {"OLDVAR", "x", "1", "2", "TRUE", "TRUE"},
       RegRoot::LocalMachine,
       system,
       "OLDVAR",
       "old"},
  };
  // Cases share one machine, so a rollback that leaves anything behind also shows up in the
  // snapshot comparison of that case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    PerformAndRollBack("Set Environment", c.items,
                       [&] { EXPECT_EQ(text(c.root, c.key, c.name), c.expected); });
  }
}

}  // namespace
}  // namespace qov::actions
