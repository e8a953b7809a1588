// The variable, text and component commands, and the validation that refuses a malformed script,
// seen as a user sees them: setups built with the setup builder, run silent in a fresh prefix,
// their results written out with "Write to Text File".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files/temp_folder.h"
#include "platform/text/text.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::BuildFile;
using qov::testing::QovLibPath;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::StubPath;
using qov::testing::Write;

// The revision code that ScriptWith gives each setup; the engine's cache of the revision bears
// this name, so any folder of that name on drive C shows that a run got far enough to make it.
constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";
// 314 as the shell sees it.
constexpr int kRefusedExitCode = 314 & 0xFF;

// Adds nothing to SetupScenario: each test builds setups with its helpers, runs them silent and
// reads back the lines the run wrote, or the trace and files it left on the prefix's drive C.
class CommandScenario : public qov::testing::SetupScenario {};

// Each case is one Parse String whose two parts are written as "[first|second]". The expected
// values show the modes: 0 splits at the first delimiter ("key|val=x") and 1 at the last
// ("key=val|x"). Modes 2 and 3 read the delimiter as a count: 2 takes that many characters for the
// first part ("3" gives "key|=val=x"), and 3 takes that many for the second ("key=va|l=x").
TEST_F(CommandScenario, ParseString_ModesCountsTrimAndCase) {
  // Edge cases in the table: under mode 3 a count of the whole length or more, and under mode 2 a
  // count of 0, leave the first part empty. A count that is no number, or an unknown mode such as
  // 7, leaves both parts empty. A delimiter that is not found puts the whole text in the first
  // part under mode 0 and in the second under mode 1. TRUE for trim strips the spaces round both
  // parts, ignoring case lets "x" split at "X", and a doubled backslash in the source comes out as
  // one.
  const struct {
    const char* source;
    const char* delimiter;
    const char* mode;
    const char* trim;
    const char* ignoreCase;
    const char* expected;
  } cases[] = {
      {"key=val=x", "=", "0", "FALSE", "FALSE", "key|val=x"},
      {"key=val=x", "=", "1", "FALSE", "FALSE", "key=val|x"},
      {"key=val=x", "3", "2", "FALSE", "FALSE", "key|=val=x"},
      {"key=val=x", "3", "3", "FALSE", "FALSE", "key=va|l=x"},
      {"key=val=x", "9", "3", "FALSE", "FALSE", "|key=val=x"},
      {"key=val=x", "20", "3", "FALSE", "FALSE", "|key=val=x"},
      {"key=val=x", "0", "2", "FALSE", "FALSE", "|key=val=x"},
      {"key=val=x", "three", "2", "FALSE", "FALSE", "|"},
      {"key=val=x", "three", "3", "FALSE", "FALSE", "|"},
      {"key=val=x", "#", "0", "FALSE", "FALSE", "key=val=x|"},
      {"key=val=x", "#", "1", "FALSE", "FALSE", "|key=val=x"},
      {"key=val=x", "=", "7", "FALSE", "FALSE", "|"},
      {" a , b ", ",", "0", "TRUE", "FALSE", "a|b"},
      {" a , b ", ",", "0", "FALSE", "FALSE", " a | b "},
      {"aXbxc", "x", "0", "FALSE", "TRUE", "a|bxc"},
      {"aXbxc", "x", "0", "FALSE", "FALSE", "aXb|c"},
      {"aXbxc", "X", "1", "FALSE", "TRUE", "aXb|c"},
      {"C:\\\\dir\\\\file", "\\", "1", "FALSE", "FALSE", "C:\\dir|file"},
  };
  // All cases go into one script and one run, so output line i belongs to case i only while each
  // case writes exactly one line.
  std::vector<std::string> statements;
  for (const auto& c : cases) {
    statements.push_back(Statement(
        "Parse String", {c.source, c.delimiter, "FIRST", "SECOND", c.mode, c.trim, c.ignoreCase}));
    // The brackets keep empty parts, and the spaces of untrimmed parts, visible in the output
    // line.
    statements.push_back(Write("[$FIRST$|$SECOND$]"));
  }
  // Numbers outside the values on purpose (what the run does with them): unchecked.
  const std::vector<std::string> lines = Output(statements, true);
  // A different count means some statement wrote no line or several, which would shift every later
  // case onto the wrong expectation, so the comparison loop is not reached then.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "[" + std::string(cases[i].expected) + "]")
        << cases[i].source << " " << cases[i].delimiter << " mode " << cases[i].mode;
  }
}

