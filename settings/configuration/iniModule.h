#pragma once
// INI helpers of the settings library: NUL removal, the whole file as a recordset of
// (section, key, value) rows, and the host path of the settings file a caller names.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/recordset.h"

namespace qov::settings {

std::string RemoverNulos(std::string_view text);

// The items of a text as Basic's comma-separated input reads them: an item ends at a comma or a
// line end; leading blanks are skipped; an item that begins with a double quote runs to the next
// one (the quotes dropped, the rest up to the comma or line end ignored); blanks are trimmed.
std::vector<std::string> ReadInputItems(std::string_view text);

struct IniRow {
  std::string secao;
  std::string atributo;
  std::string valor;
  bool operator==(const IniRow&) const = default;
};

// The rows of an INI text (UTF-8): an item beginning with "[" names the section (its first and
// last characters dropped); an item with "=" is a row split at its first "="; others are skipped.
std::vector<IniRow> ParseIniRows(std::string_view text);

// The settings recordset of a file (ANSI): fields "Secao", "Atributo", "Valor" (adBSTR), one row a
// key item, positioned on the first row. Raises ComError 53 when the file cannot be read.
std::unique_ptr<platform::ado::Recordset> LerINIRecordset(const std::filesystem::path& path);

// Deletes nothing: the library never removes a setting.
bool ApagarChave(std::string_view section, std::string_view key, std::string_view path);

// The host file a caller's path names: a Windows path of the machine, or a host path, and a bare
// file name ("app.ini") is the file in the Windows folder; nothing for a path that cannot name a
// file.
std::optional<std::filesystem::path> IniHostPath(std::string_view path);

}  // namespace qov::settings
