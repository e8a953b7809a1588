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
THashedStringList StatementSources;
std::int64_t NativeTotalWeight = 0;
THashedStringList NativeFileTable;

THashedStringList LanguageForms;
THashedStringList LanguageTexts;
THashedStringList LanguageComponents;
THashedStringList LanguageOriginals;

bool SuppressGroupIdErrors = false;

void InstallCompiledScript(TCompiledScript s) {
  ScriptCommands = std::move(s.ScriptCommands);
  ScriptHeaders = std::move(s.ScriptHeaders);
  ScriptParameters = std::move(s.ScriptParameters);
  ScriptFlags = std::move(s.ScriptFlags);
  ProductCode = std::move(s.ProductCode);
  ProductName = std::move(s.ProductName);
  LoadedProductName = ProductName;
  PluginCommands = std::move(s.PluginCommands);
  CompanyName = std::move(s.CompanyName);
  SupportContact = std::move(s.SupportContact);
  HelpLinkUrl = std::move(s.HelpLinkUrl);
  UpdateInfoUrl = std::move(s.UpdateInfoUrl);
  ProductComments = std::move(s.ProductComments);
  ProductVersion = std::move(s.ProductVersion);
  WebMediaBlocks = std::move(s.WebMediaBlocks);
  ScriptStatementMedia = std::move(s.ScriptStatementMedia);
  MediaMode = s.MediaMode;
  ComponentSizes = std::move(s.ComponentSizes);
  RevisionCode = std::move(s.RevisionCode);
  MediaFiles = std::move(s.MediaFiles);
  ShowLanguageDialog = s.ShowLanguageDialog;
  DefaultLanguage = std::move(s.DefaultLanguage);
  NativeCommandHeaders = std::move(s.NativeCommandHeaders);
  BuildConstants = std::move(s.BuildConstants);
  FileNameCodePage = s.FileNameCodePage;
  StatementSources = std::move(s.StatementSources);
  NativeTotalWeight = s.NativeTotalWeight;
  NativeFileTable = std::move(s.NativeFileTable);
  ScriptParameterPools = {&ScriptParameters};
}

void LoadScriptGlobals(std::string_view appendedData) {
  InstallCompiledScript(LoadCompiledScript(appendedData));
}

namespace {

bool ListsEndWithProcess = false;

// The globals' lists, moved out.
TCompiledScript TakeScriptLists() {
  TCompiledScript s;
  s.ScriptCommands = std::move(ScriptCommands);
  s.ScriptHeaders = std::move(ScriptHeaders);
  s.ScriptParameters = std::move(ScriptParameters);
  s.ScriptFlags = std::move(ScriptFlags);
  s.PluginCommands = std::move(PluginCommands);
  s.WebMediaBlocks = std::move(WebMediaBlocks);
  s.ScriptStatementMedia = std::move(ScriptStatementMedia);
  s.ComponentSizes = std::move(ComponentSizes);
  s.MediaFiles = std::move(MediaFiles);
  s.NativeCommandHeaders = std::move(NativeCommandHeaders);
  s.BuildConstants = std::move(BuildConstants);
  s.StatementSources = std::move(StatementSources);
  s.NativeFileTable = std::move(NativeFileTable);
  return s;
}

}  // namespace

void LeaveScriptListsToProcessEnd() { ListsEndWithProcess = true; }

void ResetScriptGlobals() {
  if (ListsEndWithProcess) {
    // A script's lists hold tens of thousands of lines, each freed on its own, while the process
    // is about to give its memory back whole. Kept reachable, so no leak is reported.
    static auto* const kept = new std::vector<TCompiledScript>;
    kept->push_back(TakeScriptLists());
  }
  InstallCompiledScript(TCompiledScript{});
  ScriptParameterPools.clear();
  LanguageForms.Clear();
  LanguageTexts.Clear();
  LanguageComponents.Clear();
  LanguageOriginals.Clear();
  SuppressGroupIdErrors = false;
}

}  // namespace qov::engine
