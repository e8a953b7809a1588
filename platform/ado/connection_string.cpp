/*
 * Converts between the ADO connection-string syntax and the ODBC one. ParseConnectionString turns
 * text into an ordered list of pairs that keeps duplicates; FindPair reads the last match, while
 * SetPair merges matches into the first one's position. ToOdbcConnectionString picks a key mapping
 * by provider, merges Extended Properties, applies Open's user and password, and formats the
 * result with brace quoting. ConnectionStringAfterOpen and ConnectionStringWithoutPassword reparse
 * and reformat the ADO string to drop passwords, and provider driver names come from the registry
 * with ProviderDrivers defaults as fallback.
 */
#include "platform/ado/connection_string.h"

#include <algorithm>
#include <array>

#include "platform/ado/ado_types.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform::ado {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Every syntax error becomes the provider's bad-init-string error, with the reason placed inside
// the description.
[[noreturn]] void ThrowBadString(const std::string& why) {
  throw AdoError(Error{kProviderErrBadInitString,
                       "Format of the initialization string does not conform to the OLE DB "
                       "specification (" +
                           why + ").",
                       kProviderSource, "", 0});
}

// A key that matches, case ignored, gets the new value in place, keeping its position and its
// first spelling; otherwise the pair is appended. Example: setting "server"=B on [Server=A] gives
// [Server=B].
void SetPair(ConnectionPairs& pairs, std::string_view key, std::string value) {
  for (auto& pair : pairs) {
    if (AsciiEqualsIgnoringCase(pair.key, key)) {
      pair.value = std::move(value);
      return;
    }
  }
  pairs.push_back({std::string(key), std::move(value)});
}

bool HasPair(const ConnectionPairs& pairs, std::string_view key) {
  return FindPair(pairs, key).has_value();
}

void RemovePairs(ConnectionPairs& pairs, std::initializer_list<std::string_view> keys) {
  std::erase_if(pairs, [&](const ConnectionPair& pair) {
    return std::any_of(keys.begin(), keys.end(), [&](std::string_view key) {
      return AsciiEqualsIgnoringCase(pair.key, key);
    });
  });
}

// The provider's name without its version suffix ("SQLOLEDB.1" -> "SQLOLEDB").
std::string ProviderBase(std::string_view provider) {
  provider = Trim(provider);
  // Only the first dot counts, and the suffix after it must be all digits: "A.B" and "X.1.2" stay
  // as they are, while "X." becomes "X" because an empty suffix passes the check.
  const std::size_t dot = provider.find('.');
  if (dot != std::string_view::npos && std::all_of(provider.begin() + dot + 1, provider.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; })) {
    provider = provider.substr(0, dot);
  }
  return std::string(provider);
}

struct KeyMapping {
  std::string_view oledb;
  std::string_view odbc;
};

// SQL Server key names in OLE DB form with their ODBC names; keys not listed pass through
// unchanged.
constexpr std::array kSqlServerKeys = {
    KeyMapping{"Data Source", "Server"},
    KeyMapping{"Server", "Server"},
    KeyMapping{"Address", "Server"},
    KeyMapping{"Addr", "Server"},
    KeyMapping{"Network Address", "Server"},
    KeyMapping{"Initial Catalog", "Database"},
    KeyMapping{"Database", "Database"},
    KeyMapping{"User ID", "UID"},
    KeyMapping{"UID", "UID"},
    KeyMapping{"Password", "PWD"},
    KeyMapping{"PWD", "PWD"},
    KeyMapping{"Application Name", "APP"},
    KeyMapping{"Workstation ID", "WSID"},
};

constexpr std::array kDb2Keys = {
    KeyMapping{"Data Source", "Database"}, KeyMapping{"Database", "Database"},
    KeyMapping{"User ID", "UID"},          KeyMapping{"UID", "UID"},
    KeyMapping{"Password", "PWD"},         KeyMapping{"PWD", "PWD"},
};

// Keys that only the OLE DB layer reads; they never reach the driver.
constexpr std::array<std::string_view, 6> kOleDbOnlyKeys = {
    "Provider",        "Persist Security Info", "Extended Properties",
    "Connect Timeout", "General Timeout",       "Location"};

