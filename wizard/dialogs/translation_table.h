#pragma once
// The dialogs' text templates: the first time a control's text is met, the text to show (the
// selected language's, else the dialog file's) is kept under "<dialog file>.<component>"; later
// preparations and progress refreshes show the template with the variables expanded anew.

#include <string>
#include <string_view>

#include "engine/vars/hash_table.h"

namespace qov::wizard {

class TDialogComponent;

// Case-insensitive keys; created with the unit, emptied by FreeDialogs.
engine::TStringHashTable& TranslationTable();

// The template under Form "." Component; empty when there is none.
void LookupTranslation(std::string_view form, std::string_view component, std::string& text);
// Stores a template unless the key is already there (the first text met stays).
void AddTranslation(std::string_view form, std::string_view component, std::string_view fileText);
// Whether the loaded language file has a text for the pair.
bool HasLanguageText(std::string_view form, std::string_view component);
// The selected language's text for the pair, else the template.
void FindLanguageText(std::string_view form, std::string_view component, std::string& text);
// Sets the component's Caption (when it publishes one) to its expanded template.
class TFormModel;
void TranslateCaption(TFormModel& dialog, TDialogComponent& component, std::string_view form);
void ClearTranslations();

}  // namespace qov::wizard
