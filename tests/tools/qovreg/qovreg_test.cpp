#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/reg_file.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

extern char** environ;

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class QovregTest : public ::testing::Test {
 protected:
  // Runs the built qovreg with this test's prefix; `input` is its standard input.
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    const std::string program = std::string(QOV_BUILD_DIR) + "/tools/qovreg/qovreg";
    const auto in = dir_.Path() / "stdin", out = dir_.Path() / "stdout",
               err = dir_.Path() / "stderr";
    WriteFile(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    setenv("QOV_PREFIX", prefix_.Path().c_str(), 1);
    pid_t pid = 0;
    Result result;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("QOV_PREFIX");
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // The prefix's store, read beside the tool as another process would.
  Registry& Store() {
    if (!store_) store_ = std::make_unique<Registry>(prefix_.Path() / "registry.db");
    return *store_;
  }

  TempDir dir_;
  TempDir prefix_;
  std::unique_ptr<Registry> store_;
};

constexpr std::string_view kDone = "The operation completed successfully.\n";

TEST_F(QovregTest, AddThenQueryPrintsAsRegExe) {
  const struct {
    std::vector<std::string> add;
    std::string line;
  } cases[] = {
      {{"/v", "Name", "/d", "hello world"}, "    Name    REG_SZ    hello world\n"},
      {{"/v", "N", "/t", "REG_DWORD", "/d", "42"}, "    N    REG_DWORD    0x2a\n"},
      {{"/v", "H", "/t", "reg_dword", "/d", "0xFFFFFFFF"}, "    H    REG_DWORD    0xffffffff\n"},
      {{"/v", "Q", "/t", "REG_QWORD", "/d", "0x100000000"}, "    Q    REG_QWORD    0x100000000\n"},
      {{"/v", "B", "/t", "REG_BINARY", "/d", "01ff0a"}, "    B    REG_BINARY    01FF0A\n"},
      {{"/v", "M", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}, "    M    REG_MULTI_SZ    a\\0b\n"},
      {{"/v", "E", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%"}, "    E    REG_EXPAND_SZ    %TEMP%\n"},
      {{"/ve", "/d", "dflt"}, "    (Default)    REG_SZ    dflt\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"add", "HKLM\\Software\\Acme"};
    args.insert(args.end(), c.add.begin(), c.add.end());
    const Result added = Run(args);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, kDone);
    std::vector<std::string> query = {"query", "HKLM\\Software\\Acme"};
    query.push_back(c.add[0]);
    if (c.add[0] == "/v") query.push_back(c.add[1]);
    const Result queried = Run(query);
    ASSERT_EQ(queried.exitCode, 0) << queried.err;
    EXPECT_EQ(queried.out, "\nHKEY_LOCAL_MACHINE\\Software\\Acme\n" + c.line + "\n");
  }
  ASSERT_EQ(Run({"add", "HKLM\\Software\\Acme\\Sub"}).exitCode, 0);
  const Result all = Run({"query", "hklm\\Software\\Acme"});
  ASSERT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out.substr(0, 38), "\nHKEY_LOCAL_MACHINE\\Software\\Acme\n    ");
  EXPECT_NE(
      all.out.find("    (Default)    REG_SZ    dflt\n\nHKEY_LOCAL_MACHINE\\Software\\Acme\\Sub\n"),
      std::string::npos)
      << all.out;
}

TEST_F(QovregTest, ThirtyTwoBitAddLandsUnderWow6432Node) {
  ASSERT_EQ(Run({"add", "HKLM\\Software\\Vendor", "/v", "Bits", "/d", "32", "/reg:32"}).exitCode,
            0);
  RegValue value;
  ASSERT_EQ(Store().QueryValue(RegRoot::LocalMachine, "Software\\Wow6432Node\\Vendor", "Bits",
                               value, kKeyWow64_64Key),
            kErrorSuccess);
  EXPECT_EQ(value.AsString(), "32");
  EXPECT_EQ(Store().OpenKey(RegRoot::LocalMachine, "Software\\Vendor", kKeyWow64_64Key),
            kErrorFileNotFound);
  EXPECT_EQ(Run({"query", "HKLM\\Software\\Vendor"}).exitCode, 1) << "the 64-bit view is default";
  EXPECT_EQ(Run({"query", "HKLM\\Software\\Vendor", "/reg:32"}).exitCode, 0);
}

TEST_F(QovregTest, DeleteAsksUnlessForced) {
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Tmp\\Sub", "/v", "v", "/d", "1"}).exitCode, 0);

  Result refused = Run({"delete", "HKCU\\Software\\Tmp", "/v", "v"}, "no\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("(Yes/No)?"), std::string::npos);
  refused = Run({"delete", "HKCU\\Software\\Tmp"});  // no answer at all
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\Tmp\\Sub"), kErrorSuccess);

  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Tmp\\Sub", "/v", "v"}, "yes\n").exitCode, 0);
  RegValue value;
  EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, "Software\\Tmp\\Sub", "v", value),
            kErrorFileNotFound);
  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Tmp", "/f"}).exitCode, 0);
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\Tmp"), kErrorFileNotFound);

  const Result missing = Run({"delete", "HKCU\\Software\\Tmp", "/f"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("unable to find"), std::string::npos) << missing.err;
}

// /va takes every value of the key, its default one too, and leaves its sub-keys.
TEST_F(QovregTest, DeleteAllValuesKeepsTheSubKeysAndAsksUnlessForced) {
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Va", "/v", "a", "/d", "1"}).exitCode, 0);
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Va", "/ve", "/d", "default"}).exitCode, 0);
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Va\\Sub", "/v", "b", "/d", "2"}).exitCode, 0);

  const Result refused = Run({"delete", "HKCU\\Software\\Va", "/va"}, "no\n");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.out.find("Delete all values under the registry key "
                             "HKEY_CURRENT_USER\\Software\\Va (Yes/No)?"),
            std::string::npos)
      << refused.out;
  RegValue value;
  EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, "Software\\Va", "a", value), kErrorSuccess);

  const Result done = Run({"delete", "HKCU\\Software\\Va", "/va", "/f"});
  EXPECT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(done.out, kDone);
  std::vector<platform::RegNamedValue> values;
  ASSERT_EQ(Store().EnumValues(RegRoot::CurrentUser, "Software\\Va", values), kErrorSuccess);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, "Software\\Va\\Sub", "b", value),
            kErrorSuccess);

  EXPECT_EQ(Run({"delete", "HKCU\\Software\\Missing", "/va", "/f"}).exitCode, 1);
}