// Worked values from the table: codes 0 to 4 add, subtract, multiply, divide and take the
// remainder. Division truncates toward zero (-7 and 2 give -3, and a remainder of -1), and a zero
// divisor gives an empty result. Codes 5, 6 and 7 act bitwise: 12 and 10, 1100 and 1010 in binary,
// give 8, 14 and 6. Codes 8 and 9 shift left and right: -1 shifted right by 63 gives 1, and 1
// shifted left by 64 gives 0.
TEST_F(CommandScenario, Mathematics_CodesAndTheRandomCells) {
  // More from the table: code 10 on 0 gives -1. Code 11 gives the character code of the text's
  // first character ("abc" gives 97). Code 12 gives the character of a code, read in decimal or,
  // after "$", in hex ("65" and "$41" both give "A"). An operand that is no number, or an unknown
  // code such as 16, leaves the result empty. The two code-15 cases expect 2 and then 0 from the
  // same input, so their results depend on the order they run in.
  const struct {
    const char* a;
    const char* b;
    const char* code;
    const char* expected;
  } cases[] = {
      {"7", "2", "0", "9"},    {"7", "2", "1", "5"},    {"-7", "2", "2", "-14"},
      {"7", "2", "3", "3"},    {"-7", "2", "3", "-3"},  {"-7", "2", "4", "-1"},
      {"1", "0", "3", ""},     {"1", "0", "4", ""},     {"12", "10", "5", "8"},
      {"12", "10", "6", "14"}, {"12", "10", "7", "6"},  {"1", "4", "8", "16"},
      {"256", "4", "9", "16"}, {"-1", "63", "9", "1"},  {"1", "64", "8", "0"},
      {"0", "", "10", "-1"},   {"abc", "", "11", "97"}, {"65", "", "12", "A"},
      {"$41", "", "12", "A"},  {"x", "1", "0", ""},     {"1", "1", "16", ""},
      {"3", "1", "13", "4"},   {"5", "", "14", "5"},    {"7", "", "15", "2"},
      {"7", "", "15", "0"},
  };
  std::vector<std::string> statements;
  for (const auto& c : cases) {
    // R is the result variable of every case and is overwritten each time, so each Write must come
    // right after its own Mathematics.
    statements.push_back(Statement("Mathematics", {c.a, c.b, c.code, "R"}));
    statements.push_back(Write("[$R$]"));
  }
  // Numbers outside the values on purpose (what the run does with them): unchecked.
  const std::vector<std::string> lines = Output(statements, true);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "[" + std::string(cases[i].expected) + "]")
        << cases[i].a << " code " << cases[i].code << " " << cases[i].b;
  }
}

// Parts as the table expects them: 0 is the file name, and 1 is that name less its last extension.
// 2 is the last extension without its dot, empty when there is none. 3 is the folder with a
// trailing backslash, empty for a bare file name, and 4 is the folder above it. 5 is the root,
// "C:\" or, for a UNC path, "\\server\share\". 9 leaves the path unchanged.
TEST_F(CommandScenario, ExtractPath_EveryPartOfALocalAndAUncPath) {
  const struct {
    const char* path;
    const char* part;
    const char* expected;
  } cases[] = {
      {"C:\\Folder\\Sub\\file.name.txt", "0", "file.name.txt"},
      {"C:\\Folder\\Sub\\file.name.txt", "1", "file.name"},
      {"C:\\Folder\\Sub\\file.name.txt", "2", "txt"},
      {"C:\\Folder\\Sub\\file.name.txt", "3", "C:\\Folder\\Sub\\"},
      {"C:\\Folder\\Sub\\file.name.txt", "4", "C:\\Folder\\"},
      {"C:\\Folder\\Sub\\file.name.txt", "5", "C:\\"},
      {"C:\\Folder\\Sub\\file.name.txt", "9", "C:\\Folder\\Sub\\file.name.txt"},
      {"C:\\Folder\\noext", "2", ""},
      {"file.txt", "3", ""},
      {"\\\\server\\share\\x.txt", "5", "\\\\server\\share\\"},
      {"\\\\server\\share\\x.txt", "6", "\\server\\share\\x.txt"},
      {"\\\\server\\share\\x.txt", "0", "x.txt"},
  };
  std::vector<std::string> statements;
  for (const auto& c : cases) {
    statements.push_back(Statement("Set Variable", {"P", c.path}));
    // Extract Path takes the name of a variable and writes the part back into it, which is why P
    // is set afresh before each case.
    statements.push_back(Statement("Extract Path", {"P", c.part}));
    statements.push_back(Write("[$P$]"));
  }
  // Numbers outside the values on purpose (what the run does with them): unchecked.
  const std::vector<std::string> lines = Output(statements, true);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "[" + std::string(cases[i].expected) + "]")
        << cases[i].path << " part " << cases[i].part;
  }
}

