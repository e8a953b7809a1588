#include "settings/connection/provider_strings.h"

#include "platform/text/text.h"

namespace qov::settings {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string DoubleQuotes(std::string_view text) {
  std::string result;
  for (char c : text) {
    result += c;
    if (c == '"') result += '"';
  }
  return result;
}

}  // namespace

std::string QuoteConnectionValue(std::string_view value) {
  const bool quote =
      value.find_first_of(";\"'") != std::string_view::npos ||
      (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '{'));
  if (!quote) return std::string(value);
  return "\"" + DoubleQuotes(value) + "\"";
}

std::string BuildConnectionString(std::string_view sgbd, std::string_view servidor,
                                  std::string_view bancoDados, std::string_view usuario,
                                  std::string_view senha) {
  const std::string name = platform::AsciiUpper(sgbd);
  if (name == kSgbdSqlServer) {
    return "Provider = SQLOLEDB.1; UID=" + QuoteConnectionValue(usuario) +
           "; Pwd=" + QuoteConnectionValue(senha) + "; Persist Security Info=False; " +
           " Initial Catalog=" + QuoteConnectionValue(bancoDados) +
           "; Data Source=" + QuoteConnectionValue(servidor);
  }
  if (name == kSgbdDb2) {
    // Extended Properties is itself a connection string, always quoted as a whole.
    const std::string extended = "database=" + QuoteConnectionValue(bancoDados);
    return "Provider=IBMDADB2.1;Password=" + QuoteConnectionValue(senha) +
           ";Persist Security Info=False;User ID=" + QuoteConnectionValue(usuario) +
           ";Data Source=" + QuoteConnectionValue(bancoDados) +
           ";Location=\"\";Extended Properties=\"" + DoubleQuotes(extended) + "\"";
  }
  return {};
}

}  // namespace qov::settings