// "qovreg OPERATION /?" prints that operation's help, with its own switches, and ends with 0.
TEST_F(QovregTest, EachOperationHasItsOwnHelp) {
  const struct {
    const char* operation;
    const char* shows;
  } cases[] = {
      {"query", "qovreg query KEY"},        {"ADD", "/s SEPARATOR"},          {"delete", "/va"},
      {"export", "qovreg export KEY FILE"}, {"import", "qovreg import FILE"},
  };
  for (const auto& c : cases) {
    const Result result = Run({c.operation, "/?"});
    EXPECT_EQ(result.exitCode, 0) << c.operation << result.err;
    EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("/reg:32"), std::string::npos) << result.out;
    EXPECT_TRUE(result.err.empty()) << result.err;
  }
  EXPECT_EQ(Run({"add", "/?"}).out.find("qovreg delete"), std::string::npos)
      << "one operation's help only";
  EXPECT_EQ(Run({"frobnicate", "/?"}).exitCode, 1);
}

TEST_F(QovregTest, AddOverAnExistingValueAsksUnlessForced) {
  ASSERT_EQ(Run({"add", "HKLM\\Software\\O", "/v", "v", "/d", "first"}).exitCode, 0);
  EXPECT_EQ(Run({"add", "HKLM\\Software\\O", "/v", "v", "/d", "second"}, "n\n").exitCode, 1);
  RegValue value;
  ASSERT_EQ(Store().QueryValue(RegRoot::LocalMachine, "Software\\O", "v", value), kErrorSuccess);
  EXPECT_EQ(value.AsString(), "first");
  EXPECT_EQ(Run({"add", "HKLM\\Software\\O", "/v", "v", "/d", "third", "/f"}).exitCode, 0);
  ASSERT_EQ(Store().QueryValue(RegRoot::LocalMachine, "Software\\O", "v", value), kErrorSuccess);
  EXPECT_EQ(value.AsString(), "third");
}

