#include "platform/registry/reg_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/read_input_file.h"
#include "platform/core/replace_file.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
// The older form: ANSI text, and text data (hex(1), hex(2), hex(7)) as ANSI bytes.
constexpr std::string_view kAnsiHeader = "REGEDIT4";
// The registry editor ends a line of hex data, before its "\", once one more "xx," would take it
// past 78 characters: 25 bytes on a continued line.
constexpr size_t kHexLineWidth = 78;
constexpr unsigned kLatin1CodePage = 28591;

// ---- text encodings

bool IsValidUtf16Le(std::string_view bytes) {
  try {
    Utf16LeToUtf8(bytes);
    return true;
  } catch (const TextError&) {
    return false;
  }
}

// The 1-based line of the first fault in text that fails `valid` as a whole. Lines end at
// `newline`, which is one code unit of the encoding and so never part of another character.
template <typename Valid>
int FirstBadLine(std::string_view bytes, std::string_view newline, Valid valid) {
  const size_t unit = newline.size();
  int line = 1;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes.substr(end, unit) != newline) end += unit;
    end = std::min(end, bytes.size());
    if (!valid(bytes.substr(start, end - start))) break;
    ++line;
    start = end + unit;
  }
  return line;
}

// ---- parsing

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         AsciiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits.
bool ParseHexNumber(std::string_view text, std::uint32_t& number) {
  if (text.empty() || text.size() > 8) return false;
  number = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    number = (number << 4) | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// A line the editor passes over: blank, or a comment starting with ";" or "#".
bool IsBlankOrComment(std::string_view line) {
  line = TrimLeft(line);
  return line.empty() || line.front() == ';' || line.front() == '#';
}

// The line without a ";" comment after its data (a ";" inside quotes is data), blanks trimmed.
std::string_view WithoutComment(std::string_view line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\') {
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      return TrimRight(line.substr(0, i));
    }
  }
  return line;
}

