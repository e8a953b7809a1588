#include "wizard/dialogs/translation_table.h"

#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "platform/text/text.h"
#include "wizard/controls/dialog_component.h"

namespace qov::wizard {

namespace {

std::string KeyOf(std::string_view form, std::string_view component) {
  std::string key(form);
  key += '.';
  key += component;
  return key;
}

}  // namespace

engine::TStringHashTable& TranslationTable() {
  static engine::TStringHashTable table(false, 0, 2.0);
  return table;
}

void LookupTranslation(std::string_view form, std::string_view component, std::string& text) {
  text.clear();
  TranslationTable().TryGetValue(KeyOf(form, component), text);
}

void AddTranslation(std::string_view form, std::string_view component, std::string_view fileText) {
  const std::string key = KeyOf(form, component);
  if (TranslationTable().ContainsKey(key)) return;
  std::string text(fileText);
  if (!engine::SelectedLanguage.empty()) {
    std::string language;
    FindLanguageText(form, component, language);
    if (!language.empty()) text = language;
  }
  TranslationTable().Put(key, text);
}

namespace {

// The line of the loaded language file for the pair; -1 when it has none.
int LanguageLine(std::string_view form, std::string_view component) {
  const std::size_t count =
      std::min({engine::LanguageForms.Count(), engine::LanguageComponents.Count(),
                engine::LanguageTexts.Count()});
  for (std::size_t i = 0; i < count; ++i) {
    if (platform::AsciiEqualsIgnoringCase(engine::LanguageForms[i], form) &&
        platform::AsciiEqualsIgnoringCase(engine::LanguageComponents[i], component)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

bool HasLanguageText(std::string_view form, std::string_view component) {
  return LanguageLine(form, component) >= 0;
}

void FindLanguageText(std::string_view form, std::string_view component, std::string& text) {
  const int line = LanguageLine(form, component);
  if (line >= 0) {
    text = engine::LanguageTexts[static_cast<std::size_t>(line)];
    return;
  }
  LookupTranslation(form, component, text);
}

void TranslateCaption(TFormModel& dialog, TDialogComponent& component, std::string_view form) {
  std::string text;
  LookupTranslation(form, component.Name(), text);
  text = engine::ExpandVariables(text);
  const TPropertyInfo* caption = component.Class().FindProperty("Caption");
  if (caption == nullptr || caption->Kind != TPropKind::String) return;
  if (component.TextValue("Caption") != text) dialog.SetPropertyText(component, "Caption", text);
}

void ClearTranslations() { TranslationTable().Clear(); }

}  // namespace qov::wizard