TEST_F(QovregTest, ExportAndImportRoundTrip) {
  ASSERT_EQ(Run({"add", "HKLM\\Software\\Exp", "/v", "s", "/d", "text"}).exitCode, 0);
  ASSERT_EQ(
      Run({"add", "HKLM\\Software\\Exp\\Child", "/v", "n", "/t", "REG_DWORD", "/d", "7"}).exitCode,
      0);
  const auto file = dir_.Path() / "exp.reg";
  ASSERT_EQ(Run({"export", "HKLM\\Software\\Exp", file.string()}).exitCode, 0);
  EXPECT_EQ(ReadFile(file).substr(0, 2), "\xFF\xFE");
  ASSERT_EQ(Run({"delete", "HKLM\\Software\\Exp", "/f"}).exitCode, 0);
  ASSERT_EQ(Run({"import", file.string()}).exitCode, 0);
  RegValue value;
  ASSERT_EQ(Store().QueryValue(RegRoot::LocalMachine, "Software\\Exp\\Child", "n", value),
            kErrorSuccess);
  EXPECT_EQ(value.AsDword(), 7u);
  EXPECT_EQ(Run({"export", "HKLM\\Software\\Exp", file.string()}, "no\n").exitCode, 1)
      << "an existing file is kept unless the user agrees";
  EXPECT_EQ(Run({"export", "HKLM\\Software\\Exp", file.string(), "/y"}).exitCode, 0)
      << "/y after the file name overwrites without asking";
}

// What the registry editor reads as Windows documents it, and the same values exported and read
// back unchanged.
TEST_F(QovregTest, ImportReadsEmptyTypedDataAndKeyNamesAsTheEditorDoes) {
  const struct {
    const char* why;
    const char* body;
    const char* key;
    const char* name;
    RegValue value;
  } cases[] = {
      {"an empty hex(1) is a REG_SZ of no bytes",
       "[HKEY_CURRENT_USER\\Software\\Imp]\r\n\"s\"=hex(1):\r\n", "Software\\Imp", "s",
       RegValue{kRegSz, ""}},
      {"an empty hex(3) a REG_BINARY", "[HKEY_CURRENT_USER\\Software\\Imp]\r\n\"b\"=hex(3):\r\n",
       "Software\\Imp", "b", RegValue{kRegBinary, ""}},
      {"an empty hex(4) a REG_DWORD of no bytes",
       "[HKEY_CURRENT_USER\\Software\\Imp]\r\n\"d\"=hex(4):\r\n", "Software\\Imp", "d",
       RegValue{kRegDword, ""}},
      {"a key name may end in a blank",
       "[HKEY_CURRENT_USER\\Software\\Imp\\Blank ]\r\n\"v\"=\"x\"\r\n", "Software\\Imp\\Blank ",
       "v", RegValue::String("x")},
      {"backslashes that end a key name are passed over",
       "[HKEY_CURRENT_USER\\Software\\Imp\\Two\\\\]\r\n\"v\"=\"y\"\r\n", "Software\\Imp\\Two", "v",
       RegValue::String("y")},
  };
  const auto file = dir_.Path() / "imp.reg";
  for (const auto& c : cases) {
    WriteFile(file, std::string("Windows Registry Editor Version 5.00\r\n\r\n") + c.body);
    const Result result = Run({"import", file.string()});
    EXPECT_EQ(result.exitCode, 0) << c.why << result.err;
    RegValue value;
    EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, c.key, c.name, value), kErrorSuccess)
        << c.why;
    EXPECT_EQ(value, c.value) << c.why;
  }
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\Imp\\Blank"), kErrorFileNotFound);

  ASSERT_EQ(Run({"export", "HKCU\\Software\\Imp", file.string(), "/y"}).exitCode, 0);
  ASSERT_EQ(Run({"delete", "HKCU\\Software\\Imp", "/f"}).exitCode, 0);
  ASSERT_EQ(Run({"import", file.string()}).exitCode, 0);
  for (const auto& c : cases) {
    RegValue value;
    EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, c.key, c.name, value), kErrorSuccess)
        << c.why;
    EXPECT_EQ(value, c.value) << c.why << " (exported and read back)";
  }
}