// The table's rules: without "all" only the first match is replaced. Matches are found left to
// right and replaced text is not searched again, so "aaaa" with "aa" replaced by "a" gives "aa".
// An empty search text, or one longer than the text, changes nothing. Ignoring case, "ü" matches
// the "Ü" of "Über" and the replacement goes in as written, giving "ueber". "SS" does not match
// "ß".
TEST_F(CommandScenario, ReplaceString_FirstAllAndIgnoringCase) {
  const struct {
    const char* text;
    const char* find;
    const char* replacement;
    const char* ignoreCase;
    const char* all;
    const char* expected;
  } cases[] = {
      {"a.b.c", ".", "-", "FALSE", "FALSE", "a-b.c"},
      {"a.b.c", ".", "-", "FALSE", "TRUE", "a-b-c"},
      {"AxBX", "X", "y", "TRUE", "TRUE", "AyBy"},
      {"AxBX", "X", "y", "TRUE", "FALSE", "AyBX"},
      {"AxBX", "X", "y", "FALSE", "TRUE", "AxBy"},
      {"aaaa", "aa", "a", "FALSE", "TRUE", "aa"},
      {"abc", "", "x", "FALSE", "TRUE", "abc"},
      {"abc", "abcd", "x", "FALSE", "TRUE", "abc"},
      {"Größe", "SS", "ß", "TRUE", "TRUE", "Größe"},
      {"Über", "ü", "ue", "TRUE", "FALSE", "ueber"},
      // The code page's letters beyond Latin-1 fold too.
      {"ŠkoŒda", "šKOœ", "x", "TRUE", "FALSE", "xda"},
  };
  std::vector<std::string> statements;
  for (const auto& c : cases) {
    // Validation takes "$T$" as written, so the variable is set under that spelling too.
    statements.push_back(Statement("Set Variable", {"$T$", c.text}));
    statements.push_back(
        Statement("Replace String", {"$T$", c.find, c.replacement, c.ignoreCase, c.all}));
    statements.push_back(Write("[$T$]"));
  }
  // Built without the unchecked flag that the tables above pass, so validation sees these
  // statements and the "$T$" spelling matters.
  const std::vector<std::string> lines = Output(statements);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "[" + std::string(cases[i].expected) + "]")
        << cases[i].text << " find " << cases[i].find;
  }
}

// Convert Case folds the code page's letters beyond ASCII too (Ä, Š, Œ, Ž), and doubled
// backslashes in a set value come out single. Convert Path with FALSE gives each existing folder
// and file its name as on disk ("c:\Data\Sub\File.txt", with the drive letter kept); for a missing
// file it corrects the folders but keeps the file's name as written. With TRUE an existing path
// stays as given, and a missing one gives an empty value.
TEST_F(CommandScenario, ConvertCaseAndPathAndLocalizationVariable) {
  // The folder and file differ in case from the paths in the statements, which lets the long form
  // show the names as they are on disk.
  fs::create_directories(Drive("Data/Sub"));
  qov::testing::WriteFile(Drive("Data/Sub/File.txt"), "x");
  // The $U$ in the greeting's value comes out as U's converted value.
  const std::vector<std::string> lines = Output({
      Statement("Set Variable", {"U", "C:\\\\Mixed\\\\Ärger šœž"}),
      Statement("Convert Case", {"U", "TRUE"}),
      Statement("Set Variable", {"L", "C:\\Mixed\\ÄRGER ŠŒŽ"}),
      Statement("Convert Case", {"L", "FALSE"}),
      Statement("Set Variable", {"LONG", "c:\\data\\SUB\\file.TXT"}),
      Statement("Convert Path", {"LONG", "FALSE"}),
      Statement("Set Variable", {"SHORT", "c:\\data\\SUB\\file.TXT"}),
      Statement("Convert Path", {"SHORT", "TRUE"}),
      Statement("Set Variable", {"GONE", "c:\\data\\nothing.txt"}),
      Statement("Convert Path", {"GONE", "FALSE"}),
      Statement("Set Variable", {"NOSHORT", "c:\\data\\nothing.txt"}),
      Statement("Convert Path", {"NOSHORT", "TRUE"}),
      Statement("Localization Variable", {"$GREETING$", "Hello $U$"}),
      Write("$U$|$L$"),
      Write("$LONG$|$SHORT$|$GONE$|$NOSHORT$"),
      Write("$GREETING$"),
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "C:\\MIXED\\ÄRGER ŠŒŽ|c:\\mixed\\ärger šœž",
                       "c:\\Data\\Sub\\File.txt|c:\\data\\SUB\\file.TXT|c:\\Data\\nothing.txt|",
                       "Hello C:\\MIXED\\ÄRGER ŠŒŽ",
                   }));
}

