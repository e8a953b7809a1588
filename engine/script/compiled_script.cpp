#include "engine/script/compiled_script.h"

#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace qov::engine {
namespace {

// The script is ANSI text in the Windows-1252 code page.
constexpr unsigned kScriptCodePage = 1252;

using platform::AsciiEqualsIgnoringCase;

std::string ItemLabel(int item, std::string_view name) {
  return "item " + std::to_string(item) + " (" + std::string(name) + ")";
}

// Calls the visitor once per item, in file order. Both the reader and the writer walk this one
// table, so the order cannot drift between them.
template <typename Script, typename Visitor>
void VisitItems(Script& s, Visitor& v) {
  v.List(1, "commands", s.ScriptCommands);
  v.List(2, "headers", s.ScriptHeaders);
  v.List(3, "parameter pool", s.ScriptParameters);
  v.List(4, "flags", s.ScriptFlags);
  v.Line(5, "product code", s.ProductCode);
  v.Line(6, "product name", s.ProductName);
  v.List(7, "plug-in commands", s.PluginCommands);
  v.Line(8, "publisher", s.CompanyName);
  v.Line(9, "support contact", s.SupportContact);
  v.Line(10, "help link", s.HelpLinkUrl);
  v.Line(11, "update information link", s.UpdateInfoUrl);
  v.Line(12, "comments", s.ProductComments);
  v.Line(13, "version", s.ProductVersion);
  v.List(14, "web media blocks", s.WebMediaBlocks);
  v.List(15, "statement media", s.ScriptStatementMedia);
  v.Number(16, "media mode", s.MediaMode);
  v.List(17, "component sizes", s.ComponentSizes);
  v.Line(18, "revision code", s.RevisionCode);
  v.List(19, "media files", s.MediaFiles);
  v.Flag(20, "language dialog", s.ShowLanguageDialog);
  v.Line(21, "default language", s.DefaultLanguage);
  v.List(22, "native command headers", s.NativeCommandHeaders);
  v.List(23, "build constants", s.BuildConstants);
  v.Number(24, "file-name code page", s.FileNameCodePage);
  v.List(25, "statement sources", s.StatementSources);
  v.Number(26, "native total weight", s.NativeTotalWeight);
  v.List(27, "native file table", s.NativeFileTable);
}

// The lists whose lengths must fit together; a script that breaks this would make the
// interpreter read past a list or pair lines wrongly.
void CheckShape(const TCompiledScript& s, const std::string& prefix) {
  const std::size_t statements = s.ScriptCommands.Count();
  const std::pair<int, std::size_t> perStatement[] = {{2, s.ScriptHeaders.Count()},
                                                      {4, s.ScriptFlags.Count()},
                                                      {15, s.ScriptStatementMedia.Count()},
                                                      {25, s.StatementSources.Count()}};
  for (const auto& [item, count] : perStatement) {
    if (count != statements) {
      throw EScriptFormatError(prefix + "item " + std::to_string(item) + " has " +
                               std::to_string(count) + " lines for " + std::to_string(statements) +
                               " statements");
    }
  }
  const struct {
    int item;
    const char* name;
    const THashedStringList* list;
    std::size_t record;
  } records[] = {{14, "web media blocks", &s.WebMediaBlocks, 2},
                 {17, "component sizes", &s.ComponentSizes, 2},
                 {19, "media files", &s.MediaFiles, 3},
                 {22, "native command headers", &s.NativeCommandHeaders, 2},
                 {23, "build constants", &s.BuildConstants, 2},
                 {27, "native file table", &s.NativeFileTable, 2}};
  for (const auto& r : records) {
    if (r.list->Count() % r.record != 0) {
      throw EScriptFormatError(prefix + ItemLabel(r.item, r.name) + " ends inside a record of " +
                               std::to_string(r.record) + " lines");
    }
  }
}

constexpr const char* kDamaged = "The setup script is damaged: ";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void List(int item, std::string_view name, THashedStringList& list) {
    // Found first as views into the script (in scratch lists kept from list to list); the list
    // then copies the text they lie in as one block, instead of a string per line: a script's
    // lists run to tens of thousands of lines.
    found_.clear();
    escaped_.clear();
    const std::size_t start = pos_;
    std::size_t end = pos_;
    for (std::string_view line;;) {
      if (!LineAt(pos_, line)) throw Incomplete(item, name, "its list never closes with \"$\"");
      if (line == kListEnd) break;
      // A parameter that is a lone "$" was escaped so that it would not end the list. Only whole
      // lines are escapes; "$DOLLAR$" inside longer text is a real value.
      if (item == 3 && !line.empty() && line.front() == '$' &&
          (AsciiEqualsIgnoringCase(line, kWildDollarEscape) ||
           AsciiEqualsIgnoringCase(line, kDollarEscape))) {
        escaped_.push_back(found_.size());
      }
      found_.push_back(line);
      end = static_cast<std::size_t>(line.data() - text_.data()) + line.size();
    }
    list.Assign(text_.substr(start, end - start), found_);
    for (const std::size_t at : escaped_) list.Set(at, kListEnd);
  }

