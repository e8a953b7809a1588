#include "settings/configuration/iniModule.h"

#include <fstream>
#include <sstream>

#include "platform/com/com_error.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/text/text.h"

namespace qov::settings {
namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Moves past the delimiter at i (a comma, or a line end with CR LF counted once).
std::size_t SkipDelimiter(std::string_view text, std::size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == ',') return i + 1;
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
  return i + 1;
}

std::size_t FindDelimiter(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] != ',' && !IsLineEnd(text[i])) ++i;
  return i;
}

}  // namespace

std::string RemoverNulos(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c != '\0') result += c;
  }
  return result;
}

std::vector<std::string> ReadInputItems(std::string_view text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '"') {
      const std::size_t close = text.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      items.emplace_back(TrimSpaces(text.substr(i + 1, end - i - 1)));
      i = SkipDelimiter(text, FindDelimiter(text, end == text.size() ? end : end + 1));
      continue;
    }
    const std::size_t end = FindDelimiter(text, i);
    items.emplace_back(TrimSpaces(text.substr(i, end - i)));
    i = SkipDelimiter(text, end);
  }
  return items;
}

std::vector<IniRow> ParseIniRows(std::string_view text) {
  std::vector<IniRow> rows;
  std::string section;
  for (const std::string& item : ReadInputItems(text)) {
    if (!item.empty() && item.front() == '[') {
      // The last character goes whatever it is: "[CONEXOES" names "CONEXOE".
      section = item.size() >= 2 ? item.substr(1, item.size() - 2) : std::string();
      continue;
    }
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos) continue;
    rows.push_back({section, item.substr(0, equals), item.substr(equals + 1)});
  }
  return rows;
}

std::unique_ptr<platform::ado::Recordset> LerINIRecordset(const std::filesystem::path& path) {
  namespace ado = platform::ado;
  auto recordset = std::make_unique<ado::Recordset>();
  for (const char* name : {"Secao", "Atributo", "Valor"}) {
    recordset->AppendField(name, ado::adBSTR, 0);
  }
  recordset->OpenDisconnected();

  std::error_code error;
  std::ifstream in;
  if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw platform::ComError(platform::kErrFileNotFound, "Configuration");
  std::ostringstream content;
  content << in.rdbuf();
  for (const IniRow& row : ParseIniRows(platform::AnsiToUtf8(content.str()))) {
    recordset->AddNew();
    recordset->SetValue("Secao", row.secao);
    recordset->SetValue("Atributo", row.atributo);
    recordset->SetValue("Valor", row.valor);
    recordset->UpdateBatch();
  }
  if (recordset->RecordCount() > 0) recordset->MoveFirst();
  return recordset;
}

bool ApagarChave(std::string_view, std::string_view, std::string_view) { return false; }

std::optional<std::filesystem::path> IniHostPath(std::string_view path) {
  std::filesystem::path host;
  if (path.empty()) return std::nullopt;
  std::string windowsPath(path);
  // A bare file name is a file of the Windows folder, as the profile-string functions take it.
  if (windowsPath.find_first_of("\\/:") == std::string::npos) {
    const auto windows =
        platform::ShellFolderPath(platform::MachineRegistry(), platform::kCsidlWindows, false);
    if (!windows) return std::nullopt;
    windowsPath = *windows + "\\" + windowsPath;
  }
  if (platform::ToHostPath(windowsPath, host) != platform::kErrorSuccess) return std::nullopt;
  return host;
}

}  // namespace qov::settings
