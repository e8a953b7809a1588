#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::platform {
namespace {

TEST(CodePageName, AcceptsNumbersAndTheUsualNames) {
  const struct {
    const char* given;
    const char* name;
  } cases[] = {
      {"1252", "CP1252"}, {"cp1252", "CP1252"},    {"CP850", "CP850"}, {"windows-1252", "CP1252"},
      {"437", "CP437"},   {"65001", "UTF-8"},      {"utf-8", "UTF-8"}, {" 1200 ", "UTF-16LE"},
      {"0", "CP1252"},    {"28591", "ISO-8859-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePageName(std::string_view(c.given)), c.name) << c.given;
  EXPECT_EQ(CodePageName(850u), "CP850");
}

TEST(CodePageName, UnknownCodePageIsAClearError) {
  for (const char* bad : {"", "CP99999", "no-such-charset", "windows-"}) {
    EXPECT_THROW(CodePageName(std::string_view(bad)), TextError) << bad;
  }
  EXPECT_THROW(CodePageName(4242u), TextError);
}

TEST(Conversion, RoundTripsThroughCodePages) {
  const struct {
    const char* codePage;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"1252", "Caf\xE9 \x80 \x93x\x94", "Caf\u00E9 \u20AC \u201Cx\u201D"},
      {"850", "Caf\x82 \x9C", "Caf\u00E9 \u00A3"},
      {"437", "\xC9\xCD\xBB", "\u2554\u2550\u2557"},
      {"65001", "\xC3\xA9", "\u00E9"},
      {"1252", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.bytes, std::string_view(c.codePage)), c.utf8) << c.codePage;
    EXPECT_EQ(FromUtf8(c.utf8, std::string_view(c.codePage)), c.bytes) << c.codePage;
  }
}

TEST(Conversion, AnsiIsWindows1252AndReplacesWhatItCannotHold) {
  EXPECT_EQ(AnsiToUtf8("\xE9t\xE9"), "\u00E9t\u00E9");
  EXPECT_EQ(Utf8ToAnsi("\u00E9t\u00E9 \u20AC"), "\xE9t\xE9 \x80");
  // Characters outside the code page become "?", as the Windows conversions give them.
  EXPECT_EQ(Utf8ToAnsi("a\u4E2Db\U0001F600c"), "a?b?c");
  // 0x81 is not defined in Windows-1252.
  EXPECT_EQ(AnsiToUtf8("a\x81z"), "a\uFFFDz");
  // ASCII, control characters and NUL included, is the same in both; one byte past it is not.
  const std::string ascii("\0\t\x7F Setup.exe", 13);
  EXPECT_EQ(AnsiToUtf8(ascii), ascii);
  EXPECT_EQ(Utf8ToAnsi(ascii), ascii);
  EXPECT_EQ(AnsiToUtf8("Caf\xE9"), "Caf\u00E9");
  EXPECT_EQ(Utf8ToAnsi("Caf\u00E9"), "Caf\xE9");
  EXPECT_THROW(Utf8ToAnsi("Caf\xE9", TextInvalid::Fail), TextError);
}

TEST(Conversion, ResultsLongerThanTheInputAreWhole) {
  // Each text grows past what the converter sets aside first, some with replacements on the way.
  std::string euros, euroUtf8, invalid, invalidUtf8, ascii, asciiUtf16;
  for (int i = 0; i < 3000; ++i) {
    euros += "\x80";
    euroUtf8 += "\u20AC";
    invalid += "\x81\xE9";
    invalidUtf8 += "\uFFFD\u00E9";
    ascii += "x";
    asciiUtf16 += std::string("x\0", 2);
  }
  EXPECT_EQ(AnsiToUtf8(euros), euroUtf8);
  EXPECT_EQ(AnsiToUtf8(invalid), invalidUtf8);
  EXPECT_EQ(Utf8ToUtf16Le(ascii), asciiUtf16);
  EXPECT_EQ(Utf8ToAnsi(euroUtf8), euros);
}

TEST(Conversion, StrictModeNamesTheOffendingOffset) {
  try {
    ToUtf8("ab\x81", 1252u);
    FAIL() << "no error";
  } catch (const TextError& error) {
    EXPECT_NE(std::string(error.what()).find("offset 2"), std::string::npos) << error.what();
  }
  try {
    FromUtf8("ab\u4E2D", 1252u);
    FAIL() << "no error";
  } catch (const TextError& error) {
    EXPECT_NE(std::string(error.what()).find("offset 2"), std::string::npos) << error.what();
  }
  EXPECT_THROW(FromUtf8("bad \xFF utf8", 850u), TextError);
}

TEST(Conversion, InvalidUtf8InputIsReplacedNotPassedOn) {
  const struct {
    std::string input;
    std::string ansi;
  } cases[] = {
      {"a\xFF"
       "b",
       "a?b"},               // byte that never starts a character
      {"a\xC3", "a?"},       // sequence cut at the end
      {"\xC0\xAFx", "??x"},  // overlong "/"
      {"\xED\xA0\x80!",
       "?"
       "?"
       "?!"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.input), c.ansi);
    EXPECT_FALSE(IsValidUtf8(c.input));
  }
  EXPECT_TRUE(IsValidUtf8("plain \u00E9 \U0001F600"));
}

