#pragma once
// Text conversion at file boundaries and the two ways of ignoring case. Inside the program every
// text is UTF-8; files in a Windows code page or UTF-16LE are converted here, through iconv.
//
// Invalid input is never undefined: with TextInvalid::Fail a conversion throws TextError naming
// the byte offset; with TextInvalid::Replace an undecodable byte becomes U+FFFD and a character
// the target code page cannot hold becomes "?" (the default character of the Windows ANSI
// conversions).

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::platform {

class TextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TextInvalid { Fail, Replace };

// The iconv name of a code page given by number or name: 0 (the ANSI code page) and 1252 give
// "CP1252", 65001 "UTF-8", 1200 "UTF-16LE", 1201 "UTF-16BE", 20127 "ASCII", 28591 "ISO-8859-1",
// any other number N "CP<N>". Names: "CP850", "cp1252", "windows-1252", "1252", "UTF-8", ...
// Throws TextError for a code page iconv does not know.
std::string CodePageName(unsigned codePage);
std::string CodePageName(std::string_view codePage);

// Bytes in a code page -> UTF-8, and back.
std::string ToUtf8(std::string_view bytes, std::string_view codePage,
                   TextInvalid invalid = TextInvalid::Fail);
std::string ToUtf8(std::string_view bytes, unsigned codePage,
                   TextInvalid invalid = TextInvalid::Fail);
std::string FromUtf8(std::string_view text, std::string_view codePage,
                     TextInvalid invalid = TextInvalid::Fail);
std::string FromUtf8(std::string_view text, unsigned codePage,
                     TextInvalid invalid = TextInvalid::Fail);

// Windows-1252 ("ANSI") files; like the Windows conversions these replace rather than fail.
std::string AnsiToUtf8(std::string_view bytes, TextInvalid invalid = TextInvalid::Replace);
std::string Utf8ToAnsi(std::string_view text, TextInvalid invalid = TextInvalid::Replace);

// UTF-16: as 16-bit units, or as little-endian bytes (an odd trailing byte is invalid input).
std::u16string Utf8ToUtf16(std::string_view text, TextInvalid invalid = TextInvalid::Fail);
std::string Utf16ToUtf8(std::u16string_view text, TextInvalid invalid = TextInvalid::Fail);
std::string Utf8ToUtf16Le(std::string_view text, TextInvalid invalid = TextInvalid::Fail);
std::string Utf16LeToUtf8(std::string_view bytes, TextInvalid invalid = TextInvalid::Fail);

bool IsValidUtf8(std::string_view text);

// Every byte below 0x80.
bool IsAscii(std::string_view text);

// "A to Z" folding: only ASCII letters change; every other byte is kept.
char AsciiUpper(char c);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);
int AsciiCompareIgnoringCase(std::string_view a, std::string_view b);  // <0, 0, >0
bool AsciiEqualsIgnoringCase(std::string_view a, std::string_view b);

// Whether a name (of a variable, property, registry or INI value) says it holds a secret:
// PASSWORD, PASSWD, PWD, PASSPHRASE, SECRET, TOKEN, CREDENTIAL, APIKEY or API_KEY, the German
// PASSWORT and KENNWORT, or the component set's SENHA (a password: SENHA_BANCO) and CHAVE (a
// key) in it, or PASS as a word of its own (DB_PASS), case ignored. Such values stay out of the
// texts the machine keeps: logs, packages, hand-off and property files.
bool IsSecretName(std::string_view name);

// The credentials of a text: the values of its "name=value" items (";" or a line break between
// them, blanks around a name ignored, a value in braces or in double or single quotes taken
// whole) whose names say they hold a secret ("Uid=sa;Pwd=x" gives "x"), and the user
// information of its addresses: the password ("postgresql://u:x@h" gives "x"), or the whole user
// information when it has none. Empty values are left out.
std::vector<std::string> CredentialsIn(std::string_view text);
// The text with each of them masked ("Uid=sa;Pwd=***", "http://u:***@h/").
std::string MaskCredentials(std::string_view text);
// Whether a value, named `name`, is a secret: its name says so, or it holds credentials.
bool IsSecretValue(std::string_view name, std::string_view value);
// The "NAME=VALUE" items of a text, apart by `separator`: blanks (and a CR at the end) around an
// item and around its name dropped, items without "=" left out.
std::vector<std::pair<std::string, std::string>> NameValueItems(std::string_view text,
                                                                std::string_view separator);

// Locale-style folding of UTF-8 text, the letters of Windows-1252: ASCII, the Latin-1 letters
// (U+00C0..U+00DE but U+00D7 against U+00E0..U+00FE but U+00F7), and the pairs of the code page
// outside Latin-1 (U+00FF/U+0178, U+0161/U+0160, U+0153/U+0152, U+017E/U+017D). Other characters
// are kept.
std::string LatinUpper(std::string_view text);
std::string LatinLower(std::string_view text);
char32_t LatinUpper(char32_t c);
char32_t LatinLower(char32_t c);

// The characters of UTF-8 text; a byte that is not valid UTF-8 reads as the Latin-1 character of
// the same value.
std::u32string DecodeUtf8Lenient(std::string_view text);

// The comparison of CompareString with case ignored in a Latin locale: letters compare first by
// their base letter ("e" < "\u00e9" < "f"), then by accent; case never counts. Bytes that are not
// valid UTF-8 compare as the Latin-1 character of the same value. Returns <0, 0 or >0.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);
bool EqualsTextIgnoringCase(std::string_view a, std::string_view b);

}  // namespace qov::platform
