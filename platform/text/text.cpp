#include "platform/text/text.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace qov::platform {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One iconv descriptor for the duration of a conversion.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : handle_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (Ok()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return handle_; }

 private:
  iconv_t handle_;
};

bool IsUtf16(const std::string& name) { return name.rfind("UTF-16", 0) == 0; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `pos`. Returns false for an invalid sequence (overlong forms,
// surrogates and values above U+10FFFF included); `length` is then 1.
bool DecodeUtf8(std::string_view text, size_t pos, char32_t& c, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  length = 1;
  c = lead;
  if (lead < 0x80) return true;
  size_t need = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    need = 1, c = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    need = 2, c = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    need = 3, c = lead & 0x07, minimum = 0x10000;
  } else {
    c = lead;
    return false;
  }
  if (pos + need >= text.size()) {
    c = lead;
    return false;
  }
  for (size_t i = 1; i <= need; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      c = lead;
      return false;
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = lead;
    return false;
  }
  length = need + 1;
  return true;
}

std::string HexByte(unsigned char b) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", b);
  return buffer;
}

std::string Convert(std::string_view input, const std::string& from, const std::string& to,
                    TextInvalid invalid) {
  Converter converter(to, from);
  if (!converter.Ok()) throw TextError("cannot convert from " + from + " to " + to);
  const bool fromUtf8 = from == "UTF-8";
  const size_t unit = IsUtf16(from) ? 2 : 1;
  std::string replacement;
  if (invalid == TextInvalid::Replace) {
    if (fromUtf8) {
      // The target's "?" (it is in every code page we convert to).
      replacement = IsUtf16(to) ? (to == "UTF-16BE" ? std::string("\0?", 2) : std::string("?\0", 2))
                                : std::string("?");
    } else {
      AppendUtf8(replacement, kReplacementCharacter);
    }
  }

  // Sized for text that grows by an eighth (the odd Latin letter of a code page in UTF-8), and
  // grown when it does more: the result keeps its capacity, and a text of many megabytes should
  // not hold four times its size.
  std::string out;
  out.resize(input.size() + input.size() / 8 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t outUsed = 0;
  while (true) {
    char* outPtr = out.data() + outUsed;
    size_t outLeft = out.size() - outUsed;
    const size_t result = inLeft == 0 ? iconv(converter.Get(), nullptr, nullptr, &outPtr, &outLeft)
                                      : iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
    outUsed = out.size() - outLeft;
    if (result != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) throw TextError("conversion to " + to + " failed");
    const size_t offset = input.size() - inLeft;
    size_t skip = std::min(unit, inLeft);
    bool unrepresentable = false;
    if (fromUtf8) {
      char32_t c = 0;
      size_t length = 1;
      unrepresentable = DecodeUtf8(input, offset, c, length);
      skip = length;
    }
    if (invalid == TextInvalid::Fail) {
      if (unrepresentable) {
        throw TextError("character at offset " + std::to_string(offset) + " has no form in " + to);
      }
      throw TextError("invalid " + from + " text: byte " +
                      HexByte(static_cast<unsigned char>(input[offset])) + " at offset " +
                      std::to_string(offset));
    }
    out.resize(outUsed);
    out += replacement;
    outUsed = out.size();
    out.resize(std::max(out.size(), outUsed + inLeft + inLeft / 8 + 16));
    in += skip;
    inLeft -= skip;
    iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(outUsed);
  return out;
}

// The letter pairs of Windows-1252 outside Latin-1: lower case, then upper case.
constexpr std::pair<char32_t, char32_t> kCodePagePairs[] = {
    {0xFF, 0x178}, {0x161, 0x160}, {0x153, 0x152}, {0x17E, 0x17D}};

char32_t LatinUpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  for (const auto& [lower, upper] : kCodePagePairs) {
    if (c == lower) return upper;
  }
  return c;
}

char32_t LatinLowerChar(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  for (const auto& [lower, upper] : kCodePagePairs) {
    if (c == upper) return lower;
  }
  return c;
}

// The base letter of an upper-case Latin-1 letter, for the first level of the comparison.
char32_t BaseLetter(char32_t upper) {
  static constexpr char kBase[] = "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUY";  // U+00C0..U+00DD
  if (upper >= 0xC0 && upper <= 0xDD && kBase[upper - 0xC0] != '\0') {
    return static_cast<char32_t>(kBase[upper - 0xC0]);
  }
  if (upper == 0x178) return 'Y';
  return upper;
}

template <typename Map>
std::string MapLatin(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = 1;
    if (DecodeUtf8(text, pos, c, length)) {
      AppendUtf8(out, map(c));
    } else {
      out += text[pos];  // keep what is not UTF-8 as it was
    }
    pos += length;
  }
  return out;
}