  void List(int item, std::string_view name, TTextLines& list) {
    list.Clear();
    const std::size_t start = pos_;
    std::size_t count = 0;
    for (std::string_view line;;) {
      if (!LineAt(pos_, line)) throw Incomplete(item, name, "its list never closes with \"$\"");
      if (line == kListEnd) break;
      ++count;
    }
    list.Reserve(count, pos_ - start);
    std::string_view line;
    for (std::size_t at = start; count > 0 && LineAt(at, line); --count) list.Add(line);
  }

  void Line(int item, std::string_view name, std::string& value) {
    if (!Next(value)) throw Incomplete(item, name, "it is missing");
  }

  void Flag(int item, std::string_view name, bool& value) {
    std::string line;
    Line(item, name, line);
    value = line == "TRUE";
  }

  void Number(int item, std::string_view name, std::int32_t& value) {
    const std::int64_t n = ReadNumber(item, name);
    if (n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max()) {
      throw EScriptFormatError(kDamaged + ItemLabel(item, name) + " is out of range");
    }
    value = static_cast<std::int32_t>(n);
  }
  // The code page is read as a 64-bit number and kept in 32 bits.
  void Number(int item, std::string_view name, std::uint32_t& value) {
    value = static_cast<std::uint32_t>(ReadNumber(item, name));
  }
  void Number(int item, std::string_view name, std::int64_t& value) {
    value = ReadNumber(item, name);
  }

 private:
  static EScriptFormatError Incomplete(int item, std::string_view name, const char* what) {
    return EScriptFormatError(kDamaged + ItemLabel(item, name) + " is cut short: " + what);
  }

  // A decimal number, blanks before it allowed; what follows a blank after it is skipped.
  std::int64_t ReadNumber(int item, std::string_view name) {
    std::string line;
    if (!Next(line)) throw Incomplete(item, name, "it is missing");
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) start = line.size();
    if (start < line.size() && line[start] == '+') ++start;
    std::int64_t n = 0;
    const char* first = line.data() + start;
    const char* last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(first, last, n);
    if (ec == std::errc::result_out_of_range) {
      throw EScriptFormatError(kDamaged + ItemLabel(item, name) + " is out of range");
    }
    if (ec != std::errc() || (end != last && *end != ' ' && *end != '\t')) {
      throw EScriptFormatError(kDamaged + ItemLabel(item, name) + " is not a number: \"" + line +
                               "\"");
    }
    return n;
  }

  // The line that starts at `at`, which moves on to the next one; false at the end of the text.
  // Lines end at LF; a CR before it belongs to the line end.
  bool LineAt(std::size_t& at, std::string_view& line) const {
    const std::size_t size = text_.size();
    if (at >= size) return false;
    const char* const first = text_.data() + at;
    const char* const lf = static_cast<const char*>(std::memchr(first, '\n', size - at));
    const char* last = lf != nullptr ? lf : text_.data() + size;
    at = static_cast<std::size_t>(last - text_.data()) + (lf != nullptr ? 1 : 0);
    if (last > first && last[-1] == '\r') --last;
    line = std::string_view(first, static_cast<std::size_t>(last - first));
    return true;
  }

  bool Next(std::string& line) {
    std::string_view next;
    if (!LineAt(pos_, next)) return false;
    line.assign(next);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> found_;
  std::vector<std::size_t> escaped_;
};

