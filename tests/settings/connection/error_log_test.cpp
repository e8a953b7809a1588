#include "settings/connection/error_log.h"

#include <gtest/gtest.h>

#include "platform/com/com_registry.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;

TEST(ErrorLog, FormatLogLine) {
  struct Case {
    const char* name;
    const char* source;
    std::int32_t number;
    const char* description;
    std::vector<std::string> secrets;
    const char* expected;
  };
  const Case cases[] = {
      {"plain",
       "AppSettings.GetConexao",
       5,
       "Invalid procedure call or argument",
       {},
       "AppSettings.GetConexao-5-Invalid procedure call or argument\r\n"},
      {"negative HRESULT",
       "Qov ODBC Provider",
       -2147217843,
       "Login failed",
       {""},
       "Qov ODBC Provider--2147217843-Login failed\r\n"},
      {"line breaks joined", "S", 1, "first\nsecond\r\nthird", {}, "S-1-first second third\r\n"},
      {"secrets masked, the longest first",
       "S",
       1,
       "bad string UID=ana;PWD=pw9 (pw9) phrase",
       {"pw9", "UID=ana;PWD=pw9", "phrase"},
       "S-1-bad string *** (***) ***\r\n"},
      {"a secret that looks like the source or number leaves them intact",
       "Qov ODBC Provider",
       18456,
       "Login failed for 18456",
       {"18456", "Provider"},
       "Qov ODBC Provider-18456-Login failed for ***\r\n"},
      {"a one-character pass phrase is masked only where it stands alone",
       "S",
       -2147467259,
       "error 8004 in state 08001 for 'a', 8 retries; a: no",
       {"8", "a"},
       "S--2147467259-error 8004 in state 08001 for '***', *** retries; ***: no\r\n"},
      {"a password inside longer words stays unmarked",
       "S",
       1,
       "password pwd=pw;PWD=pw} keypw",
       {"pw"},
       "S-1-password pwd=***;PWD=***} keypw\r\n"},
      {"a secret that starts and ends with punctuation matches anywhere",
       "S",
       1,
       "x{!p!}y and {!p!}",
       {"{!p!}"},
       "S-1-x***y and ***\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatLogLine(c.source, c.number, c.description, c.secrets), c.expected);
  }
}

TEST(ErrorLog, DefaultLogPath_BesideTheLibraryAtADriveRootOrInTheMachine) {
  EXPECT_EQ(DefaultLogPath("C:\\Program Files\\Quillmere"),
            "C:\\Program Files\\Quillmere\\logVTDATA.log");
  EXPECT_EQ(DefaultLogPath("C:\\"), "C:\\logVTDATA.log");
  // A library outside the machine (a build tree) writes no log among the host's files.
  EXPECT_EQ(DefaultLogPath("Z:\\"), "C:\\ProgramData\\logVTDATA.log");
  EXPECT_EQ(DefaultLogPath("z:\\work\\build\\settings"), "C:\\ProgramData\\logVTDATA.log");
}

TEST(ErrorLog, LogFilePath_IsASettingOfTheMachine) {
  qov::testing::ScopedPrefix prefix;
  // By default beside the file that holds this code; the test program lies outside the machine.
  EXPECT_EQ(LogFilePath(), "C:\\ProgramData\\logVTDATA.log");

  ASSERT_EQ(platform::ComRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, kVtdaoKey, kLogFileValue,
                platform::RegValue::String("C:\\Logs\\vtdao.log"), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  EXPECT_EQ(LogFilePath(), "C:\\Logs\\vtdao.log");
}

TEST(ErrorLog, AppendLogLine_AppendsAnsiAndReportsAFileItCannotWrite) {
  TempDir dir;
  const auto file = dir.Path() / "logVTDATA.log";
  qov::testing::WriteFile(file, "old\r\n");
  EXPECT_TRUE(AppendLogLine(file.string(), "S-1-Jo\xC3\xA3o\r\n"));
  EXPECT_TRUE(AppendLogLine(file.string(), "S-2-x\r\n"));
  EXPECT_EQ(ReadFile(file), "old\r\nS-1-Jo\xE3o\r\nS-2-x\r\n");
  EXPECT_FALSE(AppendLogLine((file / "below a file.log").string(), "x\r\n"));
}

}  // namespace
}  // namespace qov::settings