std::u32string FoldForCompare(std::string_view text) {
  std::u32string out = DecodeUtf8Lenient(text);
  for (char32_t& c : out) c = LatinUpperChar(c);
  return out;
}

}  // namespace

std::string CodePageName(unsigned codePage) {
  switch (codePage) {
    case 0:
    case 1252:
      return "CP1252";
    case 65001:
      return "UTF-8";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      break;
  }
  std::string name = "CP" + std::to_string(codePage);
  Converter probe("UTF-8", name);
  if (!probe.Ok()) throw TextError("unknown code page " + std::to_string(codePage));
  return name;
}

std::string CodePageName(std::string_view codePage) {
  while (!codePage.empty() && std::isspace(static_cast<unsigned char>(codePage.front()))) {
    codePage.remove_prefix(1);
  }
  while (!codePage.empty() && std::isspace(static_cast<unsigned char>(codePage.back()))) {
    codePage.remove_suffix(1);
  }
  if (codePage.empty()) throw TextError("empty code page name");
  std::string name = AsciiUpper(codePage);
  std::string digits = name;
  if (name.rfind("WINDOWS-", 0) == 0) digits = name.substr(8);
  if (name.rfind("CP", 0) == 0) digits = name.substr(2);
  if (!digits.empty() && digits.size() <= 5 &&
      digits.find_first_not_of("0123456789") == std::string::npos) {
    return CodePageName(static_cast<unsigned>(std::stoul(digits)));
  }
  if (name == "UTF8") name = "UTF-8";
  Converter probe("UTF-8", name);
  if (!probe.Ok()) throw TextError("unknown code page \"" + std::string(codePage) + "\"");
  return name;
}

std::string ToUtf8(std::string_view bytes, std::string_view codePage, TextInvalid invalid) {
  return Convert(bytes, CodePageName(codePage), "UTF-8", invalid);
}

std::string ToUtf8(std::string_view bytes, unsigned codePage, TextInvalid invalid) {
  return Convert(bytes, CodePageName(codePage), "UTF-8", invalid);
}

std::string FromUtf8(std::string_view text, std::string_view codePage, TextInvalid invalid) {
  return Convert(text, "UTF-8", CodePageName(codePage), invalid);
}

std::string FromUtf8(std::string_view text, unsigned codePage, TextInvalid invalid) {
  return Convert(text, "UTF-8", CodePageName(codePage), invalid);
}

// ASCII is the same in both (most names, captions and paths are): opening a converter would cost
// more than the text.
std::string AnsiToUtf8(std::string_view bytes, TextInvalid invalid) {
  if (IsAscii(bytes)) return std::string(bytes);
  return Convert(bytes, "CP1252", "UTF-8", invalid);
}

std::string Utf8ToAnsi(std::string_view text, TextInvalid invalid) {
  if (IsAscii(text)) return std::string(text);
  return Convert(text, "UTF-8", "CP1252", invalid);
}