TEST(Utf16, ConvertsBothWaysWithSurrogatePairs) {
  const std::string text = "A\u00E9\u20AC\U0001F600";
  const std::u16string units = u"A\u00E9\u20AC\U0001F600";
  EXPECT_EQ(Utf8ToUtf16(text), units);
  EXPECT_EQ(Utf16ToUtf8(units), text);
  EXPECT_EQ(Utf8ToUtf16Le("Az"), std::string("A\0z\0", 4));
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\xAC\x20", 4)), "A\u20AC");
}

TEST(Utf16, BrokenInputFailsOrIsReplaced) {
  const std::string loneSurrogate(
      "A\0\x00\xD8"
      "B\0",
      6);
  const std::string oddLength("A\0B", 3);
  for (const std::string& bad : {loneSurrogate, oddLength}) {
    EXPECT_THROW(Utf16LeToUtf8(bad), TextError);
  }
  EXPECT_EQ(Utf16LeToUtf8(loneSurrogate, TextInvalid::Replace), "A\uFFFDB");
  EXPECT_EQ(Utf16LeToUtf8(oddLength, TextInvalid::Replace), "A\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("x\xFFy", TextInvalid::Replace), u"x?y");
}

TEST(AsciiCase, FoldsOnlyAToZ) {
  EXPECT_EQ(AsciiUpper("abc xyz \u00E9 [_]"), "ABC XYZ \u00E9 [_]");
  EXPECT_EQ(AsciiLower("ABC \u00C9"), "abc \u00C9");
  EXPECT_TRUE(AsciiEqualsIgnoringCase("Program Files", "PROGRAM files"));
  EXPECT_FALSE(AsciiEqualsIgnoringCase("\u00E9", "\u00C9"));
  EXPECT_FALSE(AsciiEqualsIgnoringCase("abc", "abcd"));
  // Upper-case folding puts "_" after the letters, as the Windows text comparison does.
  EXPECT_GT(AsciiCompareIgnoringCase("a_", "aZ"), 0);
  EXPECT_LT(AsciiCompareIgnoringCase("abc", "ABCD"), 0);
  EXPECT_EQ(AsciiCompareIgnoringCase("MiXeD", "mixed"), 0);
}

TEST(SecretName, KnowsTheWordsOfTheMachineAndOfTheComponentSet) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"password", true},
      {"Db_Passwd", true},
      {"PWD", true},
      {"ApiToken", true},
      {"SENHA_BANCO", true},   // the component set names its database
                               // password so
      {"astrSenha", true},     // and the settings library its parameter
      {"FraseSecreta", true},  // the settings file's pass phrase
      {"Passphrase", true},
      {"INSTALLDIR", false},
      {"Usuario", false},
      {"CHAVE", true},  // the component set's key: a name that only looks like one is hidden too
      {"Passwort", true},
      {"DB_KENNWORT", true},
      {"ApiKey", true},
      {"SERVICE_API_KEY", true},
      {"MyCredentials", true},
      {"AUTH_TOKEN", true},
      {"ClientSecret", true},
      {"DB_PASS", true},  // PASS as a word of its own
      {"pass", true},
      {"PASSPORT_NO", false},  // but not inside another word
      {"BYPASS", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSecretName(c.name), c.secret) << c.name;
}

