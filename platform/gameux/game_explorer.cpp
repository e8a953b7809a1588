#include "platform/gameux/game_explorer.h"

#include <filesystem>

#include "platform/accounts/accounts.h"
#include "platform/core/guid.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kGameUxKey = "Software\\Microsoft\\Windows\\CurrentVersion\\GameUX";
constexpr std::string_view kAllUsersKey = "Games";
constexpr std::uint32_t kView = kKeyWow64_64Key;

std::string ScopeKey(std::int32_t scope) {
  return std::string(kGameUxKey) + "\\" +
         (scope == kGisAllUsers ? std::string(kAllUsersKey) : CurrentUserSid());
}

std::vector<GameEntry> GamesIn(std::int32_t scope) {
  std::vector<GameEntry> games;
  Registry& registry = MachineRegistry();
  const std::string key = ScopeKey(scope);
  std::vector<std::string> ids;
  if (registry.EnumKeys(RegRoot::LocalMachine, key, ids, kView) != kErrorSuccess) return games;
  for (const auto& id : ids) {
    const std::string gameKey = key + "\\" + id;
    games.push_back(
        {id, scope,
         registry.QueryText(RegRoot::LocalMachine, gameKey, "ConfigGDFBinaryPath", kView)
             .value_or(""),
         registry.QueryText(RegRoot::LocalMachine, gameKey, "ConfigApplicationPath", kView)
             .value_or("")});
  }
  return games;
}

}  // namespace

std::int32_t GameExplorerInstall(std::string_view gdfBinaryPath, std::string_view installFolder,
                                 std::int32_t scope) {
  if (gdfBinaryPath.empty() || (scope != kGisCurrentUser && scope != kGisAllUsers)) {
    return kEInvalidArg;
  }
  std::filesystem::path host;
  std::error_code ec;
  if (ToHostPath(gdfBinaryPath, host) != kErrorSuccess ||
      !std::filesystem::is_regular_file(host, ec)) {
    return kHresultFileNotFound;
  }
  std::string id;
  for (const auto& game : GamesIn(scope)) {
    if (EqualsTextIgnoringCase(game.gdfBinaryPath, gdfBinaryPath)) id = game.instanceId;
  }
  if (id.empty()) id = NewGuidText();
  const std::string key = ScopeKey(scope) + "\\" + id;
  const std::vector<RegChange> changes = {
      {RegChange::Kind::SetValue, RegRoot::LocalMachine, key, "ConfigGDFBinaryPath",
       RegValue::String(gdfBinaryPath)},
      {RegChange::Kind::SetValue, RegRoot::LocalMachine, key, "ConfigApplicationPath",
       RegValue::String(installFolder)},
  };
  return MachineRegistry().ApplyChanges(changes, kView) == kErrorSuccess ? kSOk : kEFail;
}

std::int32_t GameExplorerUninstall(std::string_view gdfBinaryPath) {
  std::vector<RegChange> changes;
  for (const std::int32_t scope : {kGisAllUsers, kGisCurrentUser}) {
    for (const auto& game : GamesIn(scope)) {
      if (EqualsTextIgnoringCase(game.gdfBinaryPath, gdfBinaryPath)) {
        changes.push_back({RegChange::Kind::DeleteTree,
                           RegRoot::LocalMachine,
                           ScopeKey(scope) + "\\" + game.instanceId,
                           "",
                           {}});
      }
    }
  }
  if (changes.empty()) return kHresultNotFound;
  return MachineRegistry().ApplyChanges(changes, kView) == kErrorSuccess ? kSOk : kEFail;
}

std::vector<GameEntry> ListGames() {
  std::vector<GameEntry> games = GamesIn(kGisAllUsers);
  for (auto& game : GamesIn(kGisCurrentUser)) games.push_back(std::move(game));
  return games;
}

}  // namespace qov::platform