// The Driver pair comes first when a driver name is known, and a Driver key in the caller's string
// then overwrites it through SetPair. Several OLE DB keys that map to one ODBC key collapse, so
// "Data Source=A;Server=B" yields Server=B at the first one's position.
template <std::size_t N>
ConnectionPairs MapPairs(const ConnectionPairs& pairs, const std::array<KeyMapping, N>& table,
                         const std::string& driver) {
  ConnectionPairs odbc;
  if (!driver.empty()) odbc.push_back({"Driver", driver});
  for (const auto& pair : pairs) {
    if (std::any_of(kOleDbOnlyKeys.begin(), kOleDbOnlyKeys.end(),
                    [&](std::string_view key) { return AsciiEqualsIgnoringCase(pair.key, key); })) {
      continue;
    }
    std::string_view key = pair.key;
    for (const auto& mapping : table) {
      if (AsciiEqualsIgnoringCase(mapping.oledb, pair.key)) {
        key = mapping.odbc;
        break;
      }
    }
    SetPair(odbc, key, pair.value);
  }
  return odbc;
}

}  // namespace

// Walks the text once with index i. Each round skips blanks and stray ";" separators, reads a key,
// then a value, and appends the pair even when its key was seen before.
ConnectionPairs ParseConnectionString(std::string_view text) {
  ConnectionPairs pairs;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    std::string key;
    while (i < n) {
      // A doubled "=" is a literal in the key, and a single one ends it: "a==b=c" gives key "a=b"
      // and value "c".
      if (text[i] == '=') {
        if (i + 1 < n && text[i + 1] == '=') {
          key += '=';
          i += 2;
          continue;
        }
        break;
      }
      // A ";" before any "=" leaves i on it, so the check below reports a pair without "=".
      if (text[i] == ';') break;
      key += text[i++];
    }
    if (i >= n || text[i] != '=') ThrowBadString("a pair without \"=\"");
    ++i;
    key = std::string(Trim(key));
    if (key.empty()) ThrowBadString("an empty key");
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    // The opening quote decides the closing one, and doubling the closing one inside gives a
    // literal, so Password="a;""b" reads as a;"b.
    if (i < n && (text[i] == '"' || text[i] == '\'' || text[i] == '{')) {
      const char open = text[i];
      const char close = open == '{' ? '}' : open;
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == close) {
          if (i + 1 < n && text[i + 1] == close) {
            value += close;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) ThrowBadString("an unterminated quote");
      while (i < n && IsBlank(text[i])) ++i;
      // After a closing quote, only blanks may come before the next ";" or the end of the text.
      if (i < n && text[i] != ';') ThrowBadString("text after a quoted value");
    } else {
      // An unquoted value runs to the next ";" and is trimmed, so it cannot hold a ";". i stops on
      // that ";", which the next round skips.
      const std::size_t end = text.find(';', i);
      value = std::string(Trim(text.substr(i, end == std::string_view::npos ? n - i : end - i)));
      i = end == std::string_view::npos ? n : end;
    }
    pairs.push_back({std::move(key), std::move(value)});
  }
  return pairs;
}

// Searching from the back makes the last duplicate win.
std::optional<std::string> FindPair(const ConnectionPairs& pairs, std::string_view key) {
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (AsciiEqualsIgnoringCase(it->key, key)) return it->value;
  }
  return std::nullopt;
}

std::string FormatConnectionString(const ConnectionPairs& pairs) {
  std::string text;
  for (const auto& pair : pairs) {
    if (!text.empty()) text += ';';
    // Keys double "=" so the parser reads them back. Values are quoted when they hold a separator
    // or quote, have edge blanks the parser would trim, or start with a "{" it would take as a
    // brace quote.
    for (char c : pair.key) text += c == '=' ? std::string("==") : std::string(1, c);
    text += '=';
    const std::string& value = pair.value;
    const bool quote = value.find_first_of(";\"'") != std::string::npos ||
                       (!value.empty() &&
                        (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '{'));
    if (!quote) {
      text += value;
      continue;
    }
    text += '"';
    for (char c : value) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += '"';
  }
  return text;
}

