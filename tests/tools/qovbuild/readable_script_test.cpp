#include "tools/qovbuild/readable_script.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/script/compiled_script.h"

namespace qov::tools {
namespace {

using engine::TCompiledScript;

constexpr const char* kScript = R"(; a small setup
[product]
code = {AAAAAAAA-0000-0000-0000-000000000001}
name = Demo
publisher = Maker
support = Desk
helplink = http://help
updateinfo = http://update
comments = Two  blanks kept
version = 1.0
revision = {BBBBBBBB-0000-0000-0000-000000000002}
mediamode = 2
languagedialog = true
defaultlanguage = English
codepage = 1252
nativeweight = 100

[constants]
LOCMODE = NEWONLY
PATH = #ROOT#\app

[plugins]
command = My Plugin

[webmedia]
block = offline | stored

[components]
Docs = 2048

[mediafiles]
file = OFFLINE | a.txt | OFFLINE\0000000A\

[filetable]
group = 0000000A
file = OFFLINE\0000000A\00000001\a.txt | sub
file = OFFLINE\0000000A\00000001\b.txt

[statement]
command = Set Variable
header = {11111111-1111-1111-1111-111111111111}
param = PRICE
param = $
param =
param =  leading blank

[statement]
command = Install Files
media = OFFLINE\
group = 0000000A
source = C:\src\main.qovs*12
param = *.*

[statement]
command = End
disabled = yes
)";

TEST(ReadableScript, EveryItemCanBeSaid) {
  const TCompiledScript s =
      CompileReadableScript(kScript, "/src/demo.qovs", TScriptChecks::FormatOnly);
  EXPECT_EQ(s.ProductCode, "{AAAAAAAA-0000-0000-0000-000000000001}");
  EXPECT_EQ(s.ProductName, "Demo");
  EXPECT_EQ(s.CompanyName, "Maker");
  EXPECT_EQ(s.SupportContact, "Desk");
  EXPECT_EQ(s.HelpLinkUrl, "http://help");
  EXPECT_EQ(s.UpdateInfoUrl, "http://update");
  EXPECT_EQ(s.ProductComments, "Two  blanks kept");
  EXPECT_EQ(s.ProductVersion, "1.0");
  EXPECT_EQ(s.RevisionCode, "{BBBBBBBB-0000-0000-0000-000000000002}");
  EXPECT_EQ(s.MediaMode, 2);
  EXPECT_TRUE(s.ShowLanguageDialog);
  EXPECT_EQ(s.DefaultLanguage, "English");
  EXPECT_EQ(s.FileNameCodePage, 1252u);
  EXPECT_EQ(s.NativeTotalWeight, 100);
  EXPECT_EQ(s.BuildConstants.Lines(),
            (std::vector<std::string_view>{"LOCMODE", "NEWONLY", "PATH", "#ROOT#\\app"}));
  EXPECT_EQ(s.PluginCommands.Lines(), std::vector<std::string_view>{"My Plugin"});
  EXPECT_EQ(s.WebMediaBlocks.Lines(), (std::vector<std::string_view>{"offline", "stored"}));
  EXPECT_EQ(s.ComponentSizes.Lines(),
            (std::vector<std::string_view>{"TAVO-PREDEF-COMPONENT", "0", "Docs", "2048"}));
  EXPECT_EQ(s.MediaFiles.Lines(),
            (std::vector<std::string_view>{"OFFLINE", "a.txt", "OFFLINE\\0000000A\\"}));
  EXPECT_EQ(
      s.NativeFileTable.Lines(),
      (std::vector<std::string_view>{"0000000A", "NEWHEADER", "OFFLINE\\0000000A\\00000001\\a.txt",
                                     "sub", "OFFLINE\\0000000A\\00000001\\b.txt", ""}));

  EXPECT_EQ(s.ScriptCommands.Lines(),
            (std::vector<std::string_view>{"Set Variable", "Install Files", "End"}));
  EXPECT_EQ(s.ScriptFlags.Lines(), (std::vector<std::string_view>{"", "", "C"}));
  EXPECT_EQ(s.ScriptStatementMedia.Lines(), (std::vector<std::string_view>{"", "OFFLINE\\", ""}));
  EXPECT_EQ(s.StatementSources[0], "/src/demo.qovs*38");  // 0-based line of its [statement]
  EXPECT_EQ(s.StatementSources[1], "C:\\src\\main.qovs*12");
  EXPECT_EQ(s.NativeCommandHeaders.Lines(), (std::vector<std::string_view>{"0000000A", "1"}));
  const std::string_view second = s.ScriptHeaders[1];
  EXPECT_EQ(s.ScriptParameters.Lines(),
            (std::vector<std::string_view>{"{11111111-1111-1111-1111-111111111111}", "PRICE", "$",
                                           "", " leading blank", second, "*.*"}));
}

TEST(ReadableScript, BuildConstantsInParametersAreReplaced) {
  const TCompiledScript s = CompileReadableScript(
      "[constants]\nROOT = C:\\Demo\nAPP = #root#\\app\nLOCMODE = NEWONLY\n"
      "[statement]\ncommand = Set Variable\nparam = TARGETDIR\nparam = #APP#\\bin #OTHER#\n"
      "[plugins]\ncommand = My Plugin\n[statement]\ncommand = My Plugin\n",
      "x");
  EXPECT_EQ(s.ScriptParameters[2], "C:\\Demo\\app\\bin #OTHER#");  // an unknown one stays
  // The list still carries every constant, for those the engine reads itself.
  EXPECT_EQ(s.BuildConstants.Lines(),
            (std::vector<std::string_view>{"ROOT", "C:\\Demo", "APP", "#root#\\app", "LOCMODE",
                                           "NEWONLY"}));
}

TEST(ReadableScript, DerivedHeadersAreUniqueGuidsAndStable) {
  const TCompiledScript a = CompileReadableScript(kScript, "x", TScriptChecks::FormatOnly);
  const TCompiledScript b = CompileReadableScript(kScript, "x", TScriptChecks::FormatOnly);
  EXPECT_EQ(a.ScriptHeaders, b.ScriptHeaders);
  EXPECT_NE(a.ScriptHeaders[1], a.ScriptHeaders[2]);
  for (const auto& header : a.ScriptHeaders) {
    EXPECT_EQ(header.size(), 38u);
    EXPECT_EQ(header.find_first_not_of("{}-0123456789ABCDEF"), std::string::npos) << header;
  }
  // The compiled script can carry what the readable one says.
  EXPECT_EQ(engine::LoadCompiledScript(engine::WriteCompiledScript(a)), a);
}

// The installer package finds a statement's rows by its group id: an installing statement that
// names none gets one nothing else uses, the same in every build; other statements get none.
TEST(ReadableScript, InstallingStatementsWithoutAGroupGetOneOfTheirOwn) {
  constexpr const char* kGroups = R"([filetable]
group = F0000001
file = OFFLINE\F0000001\00000001\a.txt
[statement]
command = Write Registry
param = 0
param = 1
param = Software\Demo
param = Name
param = x
param = TRUE
param = FALSE
[statement]
command = Create Folder
group = F0000003
param = C:\Demo
[statement]
command = Set Variable
param = A
param = 1
[statement]
command = Install Files
group = F0000001
param = a.txt
param = FALSE|
param = C:\Demo
[statement]
command = Create Folder
param = C:\Demo\logs
)";
  const TCompiledScript s = CompileReadableScript(kGroups, "x");
  EXPECT_EQ(s.NativeCommandHeaders.Lines(),
            (std::vector<std::string_view>{"F0000002", "0", "F0000003", "1", "F0000001", "3",
                                           "F0000004", "4"}));
  EXPECT_EQ(CompileReadableScript(kGroups, "x"), s);
}

