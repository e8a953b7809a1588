// The machine administration commands: "Create Group", "Create User", "Delete User", "Delete
// Group", "Create Media Center", "Delete Media Center", "Create Games Explorer", "Delete Games
// Explorer", "Create Share", "Delete Share" and "Set Access Control". They run at once, store no
// result and report no failure of their own: "Create User" and the Media Center commands swallow
// every error, the share commands and "Set Access Control" leave their outcome to the trace log.

#include <optional>
#include <string>

#include "actions/system/GameUX.h"
#include "actions/system/security_objects.h"
#include "actions/system/uUserGroup.h"
#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/wow64_views.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// The parent keys of the Media Center entries. Each ends in a backslash so the application id is
// appended directly: id "MyApp" gives "...\\Applications\\MyApp".
constexpr std::string_view kMediaCenterApplications =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
constexpr std::string_view kMediaCenterStartMenu =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\"
    "Start Menu\\";
// Written as the TimeStamp DWORD of every Start Menu entry, the same fixed value for all
// applications.
constexpr std::uint32_t kMediaCenterTimeStamp = 141509460;

// The outcome the command does not examine, for the trace log.
void TraceStatus(const TCommandContext& context, std::int32_t status) {
  // Written at trace level 3, for example "\"Create Share\": system error 5".
  WriteTraceDetail(
      3, "\"" + std::string(context.Command()) + "\": system error " + std::to_string(status));
}

// A "flag" parameter: true for "TRUE" (any case) or "-1" after normalising.
bool NormalizedFlag(const TCommandContext& context, int n) {
  return IsTrueText(context.Normalized(n));
}

void DoCreateGroup(TCommandContext& context) {
  // Parameters are numbered from 1 in table order: group name is 1, description 2 and server 3.
  // The action takes the server first.
  actions::CreateLocalGroup(context.Expanded(3), context.Expanded(1), context.Localized(2, 1));
}

void DoCreateUser(TCommandContext& context) {
  try {
    // The server (8) comes first, then user name, full name, description and password. The three
    // flags 5 to 7 follow, and last the groups text of parameter 9, turned into a list.
    actions::CreateLocalUser(context.Expanded(8), context.Expanded(1), context.Localized(2, 1),
                             context.Localized(3, 2), context.Expanded(4), context.Flag(5),
                             context.Flag(6), context.Flag(7),
                             actions::ParseGroupList(context.Localized(9, 3)));
  } catch (const std::exception&) {
    // The command reports nothing, whatever failed.
  }
}

void DoDeleteUser(TCommandContext& context) {
  // The server (2) first, then the name (1). Unlike Create User, an exception from the action is
  // not caught here and leaves the command.
  actions::DeleteLocalUser(context.Expanded(2), context.Expanded(1));
}

void DoDeleteGroup(TCommandContext& context) {
  actions::DeleteLocalGroup(context.Expanded(2), context.Expanded(1));
}

void DoCreateMediaCenter(TCommandContext& context) {
  // Declared outside the try, so it lives through the catch and spans every registry call below,
  // ending only when the command returns.
  const TRegistryViewScope view;
  try {
    const std::string title = context.Localized(5, 1);
    const std::string appId = context.Expanded(4);
    platform::Registry& registry = platform::MachineRegistry();
    // Read once, so every create and set below uses the same view flag.
    const std::uint32_t access = RegistryViewFlag.load();
    const std::string applications = std::string(kMediaCenterApplications) + appId;
    // A failed create returns at once. When the Applications key fails nothing is written; when
    // the Start Menu key fails only the Applications Title is left behind.
    if (registry.CreateKey(platform::RegRoot::LocalMachine, applications, access) !=
        platform::kErrorSuccess) {
      return;
    }
    registry.SetValue(platform::RegRoot::LocalMachine, applications, "Title",
                      platform::RegValue::String(title), access);
    const std::string startMenu = std::string(kMediaCenterStartMenu) + appId;
    if (registry.CreateKey(platform::RegRoot::LocalMachine, startMenu, access) !=
        platform::kErrorSuccess) {
      return;
    }
    const auto set = [&](std::string_view name, const platform::RegValue& value) {
      registry.SetValue(platform::RegRoot::LocalMachine, startMenu, name, value, access);
    };
    set("AppId", platform::RegValue::String(appId));
    set("Title", platform::RegValue::String(title));
    set("Run", platform::RegValue::String(context.Normalized(1)));
    // Context and ImageUrl are written only when their text is non-empty, so an empty parameter
    // leaves no value rather than an empty string.
    if (const std::string text = context.Expanded(2); !text.empty()) {
      set("Context", platform::RegValue::String(text));
    }
    // The image, like the program in Run, is a path parameter and goes through Normalized; the
    // context text goes only through Expanded.
    if (const std::string image = context.Normalized(3); !image.empty()) {
      set("ImageUrl", platform::RegValue::String(image));
    }
    set("TimeStamp", platform::RegValue::Dword(kMediaCenterTimeStamp));
  } catch (const std::exception&) {
    // The command reports nothing, whatever failed.
  }
}

