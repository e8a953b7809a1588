// Preparing a page before it is shown: texts from their templates with the variables expanded,
// bound controls filled, support files loaded, and nothing at all in silent mode.

#include "wizard/dialogs/dialog_prepare.h"

#include <gtest/gtest.h>

#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {
namespace {

using namespace testing;

// Support folder handed to InitDialogs; the page file, its companion file and the readme and movie
// files are all written here, and the trailing backslash lets file names be appended directly, as
// in "C:\\setup\\" + "Page.dfm".
constexpr const char* kFolder = "C:\\setup\\";

class PrepareDialogTest : public ::testing::Test {
 protected:
  PrepareDialogTest() {
    TestApplication();
    engine::SilentMode = false;
    engine::GlobalVariableManager->Clear();
    platform::CreateDirectories(kFolder);
    InitDialogs(kFolder);
    // The stored value keeps doubled backslashes, so the label's expanded caption shows them as
    // stored while the Tag 2 edit is expected to show them collapsed to single ones.
    engine::SetScriptVariable("TARGETDIR", "C:\\\\Program Files\\\\Demo\\\\", "test");
    engine::SetScriptVariable("NEWLINE", "\r\n", "test");  // as the run set-up defines it
    const std::string file = std::string(kFolder) + "Page.dfm";
    // Each bound list or check box names its script variable in Hint, and a Tag marks what
    // preparation fills: 2 on the edit takes TARGETDIR, 1 on the memo takes the readme.
    platform::WriteWholeFile(
        file,
        WriteFormFile(Obj(
            "TPoolTemplate", "Page", {P("Caption", "Setup")},
            {Obj("TLabel", "lblTarget", {P("Caption", "Install to $TARGETDIR$")}),
             Obj("TEdit", "edtUnbound", {P("Text", "Kept $TARGETDIR$")}),
             Obj("TEdit", "edtTarget", {P("Tag", 2)}),
             Obj("TMemo", "memReadme", {P("Tag", 1), B("ReadOnly", true)}),
             Obj("TListBox", "lstChoice",
                 {P("Hint", "CHOICE"),
                  P("Items.Strings", TFormValue::StringList({"a", "", "b", "c"}))}),
             Obj("TCheckListBox", "lstMany",
                 {P("Hint", "MANY"), P("Items.Strings", TFormValue::StringList({"x", "y", "z"}))}),
             Obj("TRzCheckBox", "chkFlag", {P("Hint", "FLAG")})})));
    // An empty companion file named by appending ".qovf" to the page path is written before
    // LoadDialog, which is given only the .dfm path.
    platform::WriteWholeFile(file + ".qovf", "");
    // Loaded under the id "0", which C(), PrepareDialog and DetachDialog use to find the page
    // again.
    LoadDialog("0", file);
  }
  // SelectedLanguage and SilentMode are process-wide globals that tests change, so they are put
  // back here for the next test.
  ~PrepareDialogTest() override {
    FreeDialogs();
    engine::SelectedLanguage.clear();
    engine::SilentMode = false;
  }
  static TDialogComponent& C(const char* name) {
    return *FindDialog("0")->Model().FindComponent(name);
  }
  static std::vector<std::string> Lines(const char* name, const char* property) {
    return StringListLines(*C(name).Stored(property));
  }

