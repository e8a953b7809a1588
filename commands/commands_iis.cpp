// The IIS commands: "Get IIS Site List", "Get IIS Site Index", "Get IIS Property",
// "Set IIS Property", "Create IIS Site", "Create Virtual Folder", "Delete IIS Site",
// "Delete Virtual Folder", "Control IIS Site" and "IIS Anonymous User". Each reads its parameters
// and hands them to one IIS operation (actions/system/miis.h), which picks the IIS 7 libraries or
// the metabase. Only the queries tell the script anything; the other commands swallow every
// failure, a number that does not convert included. The libraries that cannot be written end
// the run only where nothing guards the call (the site list and index, the anonymous user).
// "Create IIS Site", "Set IIS Property" and "Create Virtual Folder", the ones with an undo, are
// native actions on both roads: the installer has no table for them, and the own engine's journal
// and undo log take them back with the product (on the package road "Apply Changes" commits them
// with the package's phase and replays them at its removal).

#include "commands/commands_iis.h"

#include <chrono>
#include <string>
#include <vector>

#include "actions/system/miis.h"
#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/native_road.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "platform/process/command_line.h"
#include "platform/process/launcher.h"
#include "platform/text/text.h"

namespace qov::engine {

void BeginIisCommand() {
  actions::IISHostName = GetScriptVariable("IISHOST");
  actions::IISHelperFolder = SupportFolder;
}

namespace {

std::int32_t Number(std::string_view text) {
  const auto number = ParseScriptInt32(text);
  if (!number) throw EScriptRunError(NotAnIntegerText(text));
  return *number;
}

// The treatments of a parameter.
std::string Normalized(const TCommandContext& context, int n) {
  return NormalizePath(context.Expanded(n));
}
bool FlagOf(const TCommandContext& context, int n) { return IsTrueText(Normalized(context, n)); }
std::int32_t NumberOf(const TCommandContext& context, int n) {
  return Number(Normalized(context, n));
}
std::string Translated(const TCommandContext& context, int n, int textNo) {
  return NormalizePath(context.Localized(n, textNo));
}

// A result variable: the name without its dollar signs, in capitals.
void StoreIisResult(const TCommandContext& context, int n, const std::string& value) {
  SetScriptVariable(platform::AsciiUpper(VariableNameOf(context.Param(n))), value,
                    context.Origin());
}

template <class Fn>
void Swallowing(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

void DoGetIisSiteList(TCommandContext& context) {
  BeginIisCommand();
  StoreIisResult(context, 1, actions::IISGetSiteList());
}

void DoGetIisSiteIndex(TCommandContext& context) {
  BeginIisCommand();
  const std::string name = Translated(context, 1, 1);
  StoreIisResult(context, 2, std::to_string(actions::IISGetSiteIndex(name)));
}

void DoGetIisProperty(TCommandContext& context) {
  BeginIisCommand();
  // The extended flag is false when there is no "|".
  std::string site, extended;
  SplitAtSeparator(context.Param(3), site, extended, "|");
  std::string value;
  try {
    const std::string property = Normalized(context, 5);
    const std::string folder = Normalized(context, 4);
    const bool ofSite = FlagOf(context, 1);
    const std::int32_t siteId = Number(NormalizePath(ExpandVariables(site)));
    actions::IISGetProperty(siteId, ofSite, folder, property, value, IsTrueText(extended));
  } catch (const std::exception&) {
    value = actions::kIISPropertyError;
  }
  StoreIisResult(context, 6, value);
}

// The change is an install action, whose undo puts back what it changed. Like "Create IIS Site",
// it runs at once.
void DoSetIisProperty(TCommandContext& context) {
  BeginIisCommand();
  std::string site, extended;
  SplitAtSeparator(context.Param(3), site, extended, "|");
  std::vector<std::string> values;
  Swallowing([&] {
    const std::string value = Normalized(context, 6);
    const std::string property = Normalized(context, 5);
    const std::string folder = Normalized(context, 4);
    const bool ofSite = FlagOf(context, 1);
    const std::int32_t siteId = Number(NormalizePath(ExpandVariables(site)));
    values = {std::string(BoolToText(ofSite)),
              std::to_string(siteId),
              folder,
              property,
              value,
              std::string(BoolToText(IsTrueText(extended)))};
  });
  if (!values.empty() && !RunNativeStatement(context.Statement(), values, /*mayQueue=*/false))
    context.Flow().EndRequested = true;
}

// The site is made by its action, which records the undo that deletes a site it made: a rollback
// or the uninstall takes the site away again. The action runs at once,
// never queued for "Apply Changes": the IIS statements after it must see the site, and one that
// deletes it must not see it come back. A parameter that does not convert leaves the site unmade
// on either road.
void DoCreateIisSite(TCommandContext& context) {
  BeginIisCommand();
  const std::string comment = Translated(context, 1, 1);
  std::vector<std::string> values;
  Swallowing([&] {
    const std::string hostHeader = Normalized(context, 4);
    const std::string port = Normalized(context, 5);
    const std::string securePort = Normalized(context, 6);
    const std::int32_t timeout = NumberOf(context, 7);
    const bool keepAlive = FlagOf(context, 8);
    const bool logging = FlagOf(context, 9);
    const bool asp = FlagOf(context, 10);
    const bool executables = FlagOf(context, 11);
    const bool unlimited = FlagOf(context, 12);
    const bool libraryFlag = FlagOf(context, 13);
    const std::int32_t maxConnections = NumberOf(context, 14);
    const std::int32_t serverSize = NumberOf(context, 15);
    const std::string ip = Normalized(context, 3);
    const std::string siteId = Normalized(context, 2);
    auto flag = [](bool value) { return std::string(BoolToText(value)); };
    values = {comment,
              siteId,
              ip,
              hostHeader,
              port,
              securePort,
              std::to_string(timeout),
              flag(keepAlive),
              flag(logging),
              flag(asp),
              flag(executables),
              flag(unlimited),
              flag(libraryFlag),
              std::to_string(maxConnections),
              std::to_string(serverSize)};
  });
  if (!values.empty() && !RunNativeStatement(context.Statement(), values, /*mayQueue=*/false))
    context.Flow().EndRequested = true;
}

// The framework folder of an ASP.NET version code ("1" to "3"; any other text names the folder).
std::string AspNetVersion(const std::string& code) {
  if (code == "1") return "v1.1.4322";
  if (code == "2") return "v2.0.50727";
  if (code == "3") return "v4.0.30319";
  return code;
}

std::string WindowsFolder() {
  std::string system = RemoveTrailingBackslash(SystemFolder);
  return AppendBackslash(system.substr(0, system.rfind('\\')));
}

// Registers ASP.NET for the metabase path; what the tool answers is not used.
void RegisterAspNet(const std::string& version, const std::string& metabasePath) {
  const std::string folder = WindowsFolder() + "Microsoft.NET\\Framework\\" + version;
  const std::string commandLine =
      platform::JoinCommandLine({folder + "\\aspnet_regiis.exe", "-s", metabasePath});
  platform::ChildProcess child;
  if (platform::StartProcess(commandLine, folder, child) != platform::kErrorSuccess) return;
  int exitCode = 0;
  child.Wait(std::nullopt, exitCode);
}

void DoCreateVirtualFolder(TCommandContext& context) {
  BeginIisCommand();
  std::string mode, pool, permissions, version;
  SplitAtSeparator(Normalized(context, 9), mode, pool, "|");
  SplitAtSeparator(Normalized(context, 10), permissions, version, "|");
  if (version.empty()) version = "0";
  const std::string folder = Translated(context, 1, 1);
  const std::string defaultDocs = Translated(context, 12, 2);
  const std::string footer = Translated(context, 13, 3);
  std::vector<std::string> values;
  Swallowing([&] {
    const bool source = FlagOf(context, 3);
    const bool read = FlagOf(context, 4);
    const bool write = FlagOf(context, 5);
    const bool browsing = FlagOf(context, 6);
    const bool logging = FlagOf(context, 7);
    const bool indexed = FlagOf(context, 8);
    const std::int32_t appMode = Number(mode);
    const std::int32_t executeLevel = Number(permissions);
    const bool enableDefaultDoc = FlagOf(context, 11);
    const bool anonymous = FlagOf(context, 14);
    const bool ntlm = FlagOf(context, 15);
    const bool basic = FlagOf(context, 16);
    const std::string mimeMap = Normalized(context, 17);
    const std::int32_t siteId = NumberOf(context, 18);
    const std::string path = Normalized(context, 2);
    auto flag = [](bool value) { return std::string(BoolToText(value)); };
    values = {folder,
              std::to_string(siteId),
              path,
              pool,
              mimeMap,
              flag(basic),
              flag(ntlm),
              flag(anonymous),
              footer,
              defaultDocs,
              flag(enableDefaultDoc),
              std::to_string(executeLevel),
              std::to_string(appMode),
              flag(indexed),
              flag(logging),
              flag(browsing),
              flag(write),
              flag(read),
              flag(source)};
  });
  if (values.empty()) return;
  if (!RunNativeStatement(context.Statement(), values, /*mayQueue=*/false)) {
    context.Flow().EndRequested = true;
    return;
  }
  if (version != "0") {
    RegisterAspNet(AspNetVersion(version),
                   "w3svc/" + Normalized(context, 18) + "/" + actions::IISFolderPath(folder));
  }
}

void DoDeleteIisSite(TCommandContext& context) {
  BeginIisCommand();
  Swallowing([&] { actions::IISDeleteSite(NumberOf(context, 1)); });
}

void DoDeleteVirtualFolder(TCommandContext& context) {
  BeginIisCommand();
  Swallowing([&] { actions::IISDeleteSiteFolder(NumberOf(context, 1), Normalized(context, 2)); });
}

void DoControlIisSite(TCommandContext& context) {
  BeginIisCommand();
  Swallowing([&] { actions::IISControlSite(NumberOf(context, 1), Number(context.Param(2))); });
}

void DoIisAnonymousUser(TCommandContext& context) {
  BeginIisCommand();
  const std::string_view name = context.Param(1);
  if (name.empty()) return;
  CreateResultVariable(name, context.Origin());
  context.StoreResult(name, actions::IISGetAnonUser());
}

constexpr TParamSpec kSiteId{"site id", kParamNumber};
// As IISControlSite takes them.
constexpr TParamValue kSiteActions[] = {
    {"0", "start"}, {"1", "stop"}, {"2", "pause"}, {"3", "continue"}};
constexpr TParamSpec kFolder{"virtual folder", kParamPath};
// The IIS commands expand their flags (FlagOf).
constexpr TParamSpec IisFlag(std::string_view name) { return {name, kParamFlag, kParamExpanded}; }
constexpr TParamSpec kResult{"result", kParamDefines, kParamDollarForm};

const TCommandSpec kIisCommands[] = {
    {.Name = "Get IIS Site List", .Params = {kResult}, .Run = DoGetIisSiteList},
    {.Name = "Get IIS Site Index",
     .Params = {{"site description"}, kResult},
     .Run = DoGetIisSiteIndex},
    {.Name = "Get IIS Property",
     .Params = {IisFlag("of the site"),
                {"not read"},
                {"site id|extended"},
                kFolder,
                {"property"},
                kResult},
     .Run = DoGetIisProperty,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Set IIS Property",
     .Params = {IisFlag("of the site"),
                {"not read"},
                {"site id|extended"},
                kFolder,
                {"property"},
                {"value"}},
     .Run = DoSetIisProperty,
     .Traits = kCommandFsRedirectionOff | kCommandControlFlow},
    {.Name = "Create IIS Site",
     .Params = {{"description"},
                {"site id"},
                {"IP address"},
                {"host header"},
                {"port"},
                {"SSL port"},
                {"connection time-out", kParamNumber},
                IisFlag("keep-alive"),
                IisFlag("log visits"),
                IisFlag("enable ASP"),
                IisFlag("allow executables"),
                IisFlag("unlimited connections"),
                IisFlag("library flag"),
                {"maximum connections", kParamNumber},
                {"server size", kParamNumber}},
     .Run = DoCreateIisSite,
     .Traits = kCommandControlFlow},
    {.Name = "Create Virtual Folder",
     .Params = {kFolder,
                {"physical folder", kParamPath},
                IisFlag("source access"),
                IisFlag("read"),
                IisFlag("write"),
                IisFlag("directory browsing"),
                IisFlag("log visits"),
                IisFlag("index content"),
                {"application mode|pool"},
                {"execute permissions|ASP.NET version"},
                IisFlag("enable default document"),
                {"default documents"},
                {"document footer", kParamPath},
                IisFlag("anonymous"),
                IisFlag("integrated Windows"),
                IisFlag("basic"),
                {"MIME map"},
                kSiteId},
     .Run = DoCreateVirtualFolder,
     .Traits = kCommandFsRedirectionOff | kCommandControlFlow},
    {.Name = "Delete IIS Site", .Params = {kSiteId}, .Run = DoDeleteIisSite},
    {.Name = "Delete Virtual Folder",
     .Params = {kSiteId, kFolder},
     .Run = DoDeleteVirtualFolder,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Control IIS Site",
     .Params = {kSiteId, {"action", kParamNumber, kParamDefault, kSiteActions}},
     .Run = DoControlIisSite},
    {.Name = "IIS Anonymous User",
     .Params = {{"result", kParamOptionalResult}},
     .Run = DoIisAnonymousUser},
};

}  // namespace

std::span<const TCommandSpec> IisCommands() { return kIisCommands; }

}  // namespace qov::engine