constexpr const char* kUnwritable = "The setup script cannot be written: ";

class Writer {
 public:
  void List(int item, std::string_view name, const TTextLines& list) {
    for (std::size_t i = 0; i < list.Count(); ++i) {
      if (list[i] == kListEnd) {
        throw EScriptFormatError(kUnwritable + ItemLabel(item, name) +
                                 " holds a line \"$\", which would end the list");
      }
      Put(item, name, list[i]);
    }
    Put(item, name, kListEnd);
  }
  void List(int item, std::string_view name, const THashedStringList& list) {
    for (const auto& line : list) {
      if (item == 3) {
        if (AsciiEqualsIgnoringCase(line, kWildDollarEscape) ||
            AsciiEqualsIgnoringCase(line, kDollarEscape)) {
          throw EScriptFormatError(kUnwritable + ItemLabel(item, name) + " holds the line \"" +
                                   std::string(line) + "\", which would read back as \"$\"");
        }
        Put(item, name, line == kListEnd ? kDollarEscape : line);
        continue;
      }
      if (line == kListEnd) {
        throw EScriptFormatError(kUnwritable + ItemLabel(item, name) +
                                 " holds a line \"$\", which would end the list");
      }
      Put(item, name, line);
    }
    Put(item, name, kListEnd);
  }
  void Line(int item, std::string_view name, const std::string& value) { Put(item, name, value); }
  void Flag(int item, std::string_view name, const bool& value) {
    Put(item, name, value ? "TRUE" : "FALSE");
  }
  template <typename Int>
  void Number(int item, std::string_view name, const Int& value) {
    Put(item, name, std::to_string(value));
  }

  std::string& Text() { return text_; }

 private:
  void Put(int item, std::string_view name, std::string_view line) {
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      throw EScriptFormatError(kUnwritable + ItemLabel(item, name) + " holds a line break");
    }
    text_.append(line);
    text_.append("\r\n");
  }

  std::string text_;
};

}  // namespace

void AddStatement(TCompiledScript& script, const TScriptStatement& statement) {
  const std::size_t index = script.ScriptCommands.Count();
  script.ScriptCommands.Add(statement.Command);
  script.ScriptHeaders.Add(statement.Header);
  script.ScriptFlags.Add(statement.Flag);
  script.ScriptStatementMedia.Add(statement.Media);
  script.StatementSources.Add(statement.Source);
  if (!statement.Parameters.empty()) {
    script.ScriptParameters.Add(statement.Header);
    for (const auto& parameter : statement.Parameters) script.ScriptParameters.Add(parameter);
  }
  if (!statement.GroupId.empty()) {
    script.NativeCommandHeaders.Add(statement.GroupId);
    script.NativeCommandHeaders.Add(std::to_string(index));
  }
}