  // Members are built before the constructor body runs and destroyed after the destructor body, so
  // the prefix is in force while all of the fixture's files are written and freed.
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(PrepareDialogTest, TextsFollowTheVariablesEachTimeThePageIsPrepared) {
  engine::SetScriptVariable("CHOICE", "b", "test");
  engine::SetScriptVariable("MANY", "x$NEWLINE$z", "test");
  engine::SetScriptVariable("FLAG", "true", "test");
  // CHOICE, MANY and FLAG are set before this first preparation because the bound lists and check
  // box read them now.
  PrepareDialog("0");
  EXPECT_EQ(C("lblTarget").TextValue("Caption"), "Install to C:\\\\Program Files\\\\Demo\\\\");
  EXPECT_EQ(C("edtUnbound").TextValue("Text"), "Kept $TARGETDIR$");          // a file's text stays
  EXPECT_EQ(C("edtTarget").TextValue("Text"), "C:\\Program Files\\Demo\\");  // collapsed
  // The empty item in the form is dropped, so "b" moves to index 1, which is the index CHOICE
  // selects.
  EXPECT_EQ(Lines("lstChoice", "Items.Strings"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(C("lstChoice").IntegerValue("ItemIndex"), 1);
  // "x$NEWLINE$z" expands to x and z on two lines, which marks items x, y and z as 1, 0, 1.
  EXPECT_EQ(Lines("lstMany", kCheckMarksProperty.data()),
            (std::vector<std::string>{"1", "0", "1"}));
  EXPECT_TRUE(C("chkFlag").BooleanValue("Checked"));
  // Preparing attaches the handler "Label1Click", which the form file never named; DetachDialog
  // removes it again.
  EXPECT_EQ(C("lblTarget").HandlerName("OnClick"), "Label1Click");

  engine::SetScriptVariable("TARGETDIR", "D:\\Other\\", "test");
  // The second preparation expands the stored template again rather than the caption left by the
  // first one, which no longer holds $TARGETDIR$.
  PrepareDialog("0");
  EXPECT_EQ(C("lblTarget").TextValue("Caption"), "Install to D:\\Other\\");
  DetachDialog("0");
  EXPECT_EQ(C("lblTarget").HandlerName("OnClick"), "");
}

// Order of lookup: readme.<language>.txt, then readme.txt, then a built-in message.
TEST_F(PrepareDialogTest, ReadmeOfTheLanguageElseThePlainOneElseTheDefaultText) {
  engine::SelectedLanguage = "German";
  PrepareDialog("0");
  EXPECT_EQ(Lines("memReadme", "Lines.Strings"),
            (std::vector<std::string>{
                "Add a readme.German.txt or readme.txt file to your project as a support "
                "file/creative to display it here."}));
  // Without a scroll bar the memo counts as read at once.
  EXPECT_EQ(C("memReadme").IntegerValue("MaxLength"), 2147483647);
  // The trailing CRLF adds no empty last line, so two lines are expected.
  platform::WriteWholeFile(std::string(kFolder) + "readme.txt", "plain\r\nreadme\r\n");
  PrepareDialog("0");
  EXPECT_EQ(Lines("memReadme", "Lines.Strings"), (std::vector<std::string>{"plain", "readme"}));
  // Once the German file exists it wins, even though readme.txt is still present.
  platform::WriteWholeFile(std::string(kFolder) + "readme.German.txt", "deutsch\r\n");
  PrepareDialog("0");
  EXPECT_EQ(Lines("memReadme", "Lines.Strings"), (std::vector<std::string>{"deutsch"}));
}

TEST_F(PrepareDialogTest, FlashFrameWithAMovie_SaysItCannotPlayItAndTouchesNoSystemFolder) {
  const std::string file = std::string(kFolder) + "Movie.dfm";
  platform::WriteWholeFile(file, WriteFormFile(Obj("TPoolTemplate", "Movie", {},
                                                   {Obj("TFlashFrame", "Flash1", {P("Tag", 1)})})));
  platform::WriteWholeFile(file + ".qovf", "");
  // A second page, "1", is loaded alongside "0"; FreeDialogs in the destructor releases both.
  LoadDialog("1", file);
  const auto caption = [] {
    return FindDialog("1")->Model().FindComponent("Flash1")->TextValue("Caption");
  };
  PrepareDialog("1");
  EXPECT_EQ(caption(), "Add a movie.swf file to your project to display it here.");
  // Only the language's own movie is there: it is the one the frame takes.
  engine::SelectedLanguage = "German";
  // Only movie.German.swf exists, with no plain movie.swf, so the frame has to pick the language's
  // file.
  platform::WriteWholeFile(std::string(kFolder) + "movie.German.swf", "FWS\x08");
  platform::WriteWholeFile(std::string(kFolder) + "flash.ocx", "shipped control");
  PrepareDialog("1");
  EXPECT_EQ(caption(), "Unable to play Flash movie");
  // A flash.ocx sits in the support folder, yet no copy may appear under these system folder
  // names.
  for (const char* copy : {"C:\\Windows\\SysWOW64\\flash.ocx", "C:\\Windows\\System32\\flash.ocx",
                           "C:\\Windows\\SysWOW64\\myflash.ocx"}) {
    EXPECT_FALSE(engine::FileExistsAnsi(copy)) << copy;
  }
}

// In silent mode preparation neither expands the template nor attaches the click handler.
TEST_F(PrepareDialogTest, SilentModeLeavesThePageAlone) {
  engine::SilentMode = true;
  PrepareDialog("0");
  EXPECT_EQ(C("lblTarget").TextValue("Caption"), "Install to $TARGETDIR$");
  EXPECT_EQ(C("lblTarget").HandlerName("OnClick"), "");
}

}  // namespace
}  // namespace qov::wizard