class Parser {
 public:
  Parser(std::string_view text, bool ansi) : ansi_(ansi) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      lines_.push_back(TrimRight(text.substr(start, end - start)));
      start = end + 1;
    }
    if (lines_.size() > 1 && !text.empty() && text.back() == '\n') lines_.pop_back();
  }

  std::vector<RegChange> Run() {
    const std::string_view header = lines_.empty() ? std::string_view() : TrimLeft(lines_[0]);
    if (header != (ansi_ ? kAnsiHeader : kHeader)) {
      Fail(1, "not a registry file: the first line must be \"" + std::string(kHeader) + "\" or \"" +
                  std::string(kAnsiHeader) + "\"");
    }
    for (size_t index = 1; index < lines_.size(); ++index) {
      const int lineNumber = static_cast<int>(index) + 1;
      std::string_view line = TrimLeft(lines_[index]);
      if (IsBlankOrComment(line)) continue;
      if (line.front() == '[') {
        Section(lineNumber, line);
        continue;
      }
      // Hex data may go on over the following lines, each ending with ",\" (a comment may follow
      // the "\"; blank and comment lines between are passed over; the file may end there).
      // Whether the value is hex data is decided once, on its first line: asking again of the
      // growing text would rescan the name for every continuation line.
      std::string joined(WithoutComment(line));
      const bool hexData = IsHexData(joined);
      while (hexData && !joined.empty() && joined.back() == '\\') {
        joined.pop_back();
        joined.resize(TrimRight(joined).size());
        if (joined.empty() || (joined.back() != ',' && joined.back() != ':')) {
          Fail(static_cast<int>(index) + 1,
               "a continued line must end with \",\\\": a byte cannot go on over two lines");
        }
        ++index;
        while (index < lines_.size() && IsBlankOrComment(lines_[index])) ++index;
        if (index >= lines_.size()) break;
        joined += WithoutComment(TrimLeft(lines_[index]));
      }
      Value(lineNumber, joined);
    }
    return std::move(changes_);
  }

 private:
  [[noreturn]] static void Fail(int line, const std::string& reason) {
    throw RegFileError(line, "line " + std::to_string(line) + ": " + reason);
  }

  static bool IsHexData(std::string_view line) {
    // The "=" that ends the name: after "@" or after the closing quote.
    size_t pos = 0;
    if (!line.empty() && line.front() == '"') {
      pos = 1;
      while (pos < line.size() && line[pos] != '"') pos += line[pos] == '\\' ? 2 : 1;
      ++pos;
    } else {
      pos = 1;
    }
    const size_t eq = line.find('=', pos);
    return eq != std::string_view::npos &&
           StartsWithIgnoringCase(TrimLeft(line.substr(eq + 1)), "hex");
  }

  void Section(int lineNumber, std::string_view line) {
    if (line.back() != ']') Fail(lineNumber, "a key line must end with \"]\"");
    std::string_view path = line.substr(1, line.size() - 2);
    const bool remove = !path.empty() && path.front() == '-';
    if (remove) path.remove_prefix(1);
    const size_t slash = path.find('\\');
    const std::string_view rootName = path.substr(0, slash);
    RegRoot root;
    if (!ParseRootName(rootName, root)) {
      Fail(lineNumber, "unknown root key \"" + std::string(rootName) + "\"");
    }
    std::string key =
        slash == std::string_view::npos ? std::string() : std::string(path.substr(slash + 1));
    // The editor passes over the backslashes at the end ("[HKEY_CURRENT_USER\Key\\]" is Key)
    // and keeps blanks (a key may end in one); an empty part elsewhere is refused.
    const bool named = !key.empty() && key.front() != '\\';
    while (!key.empty() && key.back() == '\\') key.pop_back();
    if (slash != std::string_view::npos && (!named || key.find("\\\\") != std::string::npos)) {
      Fail(lineNumber, "the key path \"" + std::string(path) + "\" has an empty part");
    }
    RegChange change;
    change.kind = remove ? RegChange::Kind::DeleteTree : RegChange::Kind::CreateKey;
    change.root = root;
    change.key = key;
    changes_.push_back(change);
    haveSection_ = true;
    sectionDeleted_ = remove;
    root_ = root;
    key_ = std::move(key);
  }

  // A quoted text starting at pos (on the opening quote); pos ends after the closing quote.
  // `nulEscape` tells whether it held "\0", which the editor does not take for a NUL.
  static bool ReadQuoted(std::string_view line, size_t& pos, std::string& out,
                         bool* nulEscape = nullptr) {
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
      const char c = line[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
        out += line[++pos];
      } else {
        if (c == '\\' && pos + 1 < line.size() && line[pos + 1] == '0' && nulEscape) {
          *nulEscape = true;
        }
        out += c;
      }
    }
    return false;
  }

  static std::string ReadBytes(int lineNumber, std::string_view text) {
    std::string bytes;
    text = TrimRight(TrimLeft(text));
    if (text.empty()) return bytes;
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      const std::string_view item = TrimRight(TrimLeft(
          text.substr(start, comma == std::string_view::npos ? text.npos : comma - start)));
      // The editor takes a comma after the last byte.
      if (item.empty() && comma == std::string_view::npos && !bytes.empty()) return bytes;
      std::uint32_t byte;
      if (item.size() > 2 || !ParseHexNumber(item, byte)) {
        Fail(lineNumber, "\"" + std::string(item) + "\" is not a hex byte");
      }
      bytes += static_cast<char>(byte);
      if (comma == std::string_view::npos) return bytes;
      start = comma + 1;
    }
  }

  void Value(int lineNumber, std::string_view line) {
    if (!haveSection_) Fail(lineNumber, "a value comes before any [KEY] line");
    if (sectionDeleted_) Fail(lineNumber, "a value under a key that is being deleted");
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      if (!ReadQuoted(line, pos, name)) Fail(lineNumber, "the value name has no closing quote");
    } else {
      Fail(lineNumber, "expected \"NAME\"=, @= or [KEY]");
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (rest.empty() || rest.front() != '=')
      Fail(lineNumber, "expected \"=\" after the value name");
    rest = TrimLeft(rest.substr(1));

    RegChange change;
    change.root = root_;
    change.key = key_;
    change.name = name;
    change.kind = RegChange::Kind::SetValue;
    if (rest == "-") {
      change.kind = RegChange::Kind::DeleteValue;
    } else if (!rest.empty() && rest.front() == '"') {
      size_t at = 0;
      std::string text;
      bool nulEscape = false;
      if (!ReadQuoted(rest, at, text, &nulEscape))
        Fail(lineNumber, "the text has no closing quote");
      if (nulEscape)
        Fail(lineNumber, "\"\\0\" inside quoted text is no NUL; the editor refuses it");
      if (!TrimLeft(rest.substr(at)).empty())
        Fail(lineNumber, "unexpected text after the closing quote");
      change.value = RegValue::String(text);
    } else if (StartsWithIgnoringCase(rest, "dword:")) {
      std::uint32_t number;
      if (!ParseHexNumber(TrimLeft(rest.substr(6)), number)) {
        Fail(lineNumber, "dword data must be 1 to 8 hex digits");
      }
      change.value = RegValue::Dword(number);
    } else if (StartsWithIgnoringCase(rest, "hex:")) {
      change.value = RegValue::Binary(ReadBytes(lineNumber, rest.substr(4)));
    } else if (StartsWithIgnoringCase(rest, "hex(")) {
      const size_t close = rest.find("):");
      std::uint32_t type;
      if (close == std::string_view::npos || !ParseHexNumber(rest.substr(4, close - 4), type)) {
        Fail(lineNumber, "expected hex(TYPE): with a hex type number");
      }
      change.value.type = type;
      change.value.data = ReadBytes(lineNumber, rest.substr(close + 2));
      if ((type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) && ansi_) {
        change.value.data = AnsiToUtf8(change.value.data);
      } else if (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) {
        try {
          change.value.data = Utf16LeToUtf8(change.value.data);
        } catch (const TextError&) {
          Fail(lineNumber, "the text data is not valid UTF-16LE");
        }
      }
    } else {
      Fail(lineNumber, "unknown value data \"" + std::string(rest.substr(0, 20)) + "\"");
    }
    changes_.push_back(std::move(change));
  }

  bool ansi_;
  std::vector<std::string_view> lines_;
  std::vector<RegChange> changes_;
  bool haveSection_ = false;
  bool sectionDeleted_ = false;
  RegRoot root_ = RegRoot::LocalMachine;
  std::string key_;
};

