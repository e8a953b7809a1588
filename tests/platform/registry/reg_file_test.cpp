#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

constexpr auto HKLM = RegRoot::LocalMachine;
constexpr auto HKCU = RegRoot::CurrentUser;

std::string Utf16(std::string_view utf8) { return Utf8ToUtf16Le(utf8); }

// Every key below `key` with its values, as one comparable text.
std::string Dump(const Registry& registry, RegRoot root, const std::string& key) {
  std::string out = "[" + key + "]\n";
  std::vector<RegNamedValue> values;
  EXPECT_EQ(registry.EnumValues(root, key, values), kErrorSuccess) << key;
  for (const auto& v : values) {
    out += v.name + " type " + std::to_string(v.value.type) + " bytes ";
    for (unsigned char c : v.value.data) out += std::to_string(c) + ",";
    out += "\n";
  }
  std::vector<std::string> children;
  EXPECT_EQ(registry.EnumKeys(root, key, children), kErrorSuccess);
  for (const auto& child : children) out += Dump(registry, root, key + "\\" + child);
  return out;
}

class RegFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Registry registry_{dir_.Path() / "registry.db"};
};

TEST_F(RegFileTest, ExportThenImportGivesBackEveryValueExactly) {
  const std::string key = "Software\\Round Trip";
  const std::vector<RegNamedValue> values = {
      {"", RegValue::String("default")},
      {"plain", RegValue::String("C:\\Program Files\\App \"quoted\"")},
      {"name with \\ and \"", RegValue::String("x")},
      {"unicode", RegValue::String("naïve € 😀")},
      {"empty", RegValue::String("")},
      {"two lines", RegValue::String("a\r\nb")},
      {"no nul", RegValue{kRegSz, "raw"}},
      {"embedded nul", RegValue{kRegSz, std::string("a\0b\0", 4)}},
      {"expand", RegValue::String("%TEMP%\\x", kRegExpandSz)},
      {"multi", RegValue::MultiString({"one", "twö", "three"})},
      {"dword", RegValue::Dword(0xDEADBEEF)},
      {"short dword", RegValue{kRegDword, "\x01"}},
      {"qword", RegValue::Qword(0x0102030405060708ull)},
      {"binary", RegValue::Binary(std::string(200, '\xA5') + std::string("\0\x01", 2))},
      {"empty binary", RegValue::Binary("")},
      {"none", RegValue{kRegNone, ""}},
      {"big endian", RegValue{5, std::string("\0\0\0\x01", 4)}},
  };
  for (const auto& v : values) {
    ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, key, v.name, v.value), kErrorSuccess);
  }
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, key + "\\Child\\Grand", "g", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(registry_.CreateKey(HKLM, key + "\\Empty Child"), kErrorSuccess);
  const std::string before = Dump(registry_, HKLM, key);

  const auto file = dir_.Path() / "out.reg";
  ASSERT_EQ(ExportRegFile(registry_, HKLM, key, file), kErrorSuccess);
  const std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  const std::string header = Utf16("Windows Registry Editor Version 5.00\r\n\r\n");
  EXPECT_EQ(bytes.substr(2, header.size()), header);

  ASSERT_EQ(registry_.DeleteTree(HKLM, key), kErrorSuccess);
  ASSERT_EQ(ImportRegFile(registry_, file), kErrorSuccess);
  EXPECT_EQ(Dump(registry_, HKLM, key), before);
}

TEST_F(RegFileTest, ExportWritesTheEditorsTextForms) {
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKCU, "Software\\Forms", "", RegValue::String("d")),
            kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKCU, "Software\\Forms", "s", RegValue::String("a\\b\"c")),
            kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKCU, "Software\\Forms", "n", RegValue::Dword(42)), kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKCU, "Software\\Forms", "e", RegValue::String("%A%", kRegExpandSz)),
            kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKCU, "Software\\Forms", "b", RegValue::Binary("\x01\xff")),
            kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKCU, "Software\\Forms", "z", RegValue::String("")), kErrorSuccess);
  // Quoted text cannot carry an embedded NUL: the bytes go out whole instead.
  ASSERT_EQ(
      registry_.SetValue(HKCU, "Software\\Forms", "0", RegValue::String(std::string("a\0b", 3))),
      kErrorSuccess);
  std::string bytes;
  ASSERT_EQ(FormatRegFile(registry_, HKCU, "Software\\Forms", bytes), kErrorSuccess);
  const std::string text = Utf16LeToUtf8(bytes.substr(2));
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Forms]\r\n"
            "@=\"d\"\r\n"
            "\"s\"=\"a\\\\b\\\"c\"\r\n"
            "\"n\"=dword:0000002a\r\n"
            "\"e\"=hex(2):25,00,41,00,25,00,00,00\r\n"
            "\"b\"=hex:01,ff\r\n"
            "\"z\"=\"\"\r\n"
            "\"0\"=hex(1):61,00,00,00,62,00,00,00\r\n"
            "\r\n");
}

