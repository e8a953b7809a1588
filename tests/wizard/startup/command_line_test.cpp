#include "wizard/startup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qov::wizard {
namespace {

using Params = std::vector<std::string>;

TEST(ParseCommandLine, SilentAndUpdateSwitches) {
  struct Case {
    Params params;
    bool silent;
    bool update;
  };
  const Case cases[] = {
      {{"/S"}, true, false},        {{"-QN"}, true, false},
      {{"/qn"}, true, false},       {{"-s"}, true, false},
      {{"/silent"}, false, false},  {{"s"}, false, false},
      {{"/s=1"}, false, false},     {{"//s"}, false, false},
      {{"/update"}, false, true},   {{"-UpdateSetup"}, false, true},
      {{"/updates"}, false, false}, {{"x", "/update", "/s"}, true, true},
      {{}, false, false},
  };
  for (const Case& c : cases) {
    const TCommandLine parsed = ParseCommandLine(c.params);
    const std::string label = c.params.empty() ? "(none)" : c.params[0];
    EXPECT_EQ(parsed.SilentMode, c.silent) << label;
    EXPECT_EQ(parsed.Update, c.update) << label;
  }
  // "/s=1" is neither the switch nor an assignment: it starts with a slash.
  EXPECT_TRUE(ParseCommandLine({"/s=1"}).CommandLineAssignments.empty());
}

TEST(ParseCommandLine, PathSwitchesKeepTheWholeParameterLowerCasedLessThreeCharacters) {
  struct Case {
    Params params;
    std::string log, gpo, sfx, source;
  };
  const Case cases[] = {
      {{"/L=C:\\Logs\\Setup.log"}, "c:\\logs\\setup.log", "", "", ""},
      {{"-l=D:\\x.log"}, "d:\\x.log", "", "", ""},
      // Found anywhere, but the first three characters go whatever they are.
      {{"xx/l=c:\\a.log"}, "l=c:\\a.log", "", "", ""},
      {{"/l=c:\\first.log", "/l=c:\\second.log"}, "c:\\first.log", "", "", ""},
      {{"/G=\\\\Server\\Share\\P.msi"}, "", "\\\\server\\share\\p.msi", "", ""},
      {{"/M=C:\\Outer.EXE"}, "", "", "c:\\outer.exe", ""},
      {{"-P=C:\\Source"}, "", "", "", "c:\\source"},
      // "/g=" and "/m=" have no hyphen form.
      {{"-g=c:\\a", "-m=c:\\b"}, "", "", "", ""},
      // A letter outside ASCII counts as one character, and is lower-cased too.
      {{"\xC3\x89/L=X"}, "=x", "", "", ""},
      {{"/L=C:\\\xC5\xA0\xC5\x92\xC5\xBD.log"}, "c:\\\xC5\xA1\xC5\x93\xC5\xBE.log", "", "", ""},
      {{"/l="}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const TCommandLine parsed = ParseCommandLine(c.params);
    EXPECT_EQ(parsed.LogFileName, c.log) << c.params[0];
    EXPECT_EQ(parsed.GpoPackagePath, c.gpo) << c.params[0];
    EXPECT_EQ(parsed.SfxPackagePath, c.sfx) << c.params[0];
    EXPECT_EQ(parsed.SourceFolderSwitch, c.source) << c.params[0];
  }
}

TEST(ParseCommandLine, AssignmentsInOrderWithTheNameInCapitals) {
  struct Case {
    Params params;
    std::vector<std::string> assignments;
  };
  const Case cases[] = {
      {{"targetdir=C:\\Program Files\\App"}, {"TARGETDIR", "C:\\Program Files\\App"}},
      {{"A=B=C"}, {"A", "B=C"}},
      {{"A="}, {"A", ""}},
      {{"=x"}, {"", "x"}},
      {{"caf\xC3\xa9=Cr\xC3\xa8me"}, {"CAF\xC3\x89", "Cr\xC3\xa8me"}},
      // The code page's own letters beyond Latin-1 (\u0161 \u0153 \u017E) too.
      {{"\xC5\xA1\xC5\x93\xC5\xBE=\xC5\xA1"}, {"\xC5\xA0\xC5\x92\xC5\xBD", "\xC5\xA1"}},
      {{"xx/l=c:\\a.log"}, {"XX/L", "c:\\a.log"}},
      {{"/A=B", "-A=B", "", "plain"}, {}},
      {{"one=1", "/s", "two=2"}, {"ONE", "1", "TWO", "2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.params).CommandLineAssignments, c.assignments) << c.params[0];
  }
}

// A switch the program does not have is ignored, and told of: "/silent" runs with pages.
TEST(ParseCommandLine, SwitchesTheProgramLacksAreListedAsGiven) {
  struct Case {
    Params params;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {{"/s", "/QN", "-update", "/UpdateSetup", "/l=x.log", "-p=C:\\src", "/g=a", "/m=b"}, {}},
      {{"/silent", "--silent", "-s"}, {"/silent", "--silent"}},
      {{"/A=B", "-"}, {"/A=B", "-"}},
      {{"NAME=VALUE", "plain", "--help"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.params).UnknownSwitches, c.unknown) << c.params[0];
  }
  EXPECT_EQ(UnknownSwitchWarning("/silent").rfind("unknown switch /silent ignored: the switches "
                                                  "are /s (or /qn) for a silent run",
                                                  0),
            0u);
}

TEST(AsksForHelp, TheHelpSwitchesAnywhereAmongTheParameters) {
  struct Case {
    Params params;
    bool help;
  };
  const Case cases[] = {
      {{"/?"}, true},
      {{"-?"}, true},
      {{"-h"}, true},
      {{"/H"}, true},
      {{"--help"}, true},
      {{"--HELP"}, true},
      {{"/help"}, true},
      // Wherever it stands: a silent run asked for help is not run either.
      {{"/s", "LICENSE=TRUE", "/?"}, true},
      {{}, false},
      {{"/s"}, false},
      // Not the switch: a word that only starts like it, a value, a preset.
      {{"/hx"}, false},
      {{"---help"}, false},
      {{"help"}, false},
      {{"?"}, false},
      {{"HELP=TRUE"}, false},
      {{"/l=c:\\-h"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsksForHelp(c.params), c.help) << (c.params.empty() ? "(none)" : c.params.back());
  }
}

TEST(StripProgramPath, DropsTheProgramQuotedOrNot) {
  struct Case {
    std::string commandLine;
    std::string expected;
  };
  const Case cases[] = {
      {"setup.exe", ""},
      {"\"C:\\My Files\\setup.exe\"", ""},
      {"setup.exe /s A=1", "/s A=1"},
      {"\"C:\\My Files\\setup.exe\" /s", "/s"},
      {"\"C:\\My Files\\setup.exe\"/s", "s"},  // the character after the quote goes too
      {"setup.exe ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StripProgramPath(c.commandLine), c.expected) << c.commandLine;
  }
}

TEST(JoinCommandLine, QuotesWhatWouldNotSplitBack) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"/tmp/setup", "/s"}, "/tmp/setup /s"},
      {{"/tmp/my setup", "A=x y"}, "\"/tmp/my setup\" \"A=x y\""},
      {{"p", ""}, "p \"\""},
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {{"p", "C:\\dir with blank\\"}, "p \"C:\\dir with blank\\\\\""},
      {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
      {{"p", "C:\\plain\\"}, "p C:\\plain\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinCommandLine(c.args), c.expected) << c.expected;
  // The text after the program is what the setup sees as its command line.
  EXPECT_EQ(StripProgramPath(JoinCommandLine({"/tmp/my setup", "/s", "A=x y"})), "/s \"A=x y\"");
}

}  // namespace
}  // namespace qov::wizard
