// The file, folder, drive and shell controls of a page: what each lists from the machine's file
// system, where preparation points it, and what a user's choice writes and hands to the target
// folder.

#include "wizard/dialogs/folder_controls.h"

#include <gtest/gtest.h>

#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {
namespace {

using namespace testing;

constexpr const char* kSupport = "C:\\setup\\";

class FolderControls : public ::testing::Test {
 protected:
  FolderControls() {
    for (const char* folder : {"C:\\Data\\Docs", "C:\\Data\\Music", "C:\\Data\\Docs\\Old"}) {
      platform::CreateDirectories(folder);
    }
    for (const char* file : {"C:\\Data\\a.txt", "C:\\Data\\b.doc", "C:\\Data\\c.bin"}) {
      platform::WriteWholeFile(file, "x");
    }
  }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(FolderControls, ListsComeFromTheFileSystem) {
  int current = -1;
  EXPECT_EQ(DirectoryListItems("C:\\Data\\", current),
            (std::vector<std::string>{"c:\\", "Data", "Docs", "Music"}));
  EXPECT_EQ(current, 1);
  EXPECT_EQ(DirectoryListItems("C:\\", current),
            DirectoryListItems("C:\\Windows\\..", current));  // ".." resolved
  EXPECT_EQ(current, 0);

  const struct {
    const char* masks;
    std::vector<std::string> files;
  } masks[] = {
      {"*.*", {"a.txt", "b.doc", "c.bin"}},
      {"*.txt;*.DOC", {"a.txt", "b.doc"}},  // several masks, case ignored
      {"*.none", {}},
      {"", {}},
  };
  for (const auto& m : masks) EXPECT_EQ(FileListItems("C:\\Data", m.masks), m.files) << m.masks;

  EXPECT_EQ(ShellListItems("C:\\Data"),
            (std::vector<std::string>{"Docs", "Music", "a.txt", "b.doc", "c.bin"}));
  EXPECT_EQ(ShellComboItems("c:\\data\\docs"),
            (std::vector<std::string>{"C:\\", "C:\\data", "C:\\data\\docs", "Z:\\"}));
  const std::vector<std::string> drives = DriveItems();
  EXPECT_EQ(drives.front(), "c:");
  EXPECT_EQ(drives.back(), "z:");
}

TEST_F(FolderControls, AShellTreeOpensTheWayToItsFolderAndKeepsTheSiblingsInPlace) {
  int current = -1;
  const std::vector<TTreeNodeRow> rows = ShellTreeRows("C:\\Data\\Docs", current);
  ASSERT_GE(current, 0);
  EXPECT_EQ(FeaturePath(rows, current), "C:\\Data\\Docs");
  EXPECT_EQ(rows[static_cast<std::size_t>(current) + 1].Text, "Old");  // its own folders shown
  EXPECT_EQ(rows[static_cast<std::size_t>(current) + 1].Level, 3);
  // Music, Docs' sibling, still lies inside Data; Z: ends the list unopened.
  bool musicInData = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].Text == "Music")
      musicInData = FeaturePath(rows, static_cast<int>(i)) == "C:\\Data\\Music";
  }
  EXPECT_TRUE(musicInData);
  EXPECT_EQ(rows.back().Text, "Z:");
  EXPECT_EQ(rows.back().Level, 0);
}

class FolderPage : public FolderControls {
 protected:
  FolderPage() {
    TestApplication();
    engine::SilentMode = false;
    engine::GlobalVariableManager->Clear();
    platform::CreateDirectories(kSupport);
    InitDialogs(kSupport);
    engine::SetScriptVariable("TARGETDIR", "C:\\Data\\Acme\\App\\", "test");
    engine::SetScriptVariable("PICKED", "C:\\Data\\b.doc", "test");
    engine::SetScriptVariable("DRIVE", "Q:\\nowhere", "test");
    const std::string file = std::string(kSupport) + "Folders.dfm";
    platform::WriteWholeFile(
        file, WriteFormFile(
                  Obj("TPoolTemplate", "Folders", {P("Caption", "Folders")},
                      {Obj("TDirectoryListBox", "dirTarget", {P("Tag", 1), P("Hint", "FOLDER")}),
                       Obj("TFileListBox", "lstFiles", {P("Hint", "PICKED"), P("Mask", "*.doc")}),
                       Obj("TDriveComboBox", "cmbDrive", {P("Tag", 100), P("Hint", "DRIVE")}),
                       Obj("TPTShellList", "lstShell", {P("Hint", "SHELL")}),
                       Obj("TPTShellCombo", "cmbShell", {P("Tag", 100), P("Hint", "FOLDER")}),
                       Obj("TEdit", "edtTarget", {P("Tag", 2), P("Hint", "TARGETDIR")})})));
    platform::WriteWholeFile(file + ".qovf", "");
    LoadDialog("0", file);
    std::string custom;
    ShowDialog("0", custom, false);  // the page's target folder split, as a showing makes it
    PrepareDialog("0");
  }
  ~FolderPage() override {
    FreeDialogs();
    engine::SilentMode = false;
  }
  static TDialogComponent& C(const char* name) {
    return *FindDialog("0")->Model().FindComponent(name);
  }
  // What the widget does when the user picks an item.
  static void Pick(const char* name, int index) {
    TDialogComponent& c = C(name);
    c.Store("ItemIndex", TFormValue::Integer(index));
    FindDialog("0")->Model().FireEvent(c, "OnChange");
  }
};