// The result variable may be named with or without dollar signs. Each file is named "qov" plus one
// to four upper-case hex digits and ".tmp", in TEMPDIR, which ends in a backslash. Each is an
// empty regular file of mode 0600 in a folder of mode 0700, and the two calls give different
// names.
TEST_F(CommandScenario, GetTemporaryFile_CreatesAPrivateEmptyFileInTemp) {
  const std::vector<std::string> lines = Output({
      Statement("Get Temporary File", {"$TMP1$"}),
      Statement("Get Temporary File", {"TMP2"}),
      Write("$TMP1$"),
      Write("$TMP2$"),
      Write("$TEMPDIR$"),
  });
  ASSERT_EQ(lines.size(), 3u);
  // temp is the host path of the folder that the run sees as TEMPDIR, so each file name taken from
  // the output is checked through it.
  const fs::path temp = platform::UserTempFolderHost();
  EXPECT_EQ(lines[2], platform::UserTempFolder() + "\\");
  EXPECT_NE(lines[0], lines[1]);
  const std::regex name(R"(qov[0-9A-F]{1,4}\.tmp)");
  for (const std::string& path : {lines[0], lines[1]}) {
    // rfind from position 0 matches only at the front, so the path must begin with TEMPDIR, and
    // TEMPDIR's length then cuts the bare file name out of it.
    ASSERT_EQ(path.rfind(lines[2], 0), 0u) << path;
    const std::string file = path.substr(lines[2].size());
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    struct stat info {};
    ASSERT_EQ(stat((temp / file).c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    // st_mode also holds the file type, so only the permission bits, masked with 0777, are
    // compared.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  struct stat folder {};
  ASSERT_EQ(stat(temp.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// A file or folder target that is no full path of the machine, from a variable a user or a command
// line can set or written so, is refused: nothing lands in the folder the setup runs in, and the
// run goes on.
TEST_F(CommandScenario, RelativeTargetsWriteNothingIntoTheCurrentFolder) {
  // The setup runs with a fresh, empty temporary folder as its current folder, so anything a
  // relative target resolved to would land there.
  qov::testing::TempDir started;
  const fs::path previous = fs::current_path();
  fs::current_path(started.Path());
  const std::vector<std::string> lines = Output({
      Statement("Set Variable", {"SUB", "relative"}),
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Create Folder", {"$SUB$\\made"}),
      Statement("Write to Text File", {"plain.txt", "lost", "FALSE"}),
      Statement("Write to Text File", {"$SUB$\\plain.txt", "lost", "FALSE"}),
      Write("went on"),
  });
  // Set back before the checks so that the rest of the test runs in the folder it started in.
  fs::current_path(previous);
  // None of the three refused targets ends the run, which still reaches its last Write.
  EXPECT_EQ(lines, std::vector<std::string>{"went on"});
  EXPECT_TRUE(fs::is_empty(started.Path()));
  // A relative target is not resolved against the root of drive C either.
  EXPECT_FALSE(fs::exists(Drive("relative")));
}

TEST_F(CommandScenario, SetVariable_SpecialVariables) {
  // A native log base whose files cannot be made is refused; one that can is kept with its four
  // files made.
  qov::testing::WriteFile(Drive("blocker"), "x");
  const std::vector<std::string> lines = Output({
      Statement("Set Variable", {"NATIVE_LOGGING", "C:\\blocker\\log"}),
      Write("[$NATIVE_LOGGING$]"),
      Statement("Set Variable", {"NATIVE_LOGGING", "C:\\undo"}),
      Write("[$NATIVE_LOGGING$]"),
      Statement("Set Variable", {"ABORT", "TRUE"}),
      Write("[$TAVO_IsCancelled$]"),
      // Taken back, the cancel no longer ends the run as cancelled.
      Statement("Set Variable", {"ABORT", "FALSE"}),
  });
  // The refused base leaves NATIVE_LOGGING empty rather than holding the refused text, the
  // accepted base is kept as given, and ABORT set to TRUE shows as TAVO_IsCancelled.
  EXPECT_EQ(lines, (std::vector<std::string>{"[]", "[C:\\undo]", "[TRUE]"}));
  for (const char* log : {"undo.native.elements.log", "undo.native.data.log",
                          "undo.native.weight.log", "undo.native.bitness.log"}) {
    EXPECT_TRUE(fs::exists(Drive(log))) << log;
  }

  // A progress position that is no number ends the run as an error of the statement.
  const RunResult run =
      BuildAndRun({Statement("Set Variable", {"PROGRESS", "half"}), Write("after")});
  // The run ends with exit code 11 here, from the statement's error.
  EXPECT_EQ(run.exitCode, 11) << run.output;
  EXPECT_TRUE(TraceHas("'half' is not a valid integer value"));
}

// Expected states: "-1" counts as a true state (S3 is TRUE), and a component never defined reads
// FALSE. A deleted component reads FALSE until it is defined again; then it gets back the state it
// had, not the one in the new definition. Expected sizes: "1e3" is no number and gives 0, "+1500"
// gives 1500, and "$100" is hex for 256. An unknown component gets no size. The empty name gives
// 256, which leaves out Core's 1500.
TEST_F(CommandScenario, ComponentCommands_StateSpaceAndTheSelectionsFile) {
  // A state through a variable on purpose (the run reads it as written): unchecked.
  const std::vector<std::string> lines = Output(
      {
          Statement("Define Component", {"Core", "TRUE", "The core"}),
          Statement("Define Component", {"Extras", "FALSE", "More"}),
          Statement("Set Variable", {"YES", "TRUE"}),
          Statement("Get Component State", {"Core", "S1"}),
          // A reference in the state is not expanded: it is no true text, so Core is deselected.
          Statement("Set Component State", {"Core", "$YES$"}),
          Statement("Get Component State", {"Core", "S2"}),
          Statement("Set Component State", {"Extras", "-1"}),
          Statement("Get Component State", {"Extras", "S3"}),
          Statement("Get Component State", {"Nothing", "S4"}),
          Write("$S1$|$S2$|$S3$|$S4$"),
          Statement("Delete Component", {"Extras"}),
          Statement("Get Component State", {"Extras", "D1"}),
          // Defined again it comes back; its state stays what it was.
          Statement("Define Component", {"Extras", "FALSE", "More"}),
          Statement("Get Component State", {"Extras", "D2"}),
          Write("$D1$|$D2$"),
          Statement("Set Component Space", {"Core", "1e3"}),
          Statement("Get Component Space", {"Core", "Z1"}),
          Statement("Set Component Space", {"Core", "+1500"}),
          Statement("Get Component Space", {"Core", "Z2"}),
          Statement("Set Component Space", {"Extras", "$100"}),
          Statement("Get Component Space", {"Extras", "Z3"}),
          Statement("Set Component Space", {"Nothing", "5"}),
          Statement("Get Component Space", {"Nothing", "Z4"}),
          Statement("Get Component Space", {"", "ZALL"}),
          Write("$Z1$|$Z2$|$Z3$|$Z4$|$ZALL$"),
          Statement("Set Component Choice", {"Core", "FALSE"}),
          Statement("Set Component Choice", {"Core", "FALSE"}),
          Statement("Set Component Visibility", {"Extras", "FALSE"}),
          Statement("Set Component Visibility", {"Nothing", "FALSE"}),
          Statement("Save Feature Selections", {"C:\\sel.dat"}),
          Statement("Set Component Choice", {"Core", "TRUE"}),
          Statement("Set Component Visibility", {"Extras", "TRUE"}),
          Statement("Save Feature Selections", {"C:\\sel2.dat"}),
          Statement("Save Feature Selections", {"C:\\no such folder\\sel.dat"}),
      },
      true);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"TRUE|FALSE|TRUE|FALSE", "FALSE|TRUE", "0|1500|256|0|256"}));
  // names $ states $ deleted $ hidden $ fixed $ sizes $ ...
  const std::vector<std::string> saved = SplitCrLf(qov::testing::ReadFile(Drive("sel.dat")));
  // The first 20 lines, as expected: the names list puts the entry TAVO-PREDEF-COMPONENT ahead of
  // Core and Extras, and the states list gives one state each (the entry TRUE, Core FALSE, Extras
  // TRUE). The deleted list is empty because Extras was defined again. Extras is listed as hidden,
  // and Core as fixed only once, though its choice was set FALSE twice. The sizes come as name and
  // size pairs, with 0 for the entry.
  ASSERT_GE(saved.size(), 20u);
  const std::vector<std::string> head(saved.begin(), saved.begin() + 20);
  EXPECT_EQ(head, (std::vector<std::string>{"TAVO-PREDEF-COMPONENT",
                                            "Core",
                                            "Extras",
                                            "$",
                                            "TRUE",
                                            "FALSE",
                                            "TRUE",
                                            "$",
                                            "$",
                                            "Extras",
                                            "$",
                                            "Core",
                                            "$",
                                            "TAVO-PREDEF-COMPONENT",
                                            "0",
                                            "Core",
                                            "1500",
                                            "Extras",
                                            "256",
                                            "$"}));
  const std::vector<std::string> after = SplitCrLf(qov::testing::ReadFile(Drive("sel2.dat")));
  // In the second file the entries at 7 to 10 are the end of the states list and the ends of the
  // empty deleted, hidden and fixed lists: setting Core's choice and Extras' visibility back to
  // TRUE took both components off.
  EXPECT_EQ(std::vector<std::string>(after.begin() + 7, after.begin() + 11),
            (std::vector<std::string>{"$", "$", "$", "$"}));
  // Saving into a missing folder makes no folder there.
  EXPECT_FALSE(fs::exists(Drive("no such folder")));
}

TEST_F(CommandScenario, LoadFeatureSelections_MergesTheStatesOfKnownComponents) {
  // The file has no predefined entry and lists Stranger, which the script never defines; its
  // states section gives Core FALSE and Stranger TRUE.
  qov::testing::WriteFile(Drive("in.dat"),
                          "Core\r\nStranger\r\n$\r\nFALSE\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\n$\r\n"
                          "C:\\T\r\nTRUE\r\nS\r\n\r\n");
  const std::vector<std::string> lines = Output({
      Statement("Define Component", {"Core", "TRUE", ""}),
      Statement("Load Feature Selections", {"C:\\in.dat"}),
      Statement("Load Feature Selections", {"C:\\missing.dat"}),
      Statement("Get Component State", {"Core", "S1"}),
      Statement("Get Component State", {"Stranger", "S2"}),
      Write("$S1$|$S2$"),
  });
  // Core takes the file's FALSE over its defined TRUE. Stranger stays undefined and reads FALSE,
  // and the missing second file changes nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{"FALSE|FALSE"}));
}

// B's value refers to B itself, and A, set on the command line, refers to A. The run must still
// end with exit code 0 and write both lines, with self references left in the text.
TEST_F(CommandScenario, SelfReferringValuesDoNotHangTheRun) {
  const RunResult run =
      BuildAndRun({Statement("Set Variable", {"B", "$B$$B$-$A$"}), Write("[$A$]"), Write("[$B$]")},
                  "", {"A=$A$x"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(SplitCrLf(qov::testing::ReadFile(Drive("out.txt"))),
            (std::vector<std::string>{"[$A$x]", "[$B$$B$-$A$xx]"}));
}

// Each case is checked twice: the builder must refuse the script, and a setup built past the
// builder's checks must be refused by the engine before its first statement runs.
TEST_F(CommandScenario, MalformedScriptsAreRefusedBeforeAnythingRuns) {
  const struct {
    const char* name;
    std::vector<std::string> statements;
    const char* trace;
    // What is wrong, said of the statement, by the builder and by the refusing run.
    const char* explained = nullptr;
  } cases[] = {
      {"If without End",
       {Statement("If", {"SILENT", "0", "TRUE", "FALSE"})},
       "Statement 2147483644: Insufficient END statements"},
      {"an End before any If",
       {Statement("End")},
       "Statement 3: IF conditional closed outside of LOOP scope",
       "this \"End\" closes no If or Wizard Loop: none is open before it"},
      {"an End too many after a wizard loop",
       {Statement("Wizard Loop"), Statement("End"), Statement("End")},
       "Too many END statements"},
      {"the only End disabled",
       {Statement("If", {"SILENT", "0", "TRUE", "FALSE"}), Statement("End", {}, true)},
       "Insufficient END statements"},
      {"While without Wend",
       {Statement("While", {"SILENT", "0", "TRUE", "FALSE"})},
       "Insufficient WEND statements"},
      {"Until without Repeat",
       {Statement("Until", {"SILENT", "0", "TRUE", "FALSE"})},
       "REPEAT loop closed outside of CONDITIONAL or WHILE loop scope"},
      {"a Wend closing a While opened outside its If",
       {Statement("While", {"SILENT", "0", "TRUE", "FALSE"}),
        Statement("If", {"SILENT", "0", "TRUE", "FALSE"}), Statement("Wend"), Statement("End")},
       "Statement 5: WHILE loop closed outside of CONDITIONAL or REPEAT loop scope",
       "this \"Wend\" would close the \"While\" of statement 3, but the \"If\" of statement 4 "
       "opened inside it is still open"},
      {"Break outside a loop", {Statement("Break")}, "Break not allowed outside of LOOP scope"},
      {"a label inside a block",
       {Statement("If", {"SILENT", "0", "TRUE", "FALSE"}), Statement("Label", {"L"}),
        Statement("End")},
       "LABEL statements cannot be nested inside loops/conditionals"},
      {"a label defined twice",
       {Statement("Label", {"Start"}), Statement("Label", {"START"})},
       "LABEL re-defined: START"},
      {"GoTo a missing label", {Statement("GoTo Label", {"nowhere"})}, "LABEL undefined: nowhere"},
      {"a variable read before it is set",
       {Statement("If", {"LATER", "0", "x", "FALSE"}), Statement("End"),
        Statement("Set Variable", {"LATER", "1"})},
       "Variable not defined: LATER"},
      {"a result variable missing",
       {Statement("Get Component State", {"Core", ""})},
       "Variable required",
       "parameter 2 (result) of \"Get Component State\" is empty, but it names the variable the "
       "command stores in"},
      {"Mathematics without its result",
       {Statement("Mathematics", {"1", "2", "0", ""})},
       "Variable required"},
      {"Parse String without either part",
       {Statement("Parse String", {"a=b", "=", "", "", "0"})},
       "Variable required",
       "parameter 3 (first part) and parameter 4 (second part) of \"Parse String\" are empty: at "
       "least one must name a variable"},
      {"Extract Path of an undefined variable",
       {Statement("Extract Path", {"NOPE", "0"})},
       "Variable not defined: NOPE"},
      {"a malformed expression",
       {Statement("Evaluate Expression", {"\"a\" == \"a\"", "R"})},
       "Syntax error in expression",
       "parameter 1 of \"Evaluate Expression\", \"\"a\" == \"a\"\", is no condition the run can "
       "read"},
      {"a command inside a wizard loop",
       {Statement("Wizard Loop"), Statement("Set Variable", {"X", "1"}), Statement("End")},
       "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
      {"a Web Media Block with a bad file name",
       {Statement("Web Media Block", {"a\\b*c", "u"})},
       "Web Media Block name must be a legal file name"},
      {"Delete Files without a mode",
       {Statement("Delete Files", {"C:\\x", "*", "FALSE", "FALSE"})},
       "At least one delete mode must be selected"},
  };
  // A constants section that makes the setup single-instance, so that a run that had started would
  // leave its lock file in TEMP.
  const std::string singleInstance = "\n[constants]\nSINGLEINSTANCE = TRUE\n";
  const fs::path temp = platform::UserTempFolderHost();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What the run would have written, had any statement run: a file, a temporary file, the
    // engine cache of a remembered variable, the lock file of a single-instance setup.
    std::vector<std::string> statements = {
        Write("ran"),
        Statement("Get Temporary File", {"T"}),
        Statement("Set Variable", {"KEEP$TAVO$TAVO$TRUE", "kept"}),
    };
    // The case's statements follow those three, so a refusal has to come from checking the whole
    // script before the run, not from reaching the bad statement.
    statements.insert(statements.end(), c.statements.begin(), c.statements.end());
    const std::string script = ScriptWith(statements) + singleInstance;
    // The builder refuses the script for the same reason, naming its file and line.
    const fs::path source = dir_.Path() / "refused.qovs";
    qov::testing::WriteFile(source, script);
    // The builder is run directly, given the stub and library it packs, so that its own exit code
    // and messages can be read.
    const RunResult built =
        RunProgram(BuildFile("tools/qovbuild/qovbuild"),
                   {"--stub", StubPath().string(), "--qovlib", QovLibPath().string(), "--out",
                    (dir_.Path() / "refused" / "setup").string(), source.string()});
    // Exit code 1 is the builder's refusal, and its message names the script's path followed by a
    // colon.
    EXPECT_EQ(built.exitCode, 1) << built.output;
    EXPECT_NE(built.output.find(source.string() + ":"), std::string::npos) << built.output;
    const std::string trace = c.trace;
    // The builder's message has no "Statement N: " prefix, so only what follows ": " is looked
    // for; for example, "Statement 5: WHILE loop closed outside of CONDITIONAL or REPEAT loop
    // scope" is searched as "WHILE loop closed outside of CONDITIONAL or REPEAT loop scope".
    const std::string reason =
        trace.starts_with("Statement ") ? trace.substr(trace.find(": ") + 2) : trace;
    EXPECT_NE(built.output.find(reason), std::string::npos) << built.output;
    // Built as it stands, the engine refuses it before anything runs.
    const fs::path setup = BuildNext(script, {.unchecked = true});
    const RunResult run =
        RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()});
    EXPECT_EQ(run.exitCode, kRefusedExitCode) << run.output;
    // The trace holds the full text, statement number included.
    EXPECT_TRUE(TraceHas(c.trace));
    EXPECT_TRUE(TraceHas("< ExitCode 314 >"));
    // Where a case has an explanation, the builder's output, the run's output and the trace must
    // all carry the same text.
    if (c.explained != nullptr) {
      EXPECT_NE(built.output.find(c.explained), std::string::npos) << built.output;
      EXPECT_NE(run.output.find(c.explained), std::string::npos) << run.output;
      EXPECT_TRUE(TraceHas(c.explained));
      // No help topic that this system does not have.
      EXPECT_EQ(run.output.find("help topic"), std::string::npos) << run.output;
    }
    // No "<tavo>" line in the trace and no out.txt: no statement ran.
    EXPECT_FALSE(TraceHas("<tavo>"));
    EXPECT_FALSE(fs::exists(Drive("out.txt")));
    // Nothing of the run is left in TEMP: no support folder, no temporary file, no lock file.
    EXPECT_TRUE(fs::is_empty(temp)) << fs::begin(fs::directory_iterator(temp))->path();
    // Walks all of drive C so that an engine cache is caught wherever it was placed.
    for (const auto& entry : fs::recursive_directory_iterator(Drive(""))) {
      EXPECT_NE(entry.path().filename(), kRevision) << "an engine cache: " << entry.path();
    }
  }
}

// Scripts at the edges of the validation rules must pass it and run; the expected lines show which
// of the If blocks were entered.
TEST_F(CommandScenario, SoundScriptsAtTheEdgesOfTheRulesRun) {
  const std::vector<std::string> lines = Output({
      // Either spelling of the set-up's cache and rollback settings counts as defined.
      Statement("If", {"TAVO_COMPRESSCACHE", "0", "", "FALSE"}),
      Write("short name"),
      Statement("End"),
      Statement("If", {"$TAVO_COMPRESS_INSTALLER_CACHE$", "0", "TRUE", "FALSE"}),
      Write("compress"),
      Statement("End"),
      Statement("If", {"TAVO_DISABLEROLLBACK", "0", "$TAVO_DISABLE_ROLLBACK$", "TRUE"}),
      Statement("End"),
      // An undefined name is allowed where the operator asks whether it is defined.
      Statement("If", {"UNDEFINED", "5", "", "TRUE"}),
      Write("undefined"),
      Statement("End"),
      // Break inside a Repeat inside an If; Mathematics 13 without a result; a remembered
      // variable read before the statement that sets it.
      Statement("Set Variable", {"I", "0"}),
      Statement("Repeat"),
      Statement("If", {"I", "0", "0", "FALSE"}),
      Statement("Break"),
      Statement("End"),
      Statement("Until", {"I", "0", "0", "FALSE"}),
      Statement("Mathematics", {"3", "1", "13", ""}),
      Statement("If", {"REMEMBERED", "0", "", "FALSE"}),
      Write("remembered is empty"),
      Statement("End"),
      Statement("Set Variable", {"REMEMBERED$TAVO$TAVO$TRUE", "x"}),
      Statement("Comment", {"done"}),
      Statement("Wizard Loop"),
      Statement("Comment", {"a comment is allowed here"}),
      Statement("End"),
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"short name", "compress", "undefined",
                                             "remembered is empty"}));
}

}  // namespace
}  // namespace qov::engine
