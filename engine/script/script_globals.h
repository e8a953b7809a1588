#pragma once
// The engine's shared state that the compiled script fills at start-up, read by every command.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/hashed_string_list.h"
#include "engine/script/text_lines.h"

namespace qov::engine {

// The pools a statement's parameters are searched in, in order (TStatementList); after the load it holds ScriptParameters.
using TParameterPools = std::vector<const THashedStringList*>;

extern THashedStringList ScriptCommands;
extern THashedStringList ScriptHeaders;
extern THashedStringList ScriptParameters;
extern THashedStringList ScriptFlags;
extern THashedStringList ScriptStatementMedia;
extern TParameterPools ScriptParameterPools;
extern THashedStringList PluginCommands;

extern std::string ProductCode;
extern std::string ProductName;
// The product name as loaded; ProductName may change later, this one names the ".mtx" file.
extern std::string LoadedProductName;
extern std::string CompanyName;
extern std::string SupportContact;
extern std::string HelpLinkUrl;
extern std::string UpdateInfoUrl;
extern std::string ProductComments;
extern std::string ProductVersion;
extern THashedStringList WebMediaBlocks;
extern std::int32_t MediaMode;
extern THashedStringList ComponentSizes;
extern std::string RevisionCode;
extern THashedStringList MediaFiles;
extern bool ShowLanguageDialog;
extern std::string DefaultLanguage;
extern THashedStringList NativeCommandHeaders;
extern THashedStringList BuildConstants;
extern std::uint32_t FileNameCodePage;
extern TTextLines StatementSources;
extern std::int64_t NativeTotalWeight;
extern THashedStringList NativeFileTable;

// The translation of statement texts, filled by the run set-up when a language is chosen: line i
// of each list describes one translatable text.
extern THashedStringList LanguageForms;
extern THashedStringList LanguageTexts;
extern THashedStringList LanguageComponents;
extern THashedStringList LanguageOriginals;

// The run set-up looks up every statement's group id and wants no error for those without one.
extern bool SuppressGroupIdErrors;

// Moves a loaded script into the globals above, copies ProductName into LoadedProductName and
// makes ScriptParameters the one parameter pool.
void InstallCompiledScript(TCompiledScript script);

// Reads the bytes appended to the program and installs them. On a damaged script it throws
// EScriptFormatError and leaves the globals as they were.
void LoadScriptGlobals(std::string_view appendedData);

// Empties every global above (the main block's freeing of the lists, and test isolation).
void ResetScriptGlobals();

// For a program whose process ends with its run: ResetScriptGlobals still empties the lists but
// leaves their lines to the process's end instead of freeing them one by one. A host that runs
// on after a run (tests, the demo host) does not call it.
void LeaveScriptListsToProcessEnd();

}  // namespace qov::engine
