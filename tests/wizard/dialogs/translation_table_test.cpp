// The dialogs' text templates and their translation.

#include "wizard/dialogs/translation_table.h"

#include <gtest/gtest.h>

#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/controls/dialog_component.h"

namespace qov::wizard {
namespace {

using namespace testing;

// Translations, script variables, the selected language and the language lists are all global, so
// they are cleared both before and after each test.
class TranslationTableTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ClearTranslations();
    engine::ClearVariables();
    engine::SelectedLanguage.clear();
    engine::LanguageForms.Clear();
    engine::LanguageComponents.Clear();
    engine::LanguageTexts.Clear();
  }
  // The three language lists are parallel and are appended together, so an index refers to the
  // same form, component and text in each.
  static void AddLanguageText(const char* form, const char* component, const char* text) {
    engine::LanguageForms.Add(form);
    engine::LanguageComponents.Add(component);
    engine::LanguageTexts.Add(text);
  }
  // Wraps the out-parameter call; an empty result means no entry was found.
  static std::string Lookup(const char* form, const char* component) {
    std::string text;
    LookupTranslation(form, component, text);
    return text;
  }
};

TEST_F(TranslationTableTest, Templates_TheFirstTextStaysAndKeysIgnoreCase) {
  AddTranslation("Welcome.dfm", "lblTitle", "Welcome to $TITLE$");
  // The second text for the same key is ignored, so the first one stays as the template.
  AddTranslation("Welcome.dfm", "lblTitle", "changed by a rule");
  EXPECT_EQ(Lookup("Welcome.dfm", "lblTitle"), "Welcome to $TITLE$");
  EXPECT_EQ(Lookup("WELCOME.DFM", "LBLTITLE"), "Welcome to $TITLE$");
  // The dialog file is part of the key: another page's lblTitle has its own template.
  AddTranslation("Finish.dfm", "lblTitle", "Done");
  EXPECT_EQ(Lookup("Finish.dfm", "lblTitle"), "Done");
  EXPECT_EQ(Lookup("Other.dfm", "lblTitle"), "");
  ClearTranslations();
  EXPECT_EQ(Lookup("Welcome.dfm", "lblTitle"), "");
}

// The language entry matches despite different case in both the form name and the component name.
// lblOther has no language entry, so it falls back to the file's text.
TEST_F(TranslationTableTest, SelectedLanguage_GivesTheTemplateWhereItHasAnEntry) {
  AddLanguageText("welcome.DFM", "LBLTITLE", "Bienvenue");
  engine::SelectedLanguage = "French";
  AddTranslation("Welcome.dfm", "lblTitle", "Welcome");
  AddTranslation("Welcome.dfm", "lblOther", "Other");
  EXPECT_EQ(Lookup("Welcome.dfm", "lblTitle"), "Bienvenue");
  EXPECT_EQ(Lookup("Welcome.dfm", "lblOther"), "Other");
  std::string text;
  // FindLanguageText also falls back to the file's text when the language has no entry.
  FindLanguageText("Welcome.dfm", "lblOther", text);
  EXPECT_EQ(text, "Other");

  // Without a selected language the file's text is the template.
  ClearTranslations();
  engine::SelectedLanguage.clear();
  AddTranslation("Welcome.dfm", "lblTitle", "Welcome");
  EXPECT_EQ(Lookup("Welcome.dfm", "lblTitle"), "Welcome");
}

TEST_F(TranslationTableTest, TranslateCaption_ExpandsTheTemplateAnew) {
  const auto dialog = TFormModel::Build(
      Obj("TPoolTemplate", "Welcome", {},
          {Obj("TLabel", "lblTitle", {P("Caption", "Welcome to $TITLE$")}), Obj("TEdit", "Edit1")}),
      {});
  TDialogComponent& label = *dialog->FindComponent("lblTitle");
  // The template is registered from the caption before anything expands it.
  AddTranslation("Welcome.dfm", "lblTitle", label.TextValue("Caption"));
  engine::SetScriptVariable("TITLE", "Acme", "test");
  TranslateCaption(*dialog, label, "Welcome.dfm");
  EXPECT_EQ(label.TextValue("Caption"), "Welcome to Acme");
  engine::SetScriptVariable("TITLE", "Acme 2", "test");
  // The second call starts again from the stored template, not from the expanded caption, so the
  // new TITLE value appears.
  TranslateCaption(*dialog, label, "Welcome.dfm");
  EXPECT_EQ(label.TextValue("Caption"), "Welcome to Acme 2");
  // A component without a Caption is left alone.
  TDialogComponent& edit = *dialog->FindComponent("Edit1");
  AddTranslation("Welcome.dfm", "Edit1", "x");
  // Edit1 has no Caption property, so its Text stays empty despite the registered template "x".
  TranslateCaption(*dialog, edit, "Welcome.dfm");
  EXPECT_EQ(edit.TextValue("Text"), "");
}

}  // namespace
}  // namespace qov::wizard