TEST_F(QovregTest, BadImportReportsTheLineAndImportsNothing) {
  const auto file = dir_.Path() / "bad.reg";
  WriteFile(file,
            "Windows Registry Editor Version 5.00\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Half]\r\n"
            "\"v\"=dword:nothex\r\n");
  const Result result = Run({"import", file.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("line 3"), std::string::npos) << result.err;
  EXPECT_EQ(Store().OpenKey(RegRoot::LocalMachine, "Software\\Half"), kErrorFileNotFound);
}

// A pipe, a device or a folder given for the file is refused at once: never waited for, never
// read without end.
TEST_F(QovregTest, ImportReadsOnlyARegularFile) {
  const auto fifo = dir_.Path() / "input.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special :
       {fifo.string(), std::string("/dev/zero"), dir_.Path().string()}) {
    SCOPED_TRACE(special);
    const Result result = Run({"import", special});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(special + ": cannot be read: not a regular file"), std::string::npos)
        << result.err;
  }
}

TEST_F(QovregTest, UsageErrorsExitWithOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", "HKLM\\Software"},
      {"query"},
      {"query", "HKXX\\Software"},
      {"query", "HKLM\\Software\\Nope"},
      {"add", "HKLM\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"},
      {"add", "HKLM\\Software\\X", "/v", "n", "/t", "REG_BINARY", "/d", "0xDeAdBeEf"},
      {"add", "HKLM\\Software\\X", "/v", "n", "/t", "REG_BINARY", "/d", "x01"},
      {"add", "HKLM\\Software\\X", "/v", "n", "/t", "REG_FLOAT"},
      {"add", "HKLM\\Software\\\\X"},
      {"add", "HKLM\\Software\\X", "/v"},
  };
  for (const auto& args : cases) {
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << (args.empty() ? "" : args[0]);
    EXPECT_NE(result.err.find("ERROR"), std::string::npos) << result.err;
  }
  EXPECT_EQ(Store().OpenKey(RegRoot::LocalMachine, "Software\\X"), kErrorFileNotFound);
}

// As reg.exe: a switch given twice, or one the operation does not take, is a syntax error that
// changes nothing; the last one never wins.
TEST_F(QovregTest, SwitchesTwiceOrOutOfPlaceAreSyntaxErrors) {
  const std::string key = "HKCU\\Software\\Sw";
  const std::vector<std::vector<std::string>> cases = {
      {"add", key, "/v", "n", "/t", "REG_SZ", "/t", "REG_DWORD", "/d", "1"},
      {"add", key, "/v", "n", "/d", "1", "/d", "2"},
      {"add", key, "/v", "n", "/d", "1", "/f", "/f"},
      {"add", key, "/v", "n", "/d", "1", "/reg:32", "/reg:64"},
      {"add", key, "/v", "n", "/d", "1", "/reg:64", "/reg:64"},
      {"add", key, "/v", "n", "/ve", "/d", "1"},
      {"add", key, "/v", "n", "/d", "1", "/y"},
      {"query", key, "/f"},
      {"query", key, "/y"},
      {"delete", key, "/y", "/f"},
      {"delete", key, "/t", "REG_SZ", "/f"},
      {"delete", key, "/va", "/v", "n", "/f"},
      {"delete", key, "/ve", "/va", "/f"},
      {"delete", key, "/s", "#", "/f"},
      {"query", key, "/va"},
      {"add", key, "/t", "REG_MULTI_SZ", "/s", "##", "/d", "a##b"},  // one character
      {"add", key, "/t", "REG_MULTI_SZ", "/s", "#", "/s", "#", "/d", "a#b"},
      {"import", "x.reg", "/f"},
      // export takes its switches after the key and the file names only.
      {"export", "/y", key, "x.reg"},
      {"export", key, "/y", "x.reg"},
      {"export", "/reg:32", key, "x.reg"},
  };
  for (const auto& args : cases) {
    const Result result = Run(args);
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    EXPECT_EQ(result.exitCode, 1) << line;
    EXPECT_NE(result.err.find("ERROR: Invalid syntax"), std::string::npos) << line << result.err;
  }
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\Sw"), kErrorFileNotFound);
}