// The run reads a flag or a coded number as written, but for those whose handler expands it.
TEST(ReadableScript, AVariableBuildsOnlyWhereTheRunExpandsIt) {
  const struct {
    const char* statement;
    bool builds;
  } cases[] = {
      {"[statement]\ncommand = If\nparam = OP\nparam = $OP$\nparam = 4\n"
       "[statement]\ncommand = End\n",
       false},
      {"[statement]\ncommand = Write to Text File\nparam = C:\\a.txt\nparam = x\nparam = $OP$\n",
       true},
      {"[statement]\ncommand = Set IIS Property\nparam = $OP$\n", true},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string("[statement]\ncommand = Set Variable\nparam = OP\nparam = 4\n") + c.statement;
    try {
      CompileReadableScript(text, "x");
      EXPECT_TRUE(c.builds) << c.statement;
    } catch (const EReadableScriptError& e) {
      EXPECT_FALSE(c.builds) << e.what();
      EXPECT_NE(std::string(e.what()).find(
                    "line 5: parameter 2 (operator) of \"If\" is \"$OP$\", but the run "
                    "reads it as written"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(ReadableScript, FaultsNameTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[product]\nnmae = x\n", "line 2: unknown product key \"nmae\""},
      {"[stuff]\n", "line 1: unknown section [stuff]"},
      {"name = x\n", "line 1: \"name\" comes before any section"},
      {"[product]\njust text\n", "line 2: expected \"key = value\""},
      {"[product]\nmediamode = two\n", "line 2: \"two\" is not a whole number"},
      {"[statement]\ncommand = End\nheader = {lower-case}\n", "line 3: a header key"},
      {"[statement]\nparam = x\n", "line 1: the statement has no command"},
      {"[statement]\ncommand = A\nheader = {11111111-1111-1111-1111-111111111111}\n"
       "[statement]\ncommand = B\nheader = {11111111-1111-1111-1111-111111111111}\n",
       "line 4: header key {11111111-1111-1111-1111-111111111111} is used twice"},
      {"[statement]\ncommand = A\nheader = {11111111-1111-1111-1111-111111111111}\n"
       "param = {11111111-1111-1111-1111-111111111111}\n",
       "line 1: a parameter equals the header key"},
      {"[filetable]\nfile = a.txt\n", "line 2: a file comes before any group"},
      {"[filetable]\ngroup = 0000000a\n", "line 2: a file-group id"},
      {"[mediafiles]\nfile = OFFLINE | a.txt\n", "line 2: expected 3 fields"},
      {"[components]\nDocs = 1\nTAVO-PREDEF-COMPONENT = 0\n", "must be the first component"},
      {"[constants]\nA#B = 1\n", "line 2: a build constant needs a name"},
      {"[statement]\ncommand = End\ndisabled = maybe\n", "line 3: expected true or false"},
      // What a run would refuse never builds: a misspelt name, then the engine's own checks.
      {"[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = Write Regsitry\n",
       "line 6: unknown command \"Write Regsitry\""},
      {"[statement]\ncommand = GoTo Label\nparam = there\n", "line 1: LABEL undefined: there"},
      // A block never closed is blamed where it opens.
      {"[statement]\ncommand = Wizard Loop\n\n; nothing after\n",
       "line 1: \"Wizard Loop\" is never closed (Insufficient END statements)"},
      // Files come from the group the statement names; without one every run would stop.
      {"[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n"
       "[statement]\ncommand = Install Files\nparam = a.txt\n",
       "line 5: \"Install Files\" installs the files of a group: name it with \"group = ID\""},
  };
  for (const auto& c : cases) {
    try {
      CompileReadableScript(c.text, "x");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const EReadableScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what() << "\nwanted: " << c.message;
    }
  }
}

}  // namespace
}  // namespace qov::tools
