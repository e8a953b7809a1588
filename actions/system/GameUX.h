#pragma once
// Registration of a game with the Game Explorer, for "Create Games Explorer" and "Delete Games
// Explorer". The program carries the Game Explorer install library as its data resource "GAMEUX",
// writes it once a run into the support folder as "gameux.dll", and calls its exports
// "GameExplorerInstallA" and "GameExplorerUninstallA" on a worker thread of their own while the
// caller waits.

#include <cstdint>
#include <string>
#include <string_view>

namespace qov::actions {

inline constexpr std::int32_t kGameUxFailed = 2147483647;  // MaxInt

// The path of the written library; empty until the first write of the run.
extern std::string GameExplorerHelperPath;

// Writes the library to folder + "\gameux.dll" once a run: false when a path is remembered
// already or the write fails (the path stays remembered). The file is created anew, never through
// a link or over a file that was there: a library the program did not write is never loaded.
bool WriteGameExplorerHelper(std::string_view folder);

// The library's result, or kGameUxFailed when it was not written, does not load or lacks the
// export.
std::int32_t RegisterWithGameExplorer(std::string_view gdfBinaryPath,
                                      std::string_view installFolder, std::int32_t scope);
std::int32_t UnregisterFromGameExplorer(std::string_view gdfBinaryPath);

// Test isolation: forgets the written library.
void ResetGameExplorerHelper();

}  // namespace qov::actions