std::string Utf8ToUtf16Le(std::string_view text, TextInvalid invalid) {
  // Most texts (trace lines, paths) are ASCII: each byte is its own code unit, and opening a
  // converter would cost more than the text.
  if (IsAscii(text)) {
    std::string out(text.size() * 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[2 * i] = text[i];
    return out;
  }
  return Convert(text, "UTF-8", "UTF-16LE", invalid);
}

std::string Utf16LeToUtf8(std::string_view bytes, TextInvalid invalid) {
  return Convert(bytes, "UTF-16LE", "UTF-8", invalid);
}

std::u16string Utf8ToUtf16(std::string_view text, TextInvalid invalid) {
  const std::string bytes = Utf8ToUtf16Le(text, invalid);
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text, TextInvalid invalid) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Utf16LeToUtf8(bytes, invalid);
}

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = 1;
    if (!DecodeUtf8(text, pos, c, length)) return false;
    pos += length;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: a setup's script, read whole at start-up, runs to megabytes.
  // Four words a turn, so that the loads do not wait on one another.
  std::uint64_t high = 0;
  std::size_t at = 0;
  for (; at + 32 <= text.size(); at += 32) {
    std::uint64_t words[4];
    std::memcpy(words, text.data() + at, 32);
    high |= (words[0] | words[1]) | (words[2] | words[3]);
  }
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    high |= word;
  }
  for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
  return (high & 0x8080808080808080u) == 0;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

int AsciiCompareIgnoringCase(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    const auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiCompareIgnoringCase(a, b) == 0;
}