void DoDeleteMediaCenter(TCommandContext& context) {
  const TRegistryViewScope view;
  try {
    const std::string appId = context.Expanded(1);
    platform::Registry& registry = platform::MachineRegistry();
    const std::uint32_t access = RegistryViewFlag.load();
    // The Start Menu entry is removed before the Applications entry, the reverse of the order
    // Create Media Center makes them in.
    for (const std::string_view parent : {kMediaCenterStartMenu, kMediaCenterApplications}) {
      const std::string key = std::string(parent) + appId;
      // With an empty id the key would be the parent itself, so nothing is deleted then. A key
      // that fails to open is left alone, so a missing entry is not treated as an error.
      if (!appId.empty() && registry.OpenKey(platform::RegRoot::LocalMachine, key, access) ==
                                platform::kErrorSuccess) {
        registry.DeleteKey(platform::RegRoot::LocalMachine, key, access);
      }
    }
  } catch (const std::exception&) {
    // The command reports nothing, whatever failed.
  }
}

// An install for all users registers the game for all users (scope 3), otherwise for the
// current user (scope 2).
std::int32_t GameExplorerScope() {
  // Only the text TRUE, in any case, counts: ALLUSERS of "true" gives 3, while "1" or an empty
  // value gives 2.
  return platform::EqualsTextIgnoringCase(GetScriptVariable("ALLUSERS"), "TRUE") ? 3 : 2;
}

void DoCreateGamesExplorer(TCommandContext& context) {
  // The helper is written to the support folder again on every call, before the registration here
  // and before the unregistration below.
  actions::WriteGameExplorerHelper(NormalizePath("$SUPPORTDIR$"));
  actions::RegisterWithGameExplorer(context.Normalized(1), context.Normalized(2),
                                    GameExplorerScope());
}

void DoDeleteGamesExplorer(TCommandContext& context) {
  actions::WriteGameExplorerHelper(NormalizePath("$SUPPORTDIR$"));
  actions::UnregisterFromGameExplorer(context.Normalized(1));
}

void DoCreateShare(TCommandContext& context) {
  std::string folder, server;
  // The first parameter is taken raw and split at "|": "C:\\Data|SRV" gives folder "C:\\Data" and
  // server "SRV". Each part is then normalised on its own.
  SplitAtSeparator(context.Param(1), folder, server, "|");
  const std::int32_t status = actions::CreateShare(NormalizePath(folder), NormalizePath(server),
                                                   NormalizePath(context.Localized(2, 1)),
                                                   NormalizePath(context.Localized(3, 2)));
  // A non-zero status goes only to the trace log; nothing is raised.
  if (status != 0) TraceStatus(context, status);
}

void DoDeleteShare(TCommandContext& context) {
  std::string name, server;
  // The same split as Create Share, but on the localized parameter: "Docs|SRV" gives share "Docs"
  // on server "SRV".
  SplitAtSeparator(context.Localized(1, 1), name, server, "|");
  const std::int32_t status = actions::DeleteShare(NormalizePath(name), NormalizePath(server));
  if (status != 0) TraceStatus(context, status);
}