// ---- writing

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A REG_SZ that reads back the same from a quoted text: one NUL at the end and none before,
// no line breaks, valid UTF-8.
bool IsPlainText(const RegValue& value) {
  const std::string& data = value.data;
  if (data.empty() || data.back() != '\0') return false;
  const std::string_view body(data.data(), data.size() - 1);
  if (body.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  return IsValidUtf8(body);
}

void AppendHex(std::string prefix, std::string_view bytes, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  std::string line = std::move(prefix);
  // Characters, not bytes: a value name may hold letters beyond ASCII.
  size_t width = 0;
  for (const char c : line) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::string piece{kDigits[b >> 4], kDigits[b & 15]};
    if (i + 1 < bytes.size()) piece += ',';
    if (width + piece.size() > kHexLineWidth && i + 1 < bytes.size()) {
      out += line + "\\\r\n";
      line = "  ";
      width = line.size();
    }
    line += piece;
    width += piece.size();
  }
  out += line + "\r\n";
}

void AppendValue(const RegNamedValue& value, std::string& out) {
  std::string prefix = value.name.empty() ? "@=" : "\"" + Escape(value.name) + "\"=";
  const RegValue& v = value.value;
  if (v.type == kRegSz && IsPlainText(v)) {
    out += prefix + "\"" + Escape(std::string_view(v.data.data(), v.data.size() - 1)) + "\"\r\n";
  } else if (v.type == kRegDword && v.data.size() == 4) {
    char number[16];
    std::snprintf(number, sizeof number, "dword:%08x", v.AsDword());
    out += prefix + number + "\r\n";
  } else if (v.type == kRegBinary) {
    AppendHex(prefix + "hex:", v.data, out);
  } else {
    char type[24];
    std::snprintf(type, sizeof type, "hex(%x):", v.type);
    std::string bytes = v.data;
    if (v.type == kRegSz || v.type == kRegExpandSz || v.type == kRegMultiSz) {
      // Text that is not UTF-8 carries each byte as the Latin-1 character of the same number.
      bytes = Utf8ToUtf16Le(IsValidUtf8(v.data) ? v.data : ToUtf8(v.data, kLatin1CodePage));
    }
    AppendHex(prefix + type, bytes, out);
  }
}