TEST(ParseRegFile, ReadsSectionsValuesDeletionsAndContinuedHex) {
  const std::string text =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "; a comment\n"
      "[HKEY_LOCAL_MACHINE\\Software\\A]\n"
      "@=\"def\"\n"
      "\"Path\"=\"C:\\\\x\\\\\"\n"
      "\"Gone\"=-\n"
      "\"Count\" = dword:0000000A\n"
      "\"Bin\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
      "\n"
      "[-HKCU\\Software\\Old]\n"
      "[HKCR\\.ext]\r\n"
      "\"E\"=hex(2):25,00,00,00\r\n";
  const auto changes = ParseRegFile(text);
  ASSERT_EQ(changes.size(), 11u);
  EXPECT_EQ(changes[0].kind, RegChange::Kind::CreateKey);
  EXPECT_EQ(changes[0].key, "Software\\A");
  EXPECT_EQ(changes[1].name, "");
  EXPECT_EQ(changes[1].value, RegValue::String("def"));
  EXPECT_EQ(changes[2].value, RegValue::String("C:\\x\\"));
  EXPECT_EQ(changes[3].kind, RegChange::Kind::DeleteValue);
  EXPECT_EQ(changes[3].name, "Gone");
  EXPECT_EQ(changes[4].value, RegValue::Dword(10));
  EXPECT_EQ(changes[5].value, RegValue::Binary("\x01\x02\x03\x04"));
  EXPECT_EQ(changes[6].value, RegValue::MultiString({"a", "b"}));
  EXPECT_EQ(changes[7].value, RegValue::Qword(1));
  EXPECT_EQ(changes[8].kind, RegChange::Kind::DeleteTree);
  EXPECT_EQ(changes[8].root, RegRoot::CurrentUser);
  EXPECT_EQ(changes[9].root, RegRoot::ClassesRoot);
  EXPECT_EQ(changes[10].value, RegValue::String("%", kRegExpandSz));

  // The same text as the editor saves it: UTF-16LE with a byte-order mark.
  const auto fromUtf16 = ParseRegFile("\xFF\xFE" + Utf16(text));
  ASSERT_EQ(fromUtf16.size(), changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(fromUtf16[i].key, changes[i].key);
    EXPECT_EQ(fromUtf16[i].value, changes[i].value);
  }
}