namespace {

// The words of a name that say it holds a secret, case ignored: found anywhere in the name, or,
// for a word too short to stand alone (PASS is in PASSPORT and BYPASS), only as a whole word
// between non-letters.
struct TSecretWord {
  std::string_view Word;
  bool WholeWordOnly;
};
constexpr TSecretWord kSecretWords[] = {
    {"PASSWORD", false}, {"PASSWD", false},   {"PWD", false},        {"PASSPHRASE", false},
    {"SECRET", false},   {"TOKEN", false},    {"CREDENTIAL", false}, {"APIKEY", false},
    {"API_KEY", false},  {"PASSWORT", false}, {"KENNWORT", false},   {"SENHA", false},
    {"CHAVE", false},    {"PASS", true},
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HoldsWord(std::string_view upper, const TSecretWord& word) {
  for (std::size_t at = upper.find(word.Word); at != std::string_view::npos;
       at = upper.find(word.Word, at + 1)) {
    if (!word.WholeWordOnly) return true;
    const std::size_t end = at + word.Word.size();
    if ((at == 0 || !IsAsciiLetter(upper[at - 1])) &&
        (end == upper.size() || !IsAsciiLetter(upper[end]))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsSecretName(std::string_view name) {
  const std::string upper = AsciiUpper(name);
  for (const TSecretWord& word : kSecretWords) {
    if (HoldsWord(upper, word)) return true;
  }
  return false;
}

namespace {

// A credential's place in a text: its first byte and its length.
struct TCredentialSpan {
  std::size_t Start;
  std::size_t Length;
};

// The value of every secret "name=value" item of the text; a line break ends an item as ";"
// does (the attributes of a data source come one a line). A value in braces or quotes is taken
// whole, ";" and all.
constexpr std::string_view kItemEnds = ";\r\n";

void AddItemCredentials(std::string_view text, std::vector<TCredentialSpan>& spans) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t equals = text.find('=', at);
    const std::size_t semicolon = text.find_first_of(kItemEnds, at);
    if (equals == std::string_view::npos) break;
    if (semicolon < equals) {
      at = semicolon + 1;
      continue;
    }
    std::string_view name = text.substr(at, equals - at);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    std::size_t start = equals + 1;
    std::size_t end = std::min(text.find_first_of(kItemEnds, start), text.size());
    if (start < text.size() && (text[start] == '{' || text[start] == '"' || text[start] == '\'')) {
      const std::size_t close = text.find(text[start] == '{' ? '}' : text[start], start + 1);
      if (close != std::string_view::npos) {
        ++start;
        end = close;
      }
    }
    if (!name.empty() && end > start && IsSecretName(name)) spans.push_back({start, end - start});
    const std::size_t next = text.find_first_of(kItemEnds, end);
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
}

// The user information of every address with one ("postgresql://u:SECRET@h"): its password, or
// the whole user information when it has none (a token given as the user).
void AddAddressCredentials(std::string_view text, std::vector<TCredentialSpan>& spans) {
  constexpr std::string_view kSchemeEnd = "://";
  constexpr std::string_view kAuthorityEnds = "/?#;,\"'<> \t\r\n";
  for (std::size_t mark = text.find(kSchemeEnd); mark != std::string_view::npos;
       mark = text.find(kSchemeEnd, mark + 1)) {
    // A scheme ends in a letter or digit ("http", "mssql+pyodbc", "s3").
    if (mark == 0 || !std::isalnum(static_cast<unsigned char>(text[mark - 1]))) continue;
    const std::size_t start = mark + kSchemeEnd.size();
    const std::size_t end = std::min(text.find_first_of(kAuthorityEnds, start), text.size());
    const std::size_t at = text.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos || at == 0) continue;
    const std::size_t colon = text.substr(start, at).find(':');
    if (colon == std::string_view::npos) {
      spans.push_back({start, at});
    } else if (colon + 1 < at) {
      spans.push_back({start + colon + 1, at - colon - 1});
    }
  }
}

// Every credential of the text, in order, none inside another.
std::vector<TCredentialSpan> CredentialSpans(std::string_view text) {
  std::vector<TCredentialSpan> spans;
  AddItemCredentials(text, spans);
  AddAddressCredentials(text, spans);
  std::sort(spans.begin(), spans.end(), [](const TCredentialSpan& a, const TCredentialSpan& b) {
    return a.Start < b.Start || (a.Start == b.Start && a.Length > b.Length);
  });
  std::vector<TCredentialSpan> apart;
  for (const TCredentialSpan& span : spans) {
    if (!apart.empty() && span.Start < apart.back().Start + apart.back().Length) continue;
    apart.push_back(span);
  }
  return apart;
}

}  // namespace

std::vector<std::string> CredentialsIn(std::string_view text) {
  std::vector<std::string> values;
  for (const TCredentialSpan& span : CredentialSpans(text))
    values.emplace_back(text.substr(span.Start, span.Length));
  return values;
}

std::string MaskCredentials(std::string_view text) {
  std::string masked;
  std::size_t copied = 0;
  for (const TCredentialSpan& span : CredentialSpans(text)) {
    masked.append(text.substr(copied, span.Start - copied));
    masked += "***";
    copied = span.Start + span.Length;
  }
  masked.append(text.substr(copied));
  return masked;
}

bool IsSecretValue(std::string_view name, std::string_view value) {
  return IsSecretName(name) || !CredentialsIn(value).empty();
}

namespace {

std::string_view TrimmedItem(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> NameValueItems(std::string_view text,
                                                                std::string_view separator) {
  std::vector<std::pair<std::string, std::string>> items;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    const std::string_view item = TrimmedItem(text.substr(0, at));
    if (const std::size_t equals = item.find('='); equals != std::string_view::npos) {
      items.emplace_back(TrimmedItem(item.substr(0, equals)), item.substr(equals + 1));
    }
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  return items;
}

std::string LatinUpper(std::string_view text) { return MapLatin(text, LatinUpperChar); }
std::string LatinLower(std::string_view text) { return MapLatin(text, LatinLowerChar); }
char32_t LatinUpper(char32_t c) { return LatinUpperChar(c); }
char32_t LatinLower(char32_t c) { return LatinLowerChar(c); }

std::u32string DecodeUtf8Lenient(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    size_t length = 1;
    DecodeUtf8(text, pos, c, length);  // an invalid byte comes back as its own value
    out += c;
    pos += length;
  }
  return out;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  const std::u32string x = FoldForCompare(a);
  const std::u32string y = FoldForCompare(b);
  const size_t common = std::min(x.size(), y.size());
  for (size_t i = 0; i < common; ++i) {
    const char32_t p = BaseLetter(x[i]);
    const char32_t q = BaseLetter(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  for (size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

bool EqualsTextIgnoringCase(std::string_view a, std::string_view b) {
  return CompareTextIgnoringCase(a, b) == 0;
}

}  // namespace qov::platform
