#include "engine/script/script_globals.h"

#include <utility>

namespace qov::engine {

THashedStringList ScriptCommands;
THashedStringList ScriptHeaders;
THashedStringList ScriptParameters;
THashedStringList ScriptFlags;
THashedStringList ScriptStatementMedia;
TParameterPools ScriptParameterPools;
THashedStringList PluginCommands;

std::string ProductCode;
std::string ProductName;
std::string LoadedProductName;
std::string CompanyName;
std::string SupportContact;
std::string HelpLinkUrl;
std::string UpdateInfoUrl;
std::string ProductComments;
std::string ProductVersion;
THashedStringList WebMediaBlocks;
std::int32_t MediaMode = 0;
THashedStringList ComponentSizes;
std::string RevisionCode;
THashedStringList MediaFiles;
bool ShowLanguageDialog = false;
std::string DefaultLanguage;
THashedStringList NativeCommandHeaders;
THashedStringList BuildConstants;
std::uint32_t FileNameCodePage = 0;
TTextLines StatementSources;
std::int64_t NativeTotalWeight = 0;
THashedStringList NativeFileTable;

THashedStringList LanguageForms;
THashedStringList LanguageTexts;
THashedStringList LanguageComponents;
THashedStringList LanguageOriginals;

bool SuppressGroupIdErrors = false;

namespace {

bool ListsEndWithProcess = false;

// Trades the globals a compiled script fills for the script's own fields.
void SwapCompiledScript(TCompiledScript& s) {
  using std::swap;
  swap(ScriptCommands, s.ScriptCommands);
  swap(ScriptHeaders, s.ScriptHeaders);
  swap(ScriptParameters, s.ScriptParameters);
  swap(ScriptFlags, s.ScriptFlags);
  swap(ProductCode, s.ProductCode);
  swap(ProductName, s.ProductName);
  swap(PluginCommands, s.PluginCommands);
  swap(CompanyName, s.CompanyName);
  swap(SupportContact, s.SupportContact);
  swap(HelpLinkUrl, s.HelpLinkUrl);
  swap(UpdateInfoUrl, s.UpdateInfoUrl);
  swap(ProductComments, s.ProductComments);
  swap(ProductVersion, s.ProductVersion);
  swap(WebMediaBlocks, s.WebMediaBlocks);
  swap(ScriptStatementMedia, s.ScriptStatementMedia);
  swap(MediaMode, s.MediaMode);
  swap(ComponentSizes, s.ComponentSizes);
  swap(RevisionCode, s.RevisionCode);
  swap(MediaFiles, s.MediaFiles);
  swap(ShowLanguageDialog, s.ShowLanguageDialog);
  swap(DefaultLanguage, s.DefaultLanguage);
  swap(NativeCommandHeaders, s.NativeCommandHeaders);
  swap(BuildConstants, s.BuildConstants);
  swap(FileNameCodePage, s.FileNameCodePage);
  swap(StatementSources, s.StatementSources);
  swap(NativeTotalWeight, s.NativeTotalWeight);
  swap(NativeFileTable, s.NativeFileTable);
}

}  // namespace

void InstallCompiledScript(TCompiledScript s) {
  SwapCompiledScript(s);
  LoadedProductName = ProductName;
  ScriptParameterPools = {&ScriptParameters};
}

void LoadScriptGlobals(std::string_view appendedData) {
  InstallCompiledScript(LoadCompiledScript(appendedData));
}

void LeaveScriptListsToProcessEnd() { ListsEndWithProcess = true; }

void ResetScriptGlobals() {
  TCompiledScript loaded;
  SwapCompiledScript(loaded);
  if (ListsEndWithProcess) {
    // A script's lists hold tens of thousands of lines, each freed on its own, while the process
    // is about to give its memory back whole. Kept reachable, so no leak is reported.
    static auto* const kept = new std::vector<TCompiledScript>;
    kept->push_back(std::move(loaded));
  }
  LoadedProductName.clear();
  ScriptParameterPools.clear();
  LanguageForms.Clear();
  LanguageTexts.Clear();
  LanguageComponents.Clear();
  LanguageOriginals.Clear();
  SuppressGroupIdErrors = false;
}

}  // namespace qov::engine
