#pragma once
// The Game Explorer of the emulated machine: games registered in the registry, where the Game
// Explorer keeps them, under a new instance GUID:
//
//   HKLM\Software\Microsoft\Windows\CurrentVersion\GameUX\Games\{GUID}         all users
//   HKLM\Software\Microsoft\Windows\CurrentVersion\GameUX\<user SID>\{GUID}    the current user
//       ConfigGDFBinaryPath  the file that carries the game definition
//       ConfigApplicationPath  the game's install folder
//
// Results are HRESULTs, as the install library returns them. Registering a definition file that
// is registered already in that scope updates the entry in place (one entry per game).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::platform {

inline constexpr std::int32_t kGisCurrentUser = 2;
inline constexpr std::int32_t kGisAllUsers = 3;

inline constexpr std::int32_t kSOk = 0;
inline constexpr std::int32_t kEInvalidArg = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::int32_t kHresultFileNotFound = static_cast<std::int32_t>(0x80070002u);
inline constexpr std::int32_t kHresultNotFound = static_cast<std::int32_t>(0x80070490u);
inline constexpr std::int32_t kEFail = static_cast<std::int32_t>(0x80004005u);

std::int32_t GameExplorerInstall(std::string_view gdfBinaryPath, std::string_view installFolder,
                                 std::int32_t scope);
// Removes the game's entries in both scopes; kHresultNotFound when none.
std::int32_t GameExplorerUninstall(std::string_view gdfBinaryPath);

struct GameEntry {
  std::string instanceId;  // "{...}"
  std::int32_t scope = 0;
  std::string gdfBinaryPath;
  std::string installFolder;
};
std::vector<GameEntry> ListGames();

}  // namespace qov::platform