void DoSetAccessControl(TCommandContext& context) {
  actions::TAccessControlRequest request;
  request.ObjectName = NormalizePath(context.Localized(1, 1));
  request.AccountName = NormalizePath(context.Localized(6, 2));
  // Flags 12 to 16 choose the object kind. The loop checks every one and the last true flag wins,
  // so 12 and 14 both true gives RegistryKey. With none true, the request keeps its default kind.
  constexpr std::pair<int, platform::SecurityObjectKind> kKinds[] = {
      {12, platform::SecurityObjectKind::File},        {13, platform::SecurityObjectKind::Share},
      {14, platform::SecurityObjectKind::RegistryKey}, {15, platform::SecurityObjectKind::Service},
      {16, platform::SecurityObjectKind::Printer},
  };
  for (const auto& [n, kind] : kKinds) {
    if (NormalizedFlag(context, n)) request.Kind = kind;
  }
  // Parameters 2 to 5 and 7 to 11 map one to one onto the request's grant and reset switches;
  // parameter 6, the account, was read above.
  request.Everyone = NormalizedFlag(context, 2);
  request.CurrentUser = NormalizedFlag(context, 3);
  request.AuthenticatedUsers = NormalizedFlag(context, 4);
  request.NamedAccount = NormalizedFlag(context, 5);
  request.Read = NormalizedFlag(context, 7);
  request.Full = NormalizedFlag(context, 8);
  request.GrantMode = NormalizedFlag(context, 9);
  request.ResetEmpty = NormalizedFlag(context, 10);
  request.ResetRemove = NormalizedFlag(context, 11);
  try {
    // Only ESecurityError is caught here; any other exception leaves the command.
    actions::SetAccessControl(request);
  } catch (const actions::ESecurityError& error) {
    // A missing object or account fails this statement only; the setup goes on.
    WriteTraceLog("Set Access Control: " + std::string(error.what()));
  }
}

// Shared by four commands. Its position in each list fixes the index their Run function reads: 3
// for Create Group, 8 for Create User and 2 for the two deletes.
constexpr TParamSpec kServer{"server"};

// Each row's Params order gives the numbers from 1 that the Do functions pass to the context.
// Reordering or inserting a parameter shifts those numbers, and the matching Do function must
// change with it.
const TCommandSpec kAdminCommands[] = {
    {.Name = "Create Group",
     .Params = {{"group name"}, {"description"}, kServer},
     .Run = DoCreateGroup},
    {.Name = "Create User",
     .Params = {{"user name"},
                {"full name"},
                {"description"},
                {"password"},
                {"user cannot change the password", kParamFlag},
                {"password never expires", kParamFlag},
                {"account disabled", kParamFlag},
                kServer,
                {"groups"}},
     .Run = DoCreateUser},
    {.Name = "Delete User", .Params = {{"user name"}, kServer}, .Run = DoDeleteUser},
    {.Name = "Delete Group", .Params = {{"group name"}, kServer}, .Run = DoDeleteGroup},
    {.Name = "Create Media Center",
     .Params = {{"program", kParamPath},
                {"context"},
                {"image file", kParamPath},
                {"application id"},
                {"title"}},
     .Run = DoCreateMediaCenter,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Delete Media Center",
     .Params = {{"application id"}},
     .Run = DoDeleteMediaCenter,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Create Games Explorer",
     .Params = {{"game definition file", kParamPath}, {"install folder", kParamPath}},
     .Run = DoCreateGamesExplorer,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Delete Games Explorer",
     .Params = {{"game definition file", kParamPath}},
     .Run = DoDeleteGamesExplorer,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Create Share",
     .Params = {{"folder|server", kParamPath}, {"share name"}, {"remark"}},
     .Run = DoCreateShare,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Delete Share",
     .Params = {{"share name|server"}},
     .Run = DoDeleteShare,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Set Access Control",
     .Params = {{"object name"},
                {"grant Everyone", kParamFlag},
                {"grant the setup's user", kParamFlag},
                {"grant Authenticated Users", kParamFlag},
                {"grant the named account", kParamFlag},
                {"account name or SID"},
                {"read", kParamFlag},
                {"full control", kParamFlag},
                {"grant mode", kParamFlag},
                {"reset: empty list", kParamFlag},
                {"reset: remove list", kParamFlag},
                {"file or folder", kParamFlag},
                {"share", kParamFlag},
                {"registry key", kParamFlag},
                {"service", kParamFlag},
                {"printer", kParamFlag}},
     .Run = DoSetAccessControl},
};

}  // namespace

// The span views the static table, which lives for the whole run, so callers may keep it.
std::span<const TCommandSpec> AdminCommands() { return kAdminCommands; }

}  // namespace qov::engine