WinError AppendKey(const Registry& registry, RegRoot root, const std::string& key,
                   std::uint32_t access, std::string& out) {
  std::vector<RegNamedValue> values;
  if (WinError error = registry.EnumValues(root, key, values, access)) return error;
  std::vector<std::string> children;
  if (WinError error = registry.EnumKeys(root, key, children, access)) return error;
  out += "[" + RootLongName(root) + (key.empty() ? "" : "\\" + key) + "]\r\n";
  for (const auto& value : values) AppendValue(value, out);
  out += "\r\n";
  for (const auto& child : children) {
    const std::string childKey = key.empty() ? child : key + "\\" + child;
    const WinError error = AppendKey(registry, root, childKey, access, out);
    // A child seen in the listing of one view may not exist in the other; leave it out.
    if (error != kErrorSuccess && error != kErrorFileNotFound) return error;
  }
  return kErrorSuccess;
}

}  // namespace

RegFileError::RegFileError(int line, const std::string& message)
    : std::runtime_error(message), line_(line) {}

std::vector<RegChange> ParseRegFile(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    const std::string_view body = bytes.substr(2);
    try {
      text = Utf16LeToUtf8(body);
    } catch (const TextError&) {
      const int line = FirstBadLine(body, std::string_view("\n\0", 2), IsValidUtf16Le);
      throw RegFileError(line, "line " + std::to_string(line) + ": not valid UTF-16LE text");
    }
  } else if (TrimLeft(bytes).substr(0, kAnsiHeader.size()) == kAnsiHeader) {
    return Parser(AnsiToUtf8(bytes), true).Run();
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!IsValidUtf8(bytes)) {
      const int line =
          FirstBadLine(bytes, "\n", [](std::string_view part) { return IsValidUtf8(part); });
      throw RegFileError(line, "line " + std::to_string(line) +
                                   ": not valid UTF-8 (nor UTF-16LE with a byte-order mark)");
    }
    text.assign(bytes);
  }
  return Parser(text, false).Run();
}

WinError FormatRegFile(const Registry& registry, RegRoot root, std::string_view key,
                       std::string& bytes, std::uint32_t access) {
  std::string path(key);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  std::string text = std::string(kHeader) + "\r\n\r\n";
  if (WinError error = AppendKey(registry, root, path, access, text)) return error;
  // Value texts that are not UTF-8 went out as hex above; a key or value name that is not UTF-8
  // has no form in the file, and leaving it out would export a different tree.
  if (!IsValidUtf8(text)) return kErrorInvalidName;
  bytes = "\xFF\xFE" + Utf8ToUtf16Le(text);
  return kErrorSuccess;
}

WinError ImportRegFile(Registry& registry, const std::filesystem::path& file,
                       std::uint32_t access) {
  std::string content;
  if (const std::error_code error = ReadInputFile(file, kRegFileSizeLimit, content)) {
    throw RegFileError(
        0, file.string() + ": cannot be read: " + InputFileErrorText(error, kRegFileSizeLimit));
  }
  std::vector<RegChange> changes;
  try {
    changes = ParseRegFile(content);
  } catch (const RegFileError& error) {
    throw RegFileError(error.line(), file.string() + ", " + error.what());
  }
  return registry.ApplyChanges(changes, access);
}

WinError ExportRegFile(const Registry& registry, RegRoot root, std::string_view key,
                       const std::filesystem::path& file, std::uint32_t access) {
  std::string bytes;
  if (WinError error = FormatRegFile(registry, root, key, bytes, access)) return error;
  if (const std::error_code error = ReplaceFileContents(file, bytes, 0644)) {
    throw RegFileError(0, file.string() + ": cannot be written: " + error.message());
  }
  return kErrorSuccess;
}

}  // namespace qov::platform
