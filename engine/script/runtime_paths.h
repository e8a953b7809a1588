#pragma once
// Runtime services on paths, files, the engine cache and the size texts of wizard pages. Paths
// are Windows paths of the emulated machine.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// The key under which a product records its engine cache folder (default value), + ProductCode.
inline constexpr std::string_view kEngineCacheKey = "SOFTWARE\\Kelvorn\\Sorvanta\\Ident.Cache\\";

// Where an installed product records its uninstall command, + its title.
inline constexpr std::string_view kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The folder of a Windows path with its trailing "\" ("" when the path has no "\"), and the name
// after the last "\".
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);

// The program path of an "UninstallString": the first double quote dropped and everything from
// the next one on cut.
std::string UninstallProgram(std::string text);

// Removes the folder and everything in it (up to three passes, for files still held on the
// first), links as links: nothing outside the folder is touched.
void RemoveFolderTree(const std::string& folder);

// ExpandVariables, then "\\" -> "\" in one pass; a text that began with "\\" keeps both (UNC).
std::string NormalizePath(std::string_view text);
// One pass of the replacement above, without the expansion.
std::string CollapseDoubleBackslashes(std::string_view text);

// The line that begins at `at`, without its break (CR LF, LF or CR); `at` moves past the break.
std::string_view NextLine(std::string_view text, std::size_t& at);
// The lines of an ANSI text file, as UTF-8. Empty when it cannot be read; readable, when given,
// tells that case from an empty file.
std::vector<std::string> ReadAnsiLines(std::string_view windowsPath, bool* readable = nullptr);

// Asks the user for the setup's sources until a chosen folder holds the source marker (a file
// named `marker`) directly or in its "data\" sub-folder: that folder with "\". nullopt when the
// user cancels; a silent run asks nothing and counts as cancelled. The taskbar shows the paused
// state while the folder browser is open.
std::optional<std::string> AskForSetupSources(std::string_view marker, std::uintptr_t owner);

// A page of the setup is its form file, SupportFolder + name + kDialogFileSuffix, and its rules
// file, the form file's name + kDialogRulesSuffix.
inline constexpr std::string_view kDialogFileSuffix = ".dfm";
inline constexpr std::string_view kDialogRulesSuffix = ".qovf";
std::string GetDialogFileName(std::string_view name);

// Size of the first entry matching the path (wildcards allowed); 0 when none.
std::int64_t GetFileSize64(std::string_view path);

// Whether an existing file (not a folder) is there.
bool FileExistsAnsi(std::string_view path);

// The offset where data appended to a program or library file begins (the end of its ELF image);
// 0 when the file cannot be read or is no ELF file.
std::uint64_t GetImageEnd(std::string_view hostPath);

// Takes the leading part of a dotted version: "5.1.2600" gives 5, then 1, then 2600, then 0.
// A part before a "." that is no integer raises EConvertError; a last part that is none gives 0.
int TakeVersionPart(std::string& version);

// The folder that holds every setup's engine cache folder, with a trailing "\" (OVERRIDECACHE as
// it stands when set). Never raises.
std::string GetEngineCacheRoot(bool allUsers);
// True when the per-user cache holds no component file of this setup, so the all-users cache is
// the one to use.
bool UseCommonEngineCache(std::string_view msiFileName);
// The engine cache folder name of this setup: InstalledCacheFolderName when MediaMode is 3, else
// RevisionCode.
std::string EngineCacheFolderName();

bool IsNtAdministrator();
// Program Files for an administrator, else the parent of the documents folder; ends in "\".
std::string GetDefaultProgramRoot();

// "1,048,575 bytes", "1,024 KB", "5,120 MB" with the current message texts for the units.
std::string FormatByteSize(std::int64_t value);

// -1 when TARGETDIR is empty, else the free bytes on its drive.
std::int64_t GetTargetFreeSpace();
std::string GetFreeSpaceText();
// Sizes of the selected components that are not deleted, less InstalledComponentsSize.
std::int64_t GetSelectedComponentsSize();
std::string GetRequiredSpaceText();
std::int64_t GetRemainingSpace();
std::string GetRemainingSpaceText();
// The number on the line after the first line of ComponentSizes equal to the component (case
// ignored); 0 when none (or when the match is the last line). A size line that is no number
// raises EConvertError.
std::int64_t GetComponentSize(std::string_view component);
std::string GetComponentSizeText(std::string_view component);
std::string GetComponentDescription(std::string_view component);

}  // namespace qov::engine