namespace {

// A value that a blanked variable feeds would be written empty by a repair from the copy, over
// what the install wrote: such a write is disabled as the literal one is.
void DisableWritesOfBlankedVariables(TCompiledScript& script,
                                     const std::vector<std::string>& references) {
  static const std::pair<std::string_view, std::size_t> kWrittenValues[] = {
      {"Write Registry", 5}, {"Edit INI File", 6}, {"Create ODBC DSN", 4}};
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    const int at = script.ScriptParameters.IndexOf(script.ScriptHeaders[i]);
    if (at < 0) continue;
    for (const auto& [name, n] : kWrittenValues) {
      const std::size_t index = static_cast<std::size_t>(at) + n;
      if (script.ScriptCommands[i] != name || index >= script.ScriptParameters.Count()) continue;
      const std::string value = platform::AsciiUpper(script.ScriptParameters[index]);
      for (const std::string& reference : references) {
        if (value.find(platform::AsciiUpper(reference)) != std::string::npos) {
          script.ScriptFlags.Set(i, kDisabledFlag);
        }
      }
    }
  }
}

}  // namespace

bool KeepOutSecretLiterals(TCompiledScript& script) {
  // Which parameter (1 first) names the value that the next one holds.
  static const std::pair<std::string_view, std::size_t> kNamedValues[] = {
      {"Set Variable", 1}, {"Write Registry", 4}, {"Edit INI File", 5}};
  const auto literal = [](const std::string& value) {
    return !value.empty() && !(value.size() > 2 && value.front() == '$' && value.back() == '$' &&
                               value.find('$', 1) == value.size() - 1);
  };
  bool blanked = false;
  std::vector<std::string> blankedVariables;
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    const int at = script.ScriptParameters.IndexOf(script.ScriptHeaders[i]);
    if (at < 0) continue;
    const std::size_t first = static_cast<std::size_t>(at) + 1;  // parameter 1
    const auto parameter = [&](std::size_t n) {
      return std::string(first + n - 1 < script.ScriptParameters.Count()
                             ? script.ScriptParameters[first + n - 1]
                             : std::string_view());
    };
    const std::string_view command = script.ScriptCommands[i];
    for (const auto& [name, n] : kNamedValues) {
      if (command != name) continue;
      const std::string value = parameter(n + 1);
      if (literal(value) && platform::IsSecretValue(parameter(n), value)) {
        script.ScriptParameters.Set(first + n, "");
        // A later run from the copy leaves the value as the install wrote it.
        if (command != "Set Variable") script.ScriptFlags.Set(i, kDisabledFlag);
        if (command == "Set Variable") blankedVariables.push_back("$" + parameter(n) + "$");
        blanked = true;
      }
    }
    if (command == "Create ODBC DSN") {
      std::string kept;
      bool secret = false;
      for (const auto& [name, value] : platform::NameValueItems(parameter(4), "\n")) {
        const bool hidden = platform::IsSecretValue(name, value);
        secret = secret || hidden;
        kept += (kept.empty() ? "" : "\n") + name + "=" + (hidden ? "" : value);
      }
      if (secret) {
        script.ScriptParameters.Set(first + 3, kept);
        script.ScriptFlags.Set(i, kDisabledFlag);
        blanked = true;
      }
    }
  }
  if (!blankedVariables.empty()) DisableWritesOfBlankedVariables(script, blankedVariables);
  return blanked;
}

TCompiledScript LoadCompiledScript(std::string_view data) {
  // Most scripts are ASCII, which reads the same in UTF-8: only others are converted.
  const bool ascii = platform::IsAscii(data);
  std::string text;
  try {
    if (!ascii) text = platform::ToUtf8(data, kScriptCodePage);
  } catch (const platform::TextError&) {
    throw EScriptFormatError(std::string(kDamaged) + "it is not Windows-1252 text");
  }
  TCompiledScript script;
  Reader reader(ascii ? data : std::string_view(text));
  VisitItems(script, reader);
  CheckShape(script, kDamaged);
  return script;
}

std::string WriteCompiledScript(const TCompiledScript& script) {
  CheckShape(script, kUnwritable);
  Writer writer;
  VisitItems(script, writer);
  try {
    return platform::FromUtf8(writer.Text(), kScriptCodePage);
  } catch (const platform::TextError&) {
    throw EScriptFormatError(std::string(kUnwritable) +
                             "it holds text that Windows-1252 cannot carry");
  }
}

}  // namespace qov::engine