std::string FormatOdbcConnectionString(const ConnectionPairs& pairs) {
  std::string text;
  for (const auto& pair : pairs) {
    if (pair.key.empty() ||
        pair.key.find_first_of(std::string_view("=;{}\0", 5)) != std::string::npos) {
      ThrowBadString("a key ODBC cannot carry");
    }
    text += pair.key;
    text += '=';
    const std::string& value = pair.value;
    // Some drivers (SQLite's) do not read braces, so values go bare unless they need them.
    const bool quote = value.find_first_of(std::string_view(";{}\0", 4)) != std::string::npos ||
                       (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
    if (quote) {
      text += '{';
      for (char c : value) text += c == '}' ? std::string("}}") : std::string(1, c);
      text += '}';
    } else {
      text += value;
    }
    // Every pair, the last one included, ends with ";". Example: key PWD with value x;y} gives
    // "PWD={x;y}}};".
    text += ';';
  }
  return text;
}

ProviderDrivers ReadProviderDrivers() {
  ProviderDrivers drivers;
  Registry& registry = MachineRegistry();
  RegValue value;
  // Each value is used only when the query succeeds and the text is non-empty; otherwise the
  // default in ProviderDrivers stays. The same RegValue is reused for both queries.
  if (registry.QueryValue(RegRoot::LocalMachine, kProvidersKey, "SQLOLEDB", value,
                          kKeyWow64_64Key) == kErrorSuccess &&
      !value.AsString().empty()) {
    drivers.sqlServer = value.AsString();
  }
  if (registry.QueryValue(RegRoot::LocalMachine, kProvidersKey, "IBMDADB2", value,
                          kKeyWow64_64Key) == kErrorSuccess &&
      !value.AsString().empty()) {
    drivers.db2 = value.AsString();
  }
  return drivers;
}

std::string ToOdbcConnectionString(std::string_view adoString, std::string_view userId,
                                   std::string_view password, const ProviderDrivers& drivers) {
  const ConnectionPairs pairs = ParseConnectionString(adoString);
  const std::string provider = ProviderBase(FindPair(pairs, "Provider").value_or(""));
  ConnectionPairs odbc;
  // With no provider, or with MSDASQL, only Provider, Persist Security Info and Extended
  // Properties are dropped. Every other pair goes through under its own name, with duplicates
  // collapsing through SetPair.
  if (provider.empty() || AsciiEqualsIgnoringCase(provider, "MSDASQL")) {
    for (const auto& pair : pairs) {
      if (AsciiEqualsIgnoringCase(pair.key, "Provider") ||
          AsciiEqualsIgnoringCase(pair.key, "Persist Security Info") ||
          AsciiEqualsIgnoringCase(pair.key, "Extended Properties")) {
        continue;
      }
      SetPair(odbc, pair.key, pair.value);
    }
  } else if (AsciiEqualsIgnoringCase(provider, "SQLOLEDB")) {
    odbc = MapPairs(pairs, kSqlServerKeys, drivers.sqlServer);
  } else if (AsciiEqualsIgnoringCase(provider, "IBMDADB2")) {
    odbc = MapPairs(pairs, kDb2Keys, drivers.db2);
  } else {
    // An unknown provider is reported under ADODB.Connection with ADO's own number 3706.
    throw AdoError(Error{kAdoErrProviderNotFound,
                         "Provider cannot be found. It may not be properly installed.",
                         "ADODB.Connection", "", 0});
  }
  // Extended Properties carry driver keywords of their own; the outer pairs come first.
  if (auto extended = FindPair(pairs, "Extended Properties");
      extended && !Trim(*extended).empty()) {
    for (auto& pair : ParseConnectionString(*extended)) {
      // Extended pairs are added without mapping and only under keys not already present, so an
      // outer pair wins over an inner one.
      if (!HasPair(odbc, pair.key)) odbc.push_back(std::move(pair));
    }
  }
  if (!userId.empty()) {
    // Both spellings are removed, since the MSDASQL branch keeps User ID as written; the argument
    // is then appended last as UID.
    RemovePairs(odbc, {"UID", "User ID"});
    odbc.push_back({"UID", std::string(userId)});
  }
  if (!password.empty()) {
    RemovePairs(odbc, {"PWD", "Password"});
    odbc.push_back({"PWD", std::string(password)});
  }
  return FormatOdbcConnectionString(odbc);
}

std::string ConnectionStringAfterOpen(std::string_view adoString) {
  ConnectionPairs pairs = ParseConnectionString(adoString);
  const std::string persist =
      std::string(Trim(FindPair(pairs, "Persist Security Info").value_or("")));
  // Only True or Yes, with case and edge blanks ignored, keep the string verbatim; any other
  // value, or none, rebuilds it without passwords.
  if (AsciiEqualsIgnoringCase(persist, "True") || AsciiEqualsIgnoringCase(persist, "Yes")) {
    return std::string(adoString);
  }
  return ConnectionStringWithoutPassword(adoString);
}

// The string is rebuilt, so spacing and quoting can differ from the input even when no password
// was present.
std::string ConnectionStringWithoutPassword(std::string_view adoString) {
  ConnectionPairs pairs = ParseConnectionString(adoString);
  RemovePairs(pairs, {"Password", "PWD"});
  for (auto& pair : pairs) {
    if (!AsciiEqualsIgnoringCase(pair.key, "Extended Properties")) continue;
    ConnectionPairs inner = ParseConnectionString(pair.value);
    RemovePairs(inner, {"Password", "PWD"});
    // The inner string is rewritten in ODBC form; a non-empty result ends with ";", so
    // FormatConnectionString then quotes it.
    pair.value = FormatOdbcConnectionString(inner);
  }
  return FormatConnectionString(pairs);
}

}  // namespace qov::platform::ado