TEST(Credentials, TheSecretItemsOfAConnectionStringAreFoundAndMasked) {
  const struct {
    const char* text;
    std::vector<std::string> found;
    const char* masked;
  } cases[] = {
      {"Driver=x;Uid=sa;Pwd=geheim", {"geheim"}, "Driver=x;Uid=sa;Pwd=***"},
      {"Server=db; Password = two words ;Database=d",
       {" two words "},
       "Server=db; Password =***;Database=d"},
      {"PWD={a;b}=c;UID=u", {"a;b"}, "PWD={***}=c;UID=u"},  // braces keep a ";"
      {"Pwd=\"q;r\"", {"q;r"}, "Pwd=\"***\""},
      {"Pwd=;Uid=sa", {}, "Pwd=;Uid=sa"},  // nothing to hide
      {"C:\\Program Files\\App", {}, "C:\\Program Files\\App"},
      {"a=b=c;ApiKey=k1;Senha=s2", {"k1", "s2"}, "a=b=c;ApiKey=***;Senha=***"},
      // A data source's attributes, one a line.
      {"Database=d\r\nPWD=p1\nUID=u", {"p1"}, "Database=d\r\nPWD=***\nUID=u"},
      {"Password='SQA;SQBTAIL';Uid=u", {"SQA;SQBTAIL"}, "Password='***';Uid=u"},
      {"Server=a;Pwd=REMCONN3", {"REMCONN3"}, "Server=a;Pwd=***"},
      // An address's user information: its password, or all of it without one.
      {"postgresql://u:SECRET@h/db", {"SECRET"}, "postgresql://u:***@h/db"},
      {"see http://user:pass@host/ and https://tok3n@git.example/x",
       {"pass", "tok3n"},
       "see http://user:***@host/ and https://***@git.example/x"},
      {"Url=http://u:p1@h;Pwd=p2", {"p1", "p2"}, "Url=http://u:***@h;Pwd=***"},
      {"http://host/a@b", {}, "http://host/a@b"},  // an "@" in the path is no user information
      {"://x:y@z", {}, "://x:y@z"},                // nor is one without a scheme
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CredentialsIn(c.text), c.found);
    EXPECT_EQ(MaskCredentials(c.text), c.masked);
    EXPECT_EQ(IsSecretValue("Conn", c.text), !c.found.empty());
  }
  EXPECT_TRUE(IsSecretValue("Senha", "S3NHA-1"));
}

TEST(LatinCase, FoldsTheCodePagesLettersAndKeepsTheRest) {
  EXPECT_EQ(LatinUpper("\u00E9l\u00E8ve \u00FF \u00F7 \u00DF"),
            "\u00C9L\u00C8VE \u0178 \u00F7 \u00DF");
  EXPECT_EQ(LatinLower("\u00C9COLE \u0178 \u00D7"), "\u00E9cole \u00FF \u00D7");
  // The Windows-1252 letters beyond Latin-1: \u0161/\u0160, \u0153/\u0152, \u017E/\u017D.
  EXPECT_EQ(LatinUpper("\u0161\u0153\u017E \u0142"), "\u0160\u0152\u017D \u0142");
  EXPECT_EQ(LatinLower("\u0160\u0152\u017D \u0141"), "\u0161\u0153\u017E \u0141");
  EXPECT_TRUE(EqualsTextIgnoringCase("\u0161ko\u0153", "\u0160KO\u0152"));
  EXPECT_EQ(LatinUpper("bad\xFFtail"), "BAD\xFFTAIL");  // invalid bytes kept as they are
}

TEST(CompareText, IgnoresCaseOfLatinLettersAndOrdersAccentsAfterTheirBase) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"\u00C9cole", "\u00E9COLE", 0},
      {"stra\u00DFe", "STRA\u00DFE", 0},
      {"e", "\u00E9", -1},
      {"\u00E9", "f", -1},
      {"c\u00F4te", "cote", 1},
      {"c\u00F4te", "coter", -1},  // the letters decide before the accent
      {"abc", "ABCD", -1},
      {"", "", 0},
      {"a", "", 1},
      {"\xE9", "\u00C9", 0},  // a stray Latin-1 byte compares as its character
  };
  for (const auto& c : cases) {
    const int result = CompareTextIgnoringCase(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    const int reverse = CompareTextIgnoringCase(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
  }
  EXPECT_TRUE(EqualsTextIgnoringCase("Se\u00D1or", "se\u00F1OR"));
  EXPECT_FALSE(EqualsTextIgnoringCase("senor", "se\u00F1or"));
}

}  // namespace
}  // namespace qov::platform