TEST(ParseRegFile, BadFilesNameTheLine) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const struct {
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"", 1, "first line"},
      {"REGEDIT5\n[HKLM\\A]\n", 1, "first line"},
      {header + "\"v\"=\"x\"\n", 2, "before any [KEY]"},
      {header + "[HKLM\\A\n", 2, "]"},
      {header + "[HKEY_NOWHERE\\A]\n", 2, "unknown root"},
      {header + "[HKLM\\A\\\\B]\n", 2, "empty part"},
      {header + "[HKLM\\A]\n\"v\"=\"open\n", 3, "closing quote"},
      {header + "[HKLM\\A]\n\"v\"=\"x\" trailing\n", 3, "after the closing quote"},
      {header + "[HKLM\\A]\nv=\"x\"\n", 3, "expected"},
      {header + "[HKLM\\A]\n\"v\"=dword:123456789\n", 3, "dword"},
      {header + "[HKLM\\A]\n\"v\"=dword:xyz\n", 3, "dword"},
      {header + "[HKLM\\A]\n\n\"v\"=hex:01,2g\n", 4, "hex byte"},
      // What the editor does not take: lines glued without a comma, a byte split over two
      // lines, "\0" in quoted text (it would not be the NUL it looks like).
      {header + "[HKLM\\A]\n\"v\"=hex:01,02\\\n  03\n", 3, "must end with"},
      {header + "[HKLM\\A]\n\"v\"=hex:01,0\\\n  2,03\n", 3, "must end with"},
      {header + "[HKLM\\A]\n\"v\"=hex:01,\\\n  02\\\n  03\n", 4, "must end with"},
      {header + "[HKLM\\A]\n\"v\"=\"a\\0b\"\n", 3, "\\0"},
      {header + "[HKLM\\A]\n\"v\"=hex:01,,02\n", 3, "hex byte"},
      {header + "[HKLM\\A]\n\"v\"=hex(z):01\n", 3, "hex(TYPE)"},
      {header + "[HKLM\\A]\n\"v\"=hex(2):41\n", 3, "UTF-16"},
      {header + "[HKLM\\A]\n\"v\"=float:1.5\n", 3, "unknown value data"},
      {header + "[-HKLM\\A]\n\"v\"=\"x\"\n", 3, "being deleted"},
      {header + "[HKLM\\A]\n\"v\"=\"\xC3\x28\"\n", 3, "UTF-8"},
      {"\xFF\xFE" + Utf16(header + "[HKLM\\A]\n") + std::string("\x00\xD8", 2), 3, "UTF-16LE"},
      {"\xFF\xFE" + Utf16(header + "[HKLM\\A]\n\"v\"=\"") + std::string("\x00\xDC", 2) +
           Utf16("\"\n\"w\"=\"x\"\n"),
       3, "UTF-16LE"},
      {"\xFF\xFE" + Utf16(header + "[HKLM\\A]\n") + "x", 3, "UTF-16LE"},
      {header + "[HKLM\\A]\n\"v\"=\"\xED\xA0\x80\"\n\"w\"=\"x\"\n", 3, "UTF-8"},
  };
  for (const auto& c : cases) {
    try {
      ParseRegFile(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RegFileError& error) {
      EXPECT_EQ(error.line(), c.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("line " + std::to_string(c.line)), std::string::npos)
          << error.what();
    }
  }
}

// One line a change: "set KEY\NAME type T bytes b1,b2," or "key KEY".
std::string Describe(const std::vector<RegChange>& changes) {
  std::string out;
  for (const auto& change : changes) {
    if (change.kind == RegChange::Kind::CreateKey) {
      out += "key " + change.key + "\n";
    } else if (change.kind == RegChange::Kind::SetValue) {
      out += "set " + change.key + "\\" + change.name + " type " +
             std::to_string(change.value.type) + " bytes ";
      for (unsigned char c : change.value.data) out += std::to_string(c) + ",";
      out += "\n";
    } else {
      out += "other\n";
    }
  }
  return out;
}