TEST_F(QovregTest, KeyNamesWithAnEmptyOrBlankLastPartAreRefused) {
  // "HKCU\\" too, as reg.exe has it: the root is named without the backslash.
  for (const char* key : {"HKCU\\ ", "HKCU\\Software\\ ", "HKCU\\Software\\\\", "HKCU\\\\",
                          "HKCU\\Software\\x\\\\", "HKCU\\", "HKEY_CURRENT_USER\\"}) {
    const Result result = Run({"add", key, "/f"});
    EXPECT_EQ(result.exitCode, 1) << key;
    EXPECT_NE(result.err.find("ERROR: Invalid key name"), std::string::npos) << key << result.err;
  }
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\x"), kErrorFileNotFound);
  RegValue rootDefault;
  EXPECT_EQ(Store().QueryValue(RegRoot::CurrentUser, "", "", rootDefault), kErrorFileNotFound);
  // One trailing backslash names the key before it.
  EXPECT_EQ(Run({"add", "HKCU\\Software\\y\\", "/f"}).exitCode, 0);
  EXPECT_EQ(Store().OpenKey(RegRoot::CurrentUser, "Software\\y"), kErrorSuccess);
}

TEST_F(QovregTest, AddConvertsTheDataPerType) {
  const struct {
    std::vector<std::string> add;  // after "add KEY"
    int exitCode;
    const char* name;  // the value written
    RegValue value;
  } cases[] = {
      // Without /v reg.exe sets the default value: an empty REG_SZ without /d.
      {{"/f"}, 0, "", RegValue::String("")},
      {{"/d", "text", "/f"}, 0, "", RegValue::String("text")},
      // REG_NONE is not converted between the wide and the ANSI interface: reg.exe's UTF-16LE
      // text and its wide NUL are what a program reads.
      {{"/v", "none", "/t", "REG_NONE", "/d", "ab"},
       0,
       "none",
       RegValue{kRegNone, std::string("a\0b\0\0\0", 6)}},
      {{"/v", "none0", "/t", "REG_NONE"}, 0, "none0", RegValue{kRegNone, std::string(2, '\0')}},
      {{"/v", "q0", "/t", "REG_QWORD"}, 0, "q0", RegValue::Qword(0)},  // no data: 0
      {{"/v", "q3", "/t", "REG_QWORD", "/d", "-0x1"}, 1, "q3", {}},    // a sign only in decimal
      {{"/v", "q4", "/t", "REG_QWORD", "/d", "0123"}, 0, "q4", RegValue::Qword(123)},
      // An odd number of digits: the lone first digit is the first byte.
      {{"/v", "b", "/t", "REG_BINARY", "/d", "DeAdBeEf0DD"},
       0,
       "b",
       RegValue::Binary("\x0D\xEA\xDB\xEE\xF0\xDD")},
      {{"/v", "b0", "/t", "REG_BINARY"}, 0, "b0", RegValue::Binary("")},
      {{"/v", "d", "/t", "REG_DWORD"}, 1, "d", {}},  // no data for a number
      {{"/v", "q", "/t", "REG_QWORD", "/d", "-1"}, 0, "q", RegValue::Qword(~std::uint64_t{0})},
      {{"/v", "q2", "/t", "REG_QWORD", "/d", "-2"}, 0, "q2", RegValue::Qword(~std::uint64_t{1})},
      // An empty item would end the list where it stands; a "\0" at the end only closes it.
      {{"/v", "m", "/t", "REG_MULTI_SZ", "/d", "a\\0b\\0"},
       0,
       "m",
       RegValue::MultiString({"a", "b"})},
      {{"/v", "m2", "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b"}, 1, "m2", {}},
      {{"/v", "m3", "/t", "REG_MULTI_SZ", "/d", "\\0a"}, 1, "m3", {}},
      // The empty list is one NUL, given as "" or not given at all; "\0" alone is an empty item.
      {{"/v", "m4", "/t", "REG_MULTI_SZ", "/d", ""},
       0,
       "m4",
       RegValue{kRegMultiSz, std::string(1, '\0')}},
      {{"/v", "m5", "/t", "REG_MULTI_SZ"}, 0, "m5", RegValue{kRegMultiSz, std::string(1, '\0')}},
      {{"/v", "m6", "/t", "REG_MULTI_SZ", "/d", "\\0"},
       0,
       "m6",
       RegValue{kRegMultiSz, std::string(2, '\0')}},
      // /s names another separator; "\0" is then text like any other.
      {{"/v", "s1", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a#b c#d"},
       0,
       "s1",
       RegValue::MultiString({"a", "b c", "d"})},
      {{"/v", "s2", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a\\0b#"},
       0,
       "s2",
       RegValue::MultiString({"a\\0b"})},
      {{"/v", "s3", "/t", "REG_MULTI_SZ", "/s", "#", "/d", "a##b"}, 1, "s3", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"add", "HKCU\\Software\\Conv"};
    args.insert(args.end(), c.add.begin(), c.add.end());
    const Result result = Run(args);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << result.err;
    RegValue value;
    const WinError read = Store().QueryValue(RegRoot::CurrentUser, "Software\\Conv", c.name, value);
    if (c.exitCode == 0) {
      EXPECT_EQ(read, kErrorSuccess) << c.name;
      EXPECT_EQ(value, c.value) << c.name;
    } else {
      EXPECT_NE(read, kErrorSuccess) << c.name;
    }
  }
}

TEST_F(QovregTest, QueryOfAKeyWithOnlySubKeysListsThem) {
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Only\\A"}).exitCode, 0);
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Only\\B"}).exitCode, 0);
  ASSERT_EQ(Store().DeleteValue(RegRoot::CurrentUser, "Software\\Only\\A", ""), kErrorSuccess);
  const Result result = Run({"query", "HKCU\\Software\\Only"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "\nHKEY_CURRENT_USER\\Software\\Only\\A\nHKEY_CURRENT_USER\\Software\\Only\\B\n");
}

TEST_F(QovregTest, QueryWithSubKeysListsTheWholeTreeDepthFirst) {
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Tree", "/v", "Top", "/d", "t"}).exitCode, 0);
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Tree\\A\\Deep", "/v", "N", "/t", "REG_DWORD", "/d", "7"})
                .exitCode,
            0);
  ASSERT_EQ(Run({"add", "HKCU\\Software\\Tree\\B", "/v", "S", "/d", "b"}).exitCode, 0);
  const Result result = Run({"query", "HKCU\\Software\\Tree", "/s"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // A is a key without values of its own: its heading stands alone.
  EXPECT_EQ(result.out,
            "\nHKEY_CURRENT_USER\\Software\\Tree\n    Top    REG_SZ    t\n\n"
            "HKEY_CURRENT_USER\\Software\\Tree\\A\n\n"
            "HKEY_CURRENT_USER\\Software\\Tree\\A\\Deep\n    N    REG_DWORD    0x7\n\n"
            "HKEY_CURRENT_USER\\Software\\Tree\\B\n    S    REG_SZ    b\n\n");
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Nope", "/s"}).exitCode, 1);
  EXPECT_EQ(Run({"query", "HKCU\\Software\\Tree", "/s", "/v", "Top"}).exitCode, 1);
}

TEST_F(QovregTest, DamagedStoreIsReportedNotReplaced) {
  WriteFile(prefix_.Path() / "registry.db", "garbage, not a database");
  const Result result = Run({"query", "HKLM\\Software"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("registry.db"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(prefix_.Path() / "registry.db"), "garbage, not a database");
}

}  // namespace
}  // namespace qov::platform
