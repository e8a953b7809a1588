#pragma once
// The engine's utility unit: the process-wide registry view flag that every registry access of
// the engine ORs into its access mask, small text helpers, the special-folder lookup, and the
// per-user data folder "Morvask" created at start-up.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::engine {

inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;

// 0, kKeyWow64_64Key or kKeyWow64_32Key. Written on the main thread only (start-up, the view
// switches around statements); worker threads read it at every registry call.
extern std::atomic<std::uint32_t> RegistryViewFlag;

// The per-user data folder with a trailing "\" (a Windows path), set by InitUtilityUnit.
extern std::string PerUserDataFolder;

// The name of the per-user data folder, under the user's local application-data folder.
inline constexpr std::string_view kPerUserDataFolderName = "Morvask";

// Start-up of the unit, once, before the main block runs: RegistryViewFlag := kKeyWow64_32Key
// when the program runs under WOW64 (else 0), and the file-system redirection of System32 is
// switched on for the process under WOW64 (off otherwise), then PerUserDataFolder is set and
// created with its missing parents; a folder that cannot be created is not reported.
void InitUtilityUnit();

// Text with every double quote removed.
std::string RemoveQuotes(std::string_view text);
// RemoveQuotes, then one trailing "\" removed.
std::string StripQuotesAndBackslash(std::string_view text);
// Decimal text, "-" for a negative value.
std::string Int64ToStr(std::int64_t value);

// The folder of a CSIDL with a trailing "\" (empty when unknown). Program files (38) and common
// files (43) come from the 64-bit registry view, whatever view the program runs in; the others
// as the shell gives them to the program. Leaves RegistryViewFlag at kKeyWow64_32Key under
// WOW64, else 0.
void GetSpecialFolder64(int csidl, std::string& path);

// NTFS compression has no counterpart on the host's file systems: does nothing, reports nothing.
void SetNtfsCompression(std::string_view path, bool compress);

// True when the running program is a 32-bit process on a 64-bit machine (the machine's profile).
bool RunsUnderWow64();

}  // namespace qov::engine
