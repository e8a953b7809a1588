#include "engine/script/system_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/ui/headless_ui.h"
#include "engine/ui/ui_port.h"

namespace qov::engine {
namespace {

TEST(SystemHelpers, TextAndGuidHelpers) {
  std::string head, tail;
  SplitAtSeparator("a|b|c", head, tail, "|");
  EXPECT_EQ(head + "/" + tail, "a/b|c");
  SplitAtSeparator("abc", head, tail, "|");
  EXPECT_EQ(head + "/" + tail, "abc/");

  EXPECT_EQ(GuidToPackedGuid("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"),
            "87654321CBA90FED21436587A9CBED0F");
  EXPECT_EQ(GuidToPackedGuid("{abcdef01-2345-6789-abcd-ef0123456789}"),
            "10fedcba54329876badcfe1032547698");

  EXPECT_FALSE(IsLegalFileName("C:\\dir\\a?.txt"));
  EXPECT_TRUE(IsLegalFileName("C:\\dir\\a.txt"));
  EXPECT_TRUE(IsLegalFileName("C:\\d?r\\a.txt"));  // only the file-name part counts
  EXPECT_EQ(GetSourceFileName("C:\\src\\main.prj*41"), "main");
  EXPECT_EQ(GetSourceLineNumber("C:\\src\\main.prj*41"), 41);
  EXPECT_EQ(GetSourceFileName("C:\\src\\main.prj"), "");
  EXPECT_EQ(GetSourceLineNumber("C:\\src\\main.prj*x"), 0);
}

// A window side that reports a given keyboard.
class KeyboardUi : public HeadlessUi {
 public:
  explicit KeyboardUi(TKeyboardState state) : state_(state) {}
  TKeyboardState KeyboardState() override { return state_; }

 private:
  TKeyboardState state_;
};

TEST(SystemHelpers, KeyboardTests_AnswerFromTheWindowSideAndFalseWithoutOne) {
  EXPECT_FALSE(IsCtrlDown() || IsShiftDown() || IsAltDown() || IsCapsLockOn() ||
               IsCtrlAltShiftDown());  // the headless side: no display
  const struct {
    TKeyboardState state;
    std::string expected;  // Ctrl, Shift, Alt, Caps Lock, all three
  } cases[] = {
      {{.Ctrl = true}, "10000"},
      {{.Shift = true}, "01000"},
      {{.Alt = true, .CapsLock = true}, "00110"},
      {{.Ctrl = true, .Shift = true, .Alt = true}, "11101"},
      {{.Ctrl = true, .Alt = true}, "10100"},
  };
  for (const auto& c : cases) {
    ScopedUi ui(std::make_shared<KeyboardUi>(c.state));
    std::string answers;
    for (bool answer :
         {IsCtrlDown(), IsShiftDown(), IsAltDown(), IsCapsLockOn(), IsCtrlAltShiftDown()}) {
      answers += answer ? '1' : '0';
    }
    EXPECT_EQ(answers, c.expected);
  }
}

TEST(SystemHelpers, IsNonX86Image_ReadsThePeMachine) {
  auto image = [](std::uint16_t machine) {
    std::string bytes(64 + 248, '\0');
    bytes[0] = 'M', bytes[1] = 'Z', bytes[60] = 64;
    bytes.replace(64, 4, std::string("PE\0\0", 4));
    bytes[68] = static_cast<char>(machine & 0xFF), bytes[69] = static_cast<char>(machine >> 8);
    return bytes;
  };
  EXPECT_FALSE(IsNonX86Image(image(0x14C)));
  EXPECT_TRUE(IsNonX86Image(image(0x8664)));
  EXPECT_FALSE(IsNonX86Image(image(0x8664).substr(0, 200)));  // short
  EXPECT_FALSE(
      IsNonX86Image("\x7F"
                    "ELF"));
}

TEST(SystemHelpers, ResumeCommand_KeepsTheCommandLineButItsSecrets) {
  EXPECT_EQ(ResumeEntryName("{12345678-0000-0000-0000-000000000000}"), "12345678");
  const struct {
    const char* sfx;
    const char* commandLine;
    const char* expected;
  } cases[] = {
      {"C:\\pkg.exe", "", "C:\\pkg.exe"},
      {"C:\\My Setup\\pkg.exe", "/s", "\"C:\\My Setup\\pkg.exe\" /s"},
      {"C:\\pkg.exe", "/s  NAME=\"a b\"", "C:\\pkg.exe /s  NAME=\"a b\""},  // kept as written
      {"C:\\pkg.exe", "/s DB_PASSWORD=x NAME=\"a b\" ApiToken=y", "C:\\pkg.exe /s \"NAME=a b\""},
      {"C:\\pkg.exe", "PWD=x", "C:\\pkg.exe"},
      // A value that holds a password is a secret whatever its name.
      {"C:\\pkg.exe", "/s \"CONN=Server=a;Pwd=x\" DSN=pg://u:p@h", "C:\\pkg.exe /s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResumeCommand(c.sfx, c.commandLine), c.expected);
  std::vector<std::string> leftOut;
  ResumeCommand("C:\\pkg.exe", "/s DB_PASSWORD=x NAME=y ApiToken=z", &leftOut);
  EXPECT_EQ(leftOut, (std::vector<std::string>{"DB_PASSWORD", "ApiToken"}));
  EXPECT_TRUE(IsSecretName("Db_Password"));
  EXPECT_TRUE(IsSecretName("Passphrase"));
  EXPECT_FALSE(IsSecretName("INSTALLDIR"));
}

}  // namespace
}  // namespace qov::engine
