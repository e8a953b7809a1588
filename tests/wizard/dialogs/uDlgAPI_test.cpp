// The dialog registry: loading pages with their rules, replacing, failing and freeing them.

#include "wizard/dialogs/uDlgAPI.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/script/runtime_services.h"
#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/translation_table.h"

namespace qov::wizard {
namespace {

using namespace testing;

// The setup folder, written with a trailing backslash. Path() appends bare file names to it, so
// "A.dfm" becomes C:\setup\A.dfm, and the error messages below quote that full path.
constexpr const char* kFolder = "C:\\setup\\";

// Builds a page whose root is a TPoolTemplate named Page with the given caption. It holds Button1,
// with Tag 1 and an OnClick naming Button1Click, and CheckBox1. The .qovf rules in these tests
// refer to these two names, so they must match.
std::string PageFile(const char* caption) {
  return WriteFormFile(Obj("TPoolTemplate", "Page", {P("Caption", caption)},
                           {Obj("TButton", "Button1", {P("Tag", 1), I("OnClick", "Button1Click")}),
                            Obj("TRzCheckBox", "CheckBox1")}));
}

// SetUp creates the folder and initialises the registry against it. TearDown frees the registry,
// so loaded forms and translations do not carry over from one test to the next.
class DialogRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateDirectories(kFolder), platform::kErrorSuccess);
    InitDialogs(kFolder);
  }
  void TearDown() override { FreeDialogs(); }
  static std::string Path(const char* name) { return std::string(kFolder) + name; }
  static void Write(const char* name, const std::string& bytes) {
    // The helper builds the full path from kFolder and the bare name; the fixture creates that
    // folder in SetUp.
    ASSERT_EQ(platform::WriteWholeFile(Path(name), bytes), platform::kErrorSuccess);
  }

  qov::testing::ScopedPrefix prefix_;
};

// A second InitDialogs resets TAVO_IsCancelled to FALSE, stores the folder as HtmlBaseFolder
// unchanged and sets RecenterNext, whatever state the earlier call left.
TEST_F(DialogRegistryTest, LoadDialog_BuildsTheFormWithItsRules) {
  engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", "test");
  InitDialogs(kFolder);
  EXPECT_EQ(engine::GetScriptVariable("TAVO_IsCancelled"), "FALSE");
  EXPECT_EQ(HtmlBaseFolder, "C:\\setup\\");
  EXPECT_TRUE(RecenterNext);

  Write("Welcome.dfm", PageFile("Welcome"));
  // The rules live beside the page, in the same name plus .qovf, one rule per CRLF-ended line.
  Write("Welcome.dfm.qovf",
        "IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;\r\n"
        "IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False;\r\n");
  // LoadDialog must leave the process's current directory as it found it.
  const auto cwd = std::filesystem::current_path();
  EXPECT_NE(LoadDialog("0", Path("Welcome.dfm")), 0u);
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  TPoolTemplate* form = FindDialog("0");
  ASSERT_NE(form, nullptr);
  // Hint keeps only the file name, not the folder.
  EXPECT_EQ(form->Hint(), "Welcome.dfm");
  EXPECT_EQ(form->Model().Form().TextValue("Caption"), "Welcome");
  // Rules holds each line of the .qovf wrapped in double quotes and joined by commas, with the
  // line endings dropped.
  EXPECT_EQ(form->Rules,
            "\"IF (CheckBox1.Checked = True)  THEN  Button1.Enabled := True;\","
            "\"IF (CheckBox1.Checked <> True)  THEN  Button1.Enabled := False;\"");
  // CheckBox1 starts unchecked, so the second rule sets Button1.Enabled to False. After Checked
  // becomes True, the first rule sets it back to True.
  ApplyRules(*form);
  EXPECT_EQ(form->Model().FindComponent("Button1")->TextValue("Enabled"), "False");
  form->Model().SetPropertyText(*form->Model().FindComponent("CheckBox1"), "Checked", "True");
  ApplyRules(*form);
  EXPECT_EQ(form->Model().FindComponent("Button1")->TextValue("Enabled"), "True");
}

// Keys are compared without regard to case and stored upper-case. "page" is kept as "PAGE", and
// loading "Page" again replaces slot 0 instead of adding a third entry. An empty .qovf gives empty
// Rules.
TEST_F(DialogRegistryTest, LoadDialog_SameKeyAgain_ReplacesTheFormInItsSlot) {
  Write("A.dfm", PageFile("First"));
  Write("A.dfm.qovf", "");
  Write("B.dfm", PageFile("Second"));
  Write("B.dfm.qovf", "");
  LoadDialog("page", Path("A.dfm"));
  LoadDialog("7", Path("B.dfm"));
  LoadDialog("Page", Path("B.dfm"));
  ASSERT_EQ(DialogRegistry().size(), 2u);
  EXPECT_EQ(DialogRegistry()[0].first, "PAGE");
  EXPECT_EQ(FindDialog("pAgE")->Model().Form().TextValue("Caption"), "Second");
  EXPECT_EQ(FindDialog("pAgE")->Rules, "");
  // A key that was never loaded gives nullptr.
  EXPECT_EQ(FindDialog("8"), nullptr);
}

// Each failure throws to the caller with the stream or file error text. The key is still appended
// as the last registry entry. Only the case whose form loads but whose rules file is absent keeps
// a form in its slot, and its Rules stay empty.
TEST_F(DialogRegistryTest, LoadDialog_Failures_ReachTheCallerAndLeaveTheKey) {
  // A text-format form file, not the binary stream, fails with Invalid stream format.
  Write("Broken.dfm", "object Page: TPoolTemplate\r\nend\r\n");
  Write("Broken.dfm.qovf", "");
  Write("NoRules.dfm", PageFile("No rules"));
  // TChart is a class the loader cannot create, so the load fails naming it.
  Write("Alien.dfm", WriteFormFile(Obj("TPoolTemplate", "P", {}, {Obj("TChart", "Chart1")})));
  Write("Alien.dfm.qovf", "");
  const struct {
    const char* key;
    const char* file;
    std::string message;
    bool registered;  // the slot holds a form
  } cases[] = {
      {"1", "Broken.dfm", "Invalid stream format", false},
      {"2", "Alien.dfm", "Class TChart not found", false},
      {"3", "Missing.dfm",
       "Cannot open file \"C:\\setup\\Missing.dfm\". The system cannot find the file specified",
       false},
      {"4", "NoRules.dfm",
       "Cannot open file \"C:\\setup\\NoRules.dfm.qovf\". The system cannot find the file "
       "specified",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      LoadDialog(c.key, Path(c.file));
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(FindDialog(c.key) != nullptr, c.registered);
    // Each case uses a new key, so the entry just added must be the registry's last one even after
    // a failure.
    EXPECT_EQ(DialogRegistry().back().first, c.key);
  }
  EXPECT_EQ(FindDialog("4")->Rules, "");
}

// FreeDialogs empties the registry and also drops translations added with AddTranslation, so the
// lookup afterwards yields empty text.
TEST_F(DialogRegistryTest, FreeDialogs_ForgetsFormsAndTemplates) {
  Write("A.dfm", PageFile("First"));
  Write("A.dfm.qovf", "");
  LoadDialog("0", Path("A.dfm"));
  AddTranslation("A.dfm", "Button1", "Next");
  FreeDialogs();
  EXPECT_TRUE(DialogRegistry().empty());
  EXPECT_EQ(FindDialog("0"), nullptr);
  std::string text;
  LookupTranslation("A.dfm", "Button1", text);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace qov::wizard