TEST(ParseRegFile, ReadsWhatTheEditorReads) {
  const std::string v5 = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string key = "[HKEY_CURRENT_USER\\Software\\T]\r\n";
  const std::string keyT = "key Software\\T\n";
  const struct {
    const char* label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"# and ; comment lines", v5 + "# one\r\n  ; two\r\n" + key + "#x\r\n\"v\"=\"x\"\r\n",
       keyT + "set Software\\T\\v type 1 bytes 120,0,\n"},
      {"comment after data", v5 + key + "\"v\"=dword:0000002a ; the answer\r\n",
       keyT + "set Software\\T\\v type 4 bytes 42,0,0,0,\n"},
      {"comment after text, ; inside it", v5 + key + "\"a;b\"=\"x;y\" ;c\r\n",
       keyT + "set Software\\T\\a;b type 1 bytes 120,59,121,0,\n"},
      {"comment after the continuation", v5 + key + "\"v\"=hex:01,\\ ; more\r\n  02\r\n",
       keyT + "set Software\\T\\v type 3 bytes 1,2,\n"},
      {"blank and comment lines inside", v5 + key + "\"v\"=hex:01,\\\r\n\r\n; c\r\n  02\r\n",
       keyT + "set Software\\T\\v type 3 bytes 1,2,\n"},
      {"continued right after hex:", v5 + key + "\"v\"=hex:\\\r\n  01,02\r\n",
       keyT + "set Software\\T\\v type 3 bytes 1,2,\n"},
      {"comma after the last byte", v5 + key + "\"v\"=hex:01,02,\r\n",
       keyT + "set Software\\T\\v type 3 bytes 1,2,\n"},
      {"file ends after ,\\", v5 + key + "\"v\"=hex:01,02,\\",
       keyT + "set Software\\T\\v type 3 bytes 1,2,\n"},
      {"blanks after dword:", v5 + key + "\"v\"=dword: \t0000002a\r\n",
       keyT + "set Software\\T\\v type 4 bytes 42,0,0,0,\n"},
      {"key line ending in a backslash", v5 + "[HKEY_CURRENT_USER\\Software\\T\\]\r\n", keyT},
      {"REGEDIT4, ANSI text and ANSI hex(2)",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Caf\xE9]\r\n\"n\"=\"S\xE3o\"\r\n"
       "\"e\"=hex(2):25,54,4d,50,25,00\r\n",
       "key Software\\Caf\xC3\xA9\nset Software\\Caf\xC3\xA9\\n type 1 bytes 83,195,163,111,0,\n"
       "set Software\\Caf\xC3\xA9\\e type 2 bytes 37,84,77,80,37,0,\n"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(Describe(ParseRegFile(c.text)), c.expected) << c.label;
    } catch (const RegFileError& error) {
      ADD_FAILURE() << c.label << ": " << error.what();
    }
  }
}

TEST_F(RegFileTest, BadFileImportsNothing) {
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, "Software\\Keep", "v", RegValue::Dword(1)),
            kErrorSuccess);
  const auto file = dir_.Path() / "bad.reg";
  WriteFile(file,
            "Windows Registry Editor Version 5.00\n"
            "[HKEY_LOCAL_MACHINE\\Software\\New]\n"
            "\"ok\"=\"fine\"\n"
            "[-HKEY_LOCAL_MACHINE\\Software\\Keep]\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Later]\n"
            "\"broken\"=hex:zz\n");
  try {
    ImportRegFile(registry_, file);
    ADD_FAILURE() << "bad file imported";
  } catch (const RegFileError& error) {
    EXPECT_EQ(error.line(), 6);
    EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
  }
  EXPECT_EQ(registry_.OpenKey(HKLM, "Software\\New"), kErrorFileNotFound);
  EXPECT_EQ(registry_.OpenKey(HKLM, "Software\\Keep"), kErrorSuccess);
  EXPECT_THROW(ImportRegFile(registry_, dir_.Path() / "missing.reg"), RegFileError);
}

TEST_F(RegFileTest, ImportThatDeletesARootOrHiveIsRefusedWhole) {
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKCU, "Software\\Keep", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, "Software\\Keep", "v", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(
      registry_.CreateKeyAndSetValue(HKLM, "Software\\Classes\\.keep", "", RegValue::Dword(1)),
      kErrorSuccess);
  ASSERT_EQ(
      registry_.CreateKeyAndSetValue(HKLM, "Software\\Wow6432Node\\Keep", "v", RegValue::Dword(1)),
      kErrorSuccess);
  const std::string before = Dump(registry_, HKCU, "Software") + Dump(registry_, HKLM, "Software");
  for (const char* section :
       {"[-HKEY_CURRENT_USER]", "[-HKEY_LOCAL_MACHINE\\Software]", "[-HKEY_CLASSES_ROOT]",
        "[-HKLM\\SOFTWARE\\]",
        // The keys that hold HKEY_CLASSES_ROOT and the 32-bit view.
        "[-HKEY_LOCAL_MACHINE\\Software\\Classes]", "[-HKEY_CURRENT_USER\\Software\\Classes]",
        "[-HKEY_LOCAL_MACHINE\\Software\\Wow6432Node]", "[-HKLM\\software\\wow6432node\\]",
        "[-HKEY_CLASSES_ROOT\\Wow6432Node]"}) {
    const auto file = dir_.Path() / "wipe.reg";
    WriteFile(file, std::string("Windows Registry Editor Version 5.00\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\New]\r\n\r\n") +
                        section + "\r\n");
    EXPECT_EQ(ImportRegFile(registry_, file), kErrorAccessDenied) << section;
    EXPECT_EQ(Dump(registry_, HKCU, "Software") + Dump(registry_, HKLM, "Software"), before)
        << section;
  }
}

