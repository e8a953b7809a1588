#pragma once
// The language file travels appended to qov.lib: its bytes (ANSI text, as the file stands) follow
// the end of the library's ELF image (platform/image).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::engine {

// Replaces whatever is appended to the library at libPath with languageFileBytes (raw). Returns
// false when the file is no ELF file or cannot be written.
bool AppendLanguageData(const std::filesystem::path& libPath, std::string_view languageFileBytes);

// The language data appended to the library ("" when none); nullopt when the library cannot be
// read or is no ELF file.
std::optional<std::string> ReadLanguageData(const std::filesystem::path& libPath);

}  // namespace qov::engine