TEST_F(FolderPage, PreparedAtTheBoundValueOrTheExistingTarget) {
  // Tag 1: the nearest existing folder of TARGETDIR.
  EXPECT_EQ(C("dirTarget").TextValue("Directory"), "C:\\Data");
  // Bound to an existing file: its folder, the file selected, the mask applied.
  EXPECT_EQ(C("lstFiles").TextValue("Directory"), "C:\\Data");
  EXPECT_EQ(StringListLines(*C("lstFiles").Stored("Items.Strings")),
            std::vector<std::string>{"b.doc"});
  EXPECT_EQ(C("lstFiles").IntegerValue("ItemIndex"), 0);
  // A drive that does not exist is not applied; an unbound shell list starts at C:.
  EXPECT_EQ(C("cmbDrive").TextValue("Drive"), "C");
  EXPECT_EQ(C("lstShell").TextValue("Folder"), "C:\\");
}

TEST_F(FolderPage, AChosenFolderIsWrittenAndBecomesTheTargetWithTheProductsSubFolders) {
  Pick("dirTarget", 2);  // "Docs", below C:\Data
  EXPECT_EQ(C("dirTarget").TextValue("Directory"), "C:\\Data\\Docs");
  EXPECT_EQ(engine::GetScriptVariable("FOLDER"), "C:\\Data\\Docs");
  EXPECT_EQ(C("edtTarget").TextValue("Text"), "C:\\Data\\Docs\\Acme\\App\\");
  EXPECT_EQ(engine::GetScriptVariable("TARGETDIR"), "C:\\Data\\Docs\\Acme\\App\\");
  // The bound shell combo box follows the variable.
  EXPECT_EQ(C("cmbShell").TextValue("Folder"), "C:\\Data\\Docs");
  Pick("dirTarget", 0);  // back up to the drive's root
  EXPECT_EQ(engine::GetScriptVariable("FOLDER"), "C:\\");
}

TEST_F(FolderPage, AShellListOpensFoldersAndWritesFiles) {
  const std::vector<std::string> items = StringListLines(*C("lstShell").Stored("Items.Strings"));
  const auto data = std::find(items.begin(), items.end(), "Data") - items.begin();
  Pick("lstShell", static_cast<int>(data));
  EXPECT_EQ(C("lstShell").TextValue("Folder"), "C:\\Data");
  EXPECT_EQ(engine::GetScriptVariable("SHELL"), "C:\\Data");  // the folder changed
  Pick("lstShell", 2);                                        // a.txt, after the two folders
  EXPECT_EQ(engine::GetScriptVariable("SHELL"), "C:\\Data\\a.txt");
  EXPECT_EQ(C("lstShell").TextValue("Folder"), "C:\\Data");
}

TEST_F(FolderPage, AFileAndADriveChosenAreWrittenAsTheirFullNames) {
  Pick("lstFiles", 0);
  EXPECT_EQ(engine::GetScriptVariable("PICKED"), "C:\\Data\\b.doc");
  const std::vector<std::string> drives = StringListLines(*C("cmbDrive").Stored("Items.Strings"));
  Pick("cmbDrive", static_cast<int>(drives.size()) - 1);
  EXPECT_EQ(engine::GetScriptVariable("DRIVE"), "Z:\\");
}

}  // namespace
}  // namespace qov::wizard
