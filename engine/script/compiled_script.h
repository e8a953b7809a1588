#pragma once
// The compiled setup script: 27 items of ANSI (Windows-1252) text, one item a line or a list of
// lines closed by a line that is exactly "$", CR LF between lines. The setup builder writes it
// behind the program's image; the main block reads it back at start-up.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/hashed_string_list.h"
#include "engine/script/text_lines.h"

namespace qov::engine {

// A script that cannot be read (or written) as the format demands.
class EScriptFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 27 items, in file order, under the names of the globals they fill.
struct TCompiledScript {
  THashedStringList ScriptCommands;        // 1
  THashedStringList ScriptHeaders;         // 2
  THashedStringList ScriptParameters;      // 3: header key, then its parameters, per statement
  THashedStringList ScriptFlags;           // 4: "" active, "C" disabled
  std::string ProductCode;                 // 5
  std::string ProductName;                 // 6
  THashedStringList PluginCommands;        // 7
  std::string CompanyName;                 // 8
  std::string SupportContact;              // 9
  std::string HelpLinkUrl;                 // 10
  std::string UpdateInfoUrl;               // 11
  std::string ProductComments;             // 12
  std::string ProductVersion;              // 13
  THashedStringList WebMediaBlocks;        // 14: name, stored value pairs
  THashedStringList ScriptStatementMedia;  // 15
  std::int32_t MediaMode = 0;              // 16
  THashedStringList ComponentSizes;        // 17: name, size pairs
  std::string RevisionCode;                // 18
  THashedStringList MediaFiles;            // 19: media, path, folder triples
  bool ShowLanguageDialog = false;         // 20
  std::string DefaultLanguage;             // 21
  THashedStringList NativeCommandHeaders;  // 22: group id, statement index pairs
  THashedStringList BuildConstants;        // 23: name, value pairs
  std::uint32_t FileNameCodePage = 0;      // 24
  TTextLines StatementSources;             // 25: "path*line" per statement
  std::int64_t NativeTotalWeight = 0;      // 26
  THashedStringList NativeFileTable;       // 27: group id, "NEWHEADER", then path/value pairs

  friend bool operator==(const TCompiledScript&, const TCompiledScript&) = default;
};

inline constexpr std::string_view kListEnd = "$";
inline constexpr std::string_view kWildDollarEscape = "$WILD_DOLLAR$";
inline constexpr std::string_view kDollarEscape = "$DOLLAR$";
inline constexpr std::string_view kDisabledFlag = "C";
inline constexpr std::string_view kPredefinedComponent = "TAVO-PREDEF-COMPONENT";
inline constexpr std::string_view kNewHeader = "NEWHEADER";

// One statement as an author sees it; AddStatement spreads it over the per-statement lists.
struct TScriptStatement {
  std::string Command;
  std::string Header;                   // a braced GUID, unique in the script
  std::string Flag;                     // "" or "C"
  std::string Media;                    // "" or a media folder ending in "\"
  std::string Source;                   // "path*line"
  std::vector<std::string> Parameters;  // parameter 1 first; none means no pool entry
  std::string GroupId;                  // file-group id, or "" for none
};

void AddStatement(TCompiledScript& script, const TScriptStatement& statement);

// Reads the appended bytes. Throws EScriptFormatError when the data ends inside an item, a number
// item is no number, the per-statement lists differ in length, a record list is cut short or the
// bytes are not Windows-1252 text. Bytes after the last item are ignored.
TCompiledScript LoadCompiledScript(std::string_view data);

// Blanks the literal data of every value the script names like a secret or that holds
// credentials ("Set Variable", "Write Registry", "Edit INI File", the attributes of "Create ODBC
// DSN"), as a copy kept for the product's life must not carry them, and disables the statements
// that write such a value, so that a repair from the copy keeps what the install wrote; a value
// that is one variable alone stays. Whether anything was blanked.
bool KeepOutSecretLiterals(TCompiledScript& script);

// The bytes to append. Throws EScriptFormatError for content the format cannot carry: a line
// break inside a line, a list line that would end its list, a parameter that would read back as
// "$", text outside Windows-1252, or lists whose lengths do not fit together.
std::string WriteCompiledScript(const TCompiledScript& script);

}  // namespace qov::engine
