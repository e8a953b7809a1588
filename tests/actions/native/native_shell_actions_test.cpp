// "Create Shortcut" and "Create File Type" performed and rolled back.

#include "actions/native/native_shell_actions.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/shell_link.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using platform::RegRoot;

class ShellActions : public NativeFixture {};

TEST_F(ShellActions, CreateShortcutWritesALink_AndTheRollbackTakesItAndItsFolderAway) {
  const testing::MachineSnapshot before = Snapshot();
  // name, description, folder, target, arguments, working folder, icon file, index, show state
  EXPECT_EQ(RunAction("Create Shortcut", {"Demo", "The demo", "C:\\Menu\\Demo", "C:\\App\\demo.exe",
                                          "/x", "C:\\App", "C:\\App\\demo.ico", "2", "1"}),
            1);
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink("C:\\Menu\\Demo\\Demo.lnk", link), 0);
  EXPECT_EQ(link.target, "C:\\App\\demo.exe");
  EXPECT_EQ(link.arguments, "/x");
  EXPECT_EQ(link.workingFolder, "C:\\App\\");
  EXPECT_EQ(link.description, "The demo");
  EXPECT_EQ(link.iconLocation, "C:\\App\\demo.ico");
  EXPECT_EQ(link.iconIndex, 2);
  EXPECT_EQ(link.showCommand, platform::kSwShowMaximized);
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

TEST_F(ShellActions, CreateFileTypeWritesItsClassesKeys_AndTheRollbackRemovesThem) {
  // Every Windows has the machine's classes key that HKEY_CLASSES_ROOT writes land in.
  ASSERT_EQ(platform::MachineRegistry().CreateKey(RegRoot::LocalMachine, "Software\\Classes"), 0);
  const testing::MachineSnapshot before = Snapshot();
  // type, program, description, icon file, icon index, extensions, verbs
  EXPECT_EQ(RunAction("Create File Type",
                      {
                          "Demo.Doc",
                          "C:\\App\\demo.exe",
                          "Demo document",
                          "C:\\App\\doc.ico",
                          "1",
                          ".dmo,.dmx",
                          "\"open,\"\"%1\"\",,,\"",
                      }),
            1);
  auto text = [](const std::string& key) {
    return platform::MachineRegistry()
        .QueryText(RegRoot::ClassesRoot, key, "", platform::kKeyWow64_32Key)
        .value_or("<none>");
  };
  EXPECT_EQ(text("Demo.Doc"), "Demo document");
  EXPECT_EQ(text("Demo.Doc\\DefaultIcon"), "C:\\App\\doc.ico,1");
  EXPECT_EQ(text(".dmo"), "Demo.Doc");
  EXPECT_EQ(text(".dmx"), "Demo.Doc");
  EXPECT_EQ(text("Demo.Doc\\Shell\\open\\Command"), "\"C:\\App\\demo.exe\" %1");
  EXPECT_EQ(RunPhase("ROLLBACK"), 1);
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
}

}  // namespace
}  // namespace qov::actions