// Hex data wraps where the registry editor wraps it: a line ends before its "\" once one more
// "xx," would pass 78 characters, so a continued line holds 25 bytes.
TEST_F(RegFileTest, ExportWrapsHexLinesAsTheEditorDoes) {
  const struct {
    const char* name;
    RegValue value;
    std::vector<size_t> bytesPerLine;
  } cases[] = {
      {"Consolas", {kRegMultiSz, std::string(25, 'a')}, {20, 25, 5}},  // "Consolas"=hex(7): is 18
      {"bin", RegValue::Binary(std::string(60, '\x01')), {22, 25, 13}},
      {"x", RegValue::Binary(std::string(3, '\x01')), {3}},
      // 10 characters in 13 bytes: counted as bytes, the first line would hold 21.
      {"\xC3\x89\xC3\x89\xC3\x89", RegValue::Binary(std::string(30, '\x01')), {22, 8}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(registry_.CreateKeyAndSetValue(HKCU, "Software\\Wrap", c.name, c.value),
              kErrorSuccess);
    std::string bytes;
    ASSERT_EQ(FormatRegFile(registry_, HKCU, "Software\\Wrap", bytes), kErrorSuccess);
    ASSERT_EQ(registry_.DeleteValue(HKCU, "Software\\Wrap", c.name), kErrorSuccess);
    const std::string text = Utf16LeToUtf8(bytes.substr(2));
    const size_t start = text.find("\"" + std::string(c.name) + "\"=");
    ASSERT_NE(start, std::string::npos) << c.name;
    std::vector<size_t> counts;
    size_t at = start;
    while (true) {
      const size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end - at);
      const size_t data = counts.empty() ? line.find(':') + 1 : 2;
      const std::string hex = line.substr(data);
      counts.push_back((hex.size() + 1) / 3);
      if (line.back() != '\\') break;
      EXPECT_LE(line.size(), 80u) << line;
      at = end + 2;
    }
    EXPECT_EQ(counts, c.bytesPerLine) << c.name;
  }
}

TEST_F(RegFileTest, ExportCarriesTextThatIsNotUtf8AsLatin1) {
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, "Software\\Bytes", "l",
                                           RegValue{kRegSz, std::string("caf\xE9\0", 5)}),
            kErrorSuccess);
  std::string bytes;
  ASSERT_EQ(FormatRegFile(registry_, HKLM, "Software\\Bytes", bytes), kErrorSuccess);
  EXPECT_NE(Utf16LeToUtf8(bytes.substr(2)).find("\"l\"=hex(1):63,00,61,00,66,00,e9,00,00,00\r\n"),
            std::string::npos);
}

TEST_F(RegFileTest, ExportOfANameThatIsNotUtf8FailsAndWritesNoFile) {
  ASSERT_EQ(registry_.CreateKeyAndSetValue(HKLM, "Software\\Names", "ok", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(registry_.SetValue(HKLM, "Software\\Names", "bad\xFF", RegValue::Dword(2)),
            kErrorSuccess);
  ASSERT_EQ(
      registry_.CreateKeyAndSetValue(HKLM, "Software\\Keys\\bad\xFF", "v", RegValue::Dword(3)),
      kErrorSuccess);
  for (const char* key : {"Software\\Names", "Software\\Keys"}) {
    SCOPED_TRACE(key);
    const auto file = dir_.Path() / "names.reg";
    EXPECT_EQ(ExportRegFile(registry_, HKLM, key, file), kErrorInvalidName);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(RegFileTest, ExportOfAMissingKeyWritesNoFile) {
  const auto file = dir_.Path() / "none.reg";
  EXPECT_EQ(ExportRegFile(registry_, HKLM, "Software\\Missing", file), kErrorFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_THROW(ExportRegFile(registry_, HKLM, "", dir_.Path() / "no dir" / "x.reg"), RegFileError);
}

}  // namespace
}  // namespace qov::platform
