#include "tools/qovbuild/setup_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_services.h"
#include "engine/script/statement_view.h"
#include "platform/image/appended_data.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/readable_script.h"
#include "tools/qovform/form_text.h"

namespace qov::tools {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

// Any ELF program serves as the stub here: the test program itself; qov.lib is the built one.
fs::path SelfPath() { return fs::read_symlink("/proc/self/exe"); }
fs::path LibraryPath() { return QOVLIB_PATH; }

struct RunResult {
  int exitCode = -1;
  std::string output;
};

RunResult RunQovbuild(const std::string& arguments) {
  const std::string command = std::string("'") + QOVBUILD_PATH + "' " + arguments + " 2>&1";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

std::map<std::string, std::string> ReadZip(const fs::path& path) {
  std::map<std::string, std::string> entries;
  archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  if (archive_read_open_filename(a, path.c_str(), 4096) != ARCHIVE_OK) {
    ADD_FAILURE() << archive_error_string(a);
    archive_read_free(a);
    return entries;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    std::string data(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
    if (!data.empty()) archive_read_data(a, data.data(), data.size());
    entries[archive_entry_pathname(entry)] = data;
  }
  archive_read_free(a);
  return entries;
}

constexpr const char* kScript = R"([product]
code = {AAAAAAAA-0000-0000-0000-000000000001}
name = Demo Café
revision = {BBBBBBBB-0000-0000-0000-000000000002}
mediamode = 2

[constants]
ROOT = C:\Demo
APPDIR = #ROOT#\app

[statement]
command = Replace String
param = TARGETDIR
param = #APPDIR#
param = $

[statement]
command = Wizard Loop

[statement]
command = Display Dialog
param = Welcome

[statement]
command = End
)";

// A page's form file, as qovform makes it from its text.
std::string Page(const std::string& text) { return ConvertFormText(text, "page.txt"); }
const std::string kWelcomeForm = Page("object Welcome: TPoolTemplate\nend\n");

class SetupBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.Path() / "demo.qovs", kScript);
    WriteFile(dir_.Path() / "res" / "Welcome.dfm", kWelcomeForm);
    WriteFile(dir_.Path() / "res" / "Welcome.dfm.qovf", "");
    WriteFile(dir_.Path() / "res" / "pictures" / "logo.png", std::string("\x89PNG\0\1", 6));
    WriteFile(dir_.Path() / "lang.loc", "message block\r\n");
  }

  std::string Arguments(const fs::path& stub, const fs::path& out) const {
    return "--stub " + Quote(stub) + " --qovlib " + Quote(LibraryPath()) + " --resources " +
           Quote(dir_.Path() / "res") + " --language " + Quote(dir_.Path() / "lang.loc") +
           " --out " + Quote(out) + " " + Quote(dir_.Path() / "demo.qovs");
  }

  TempDir dir_;
};

TEST_F(SetupBuilder, BuildsAProgramWithItsScriptArchiveAndLibrary) {
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // The program is the stub's image with the compiled script behind it.
  const std::string self = ReadFile(SelfPath());
  const std::string program = ReadFile(out);
  ASSERT_GT(program.size(), self.size());
  EXPECT_EQ(program.compare(0, self.size(), self), 0);
  EXPECT_NE(fs::status(out).permissions() & fs::perms::owner_exec, fs::perms::none);

  const auto appended = platform::ReadAppendedData(out);
  ASSERT_TRUE(appended.has_value());
  engine::ResetScriptGlobals();
  engine::LoadScriptGlobals(*appended);
  EXPECT_EQ(engine::ProductName, "Demo Caf\xC3\xA9");
  EXPECT_EQ(engine::MediaMode, 2);
  ASSERT_EQ(engine::ScriptCommands.Count(), 4u);
  EXPECT_EQ(engine::ScriptCommands[2], "Display Dialog");
  const engine::TStatementList list(engine::ScriptCommands, engine::ScriptHeaders,
                                    engine::ScriptFlags, engine::ScriptParameterPools);
  EXPECT_EQ(list.GetCommandParameter(0, 1), "TARGETDIR");
  // Build constants are replaced at build time, constants that name constants included.
  EXPECT_EQ(list.GetCommandParameter(0, 2), "C:\\Demo\\app");
  EXPECT_EQ(list.GetCommandParameter(0, 3), "$");
  EXPECT_EQ(list.GetCommandParameter(2, 1), "Welcome");
  EXPECT_EQ(list.GetCommandParameter(3, 1), "");
  const engine::TStatementSource source = engine::GetStatementSource(engine::StatementSources, 3);
  EXPECT_EQ(source.File, "demo");
  EXPECT_EQ(source.Line, 20);  // its "[statement]" line
  // What the engine loaded is what the builder compiled.
  EXPECT_EQ(engine::LoadCompiledScript(*appended),
            CompileReadableScript(kScript, (dir_.Path() / "demo.qovs").string()));
  engine::ResetScriptGlobals();

  // The resource archive beside it, named after the program.
  const auto entries = ReadZip(dir_.Path() / "dist" / "setup.res");
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("Welcome.dfm"), kWelcomeForm);
  EXPECT_EQ(entries.at("pictures/logo.png"), std::string("\x89PNG\0\1", 6));

  // qov.lib: the library's image with the language file behind it.
  EXPECT_EQ(platform::ReadAppendedData(dir_.Path() / "dist" / "qov.lib").value(),
            "message block\r\n");
}

TEST_F(SetupBuilder, LinksArePackedUnderTheirOwnNames) {
  WriteFile(dir_.Path() / "outside.txt", "from outside");
  fs::create_symlink(dir_.Path() / "outside.txt", dir_.Path() / "res" / "linked.txt");
  fs::create_symlink("pictures/logo.png", dir_.Path() / "res" / "same-logo.png");
  fs::create_symlink(dir_.Path(), dir_.Path() / "res" / "loop");  // a folder: not followed
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::map<std::string, std::string> expected = {
      {"Welcome.dfm", kWelcomeForm},
      {"Welcome.dfm.qovf", ""},
      {"linked.txt", "from outside"},
      {"pictures/logo.png", std::string("\x89PNG\0\1", 6)},
      {"same-logo.png", std::string("\x89PNG\0\1", 6)},
  };
  EXPECT_EQ(ReadZip(dir_.Path() / "dist" / "setup.res"), expected);
}

TEST_F(SetupBuilder, ResourcesOfEverySizeArePackedWhole) {
  // Around the block the builder reads at a time, and none at all.
  std::string pattern;
  for (int i = 0; pattern.size() < 600 * 1024; ++i) pattern += std::to_string(i) + ",";
  const std::map<std::string, std::string> sizes = {
      {"empty.bin", ""},
      {"block.bin", pattern.substr(0, 256 * 1024)},
      {"block-and-one.bin", pattern.substr(0, 256 * 1024 + 1)},
      {"large.bin", pattern},
  };
  std::map<std::string, std::string> expected = {
      {"Welcome.dfm", kWelcomeForm},
      {"Welcome.dfm.qovf", ""},
      {"pictures/logo.png", std::string("\x89PNG\0\1", 6)},
  };
  for (const auto& [name, content] : sizes) {
    WriteFile(dir_.Path() / "res" / name, content);
    expected[name] = content;
  }
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadZip(dir_.Path() / "dist" / "setup.res"), expected);
}

// The compression method of each entry, from the archive's local file headers.
std::map<std::string, int> ZipMethods(const std::string& bytes) {
  std::map<std::string, int> methods;
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  for (std::size_t at = bytes.find("PK\x03\x04");
       at != std::string::npos && at + 30 <= bytes.size(); at = bytes.find("PK\x03\x04", at + 4)) {
    methods[bytes.substr(at + 30, word(at + 26))] = word(at + 8);
  }
  return methods;
}

TEST_F(SetupBuilder, DataThatDoesNotCompressIsStoredAndTheRestDeflated) {
  const std::string noise = qov::testing::NoiseBytes(64 * 1024);
  std::string text;
  while (text.size() < 64 * 1024) text += "Setup resources compress well. ";
  WriteFile(dir_.Path() / "res" / "noise.bin", noise);
  WriteFile(dir_.Path() / "res" / "text.txt", text);
  // The same noise below the sample the choice is made on: deflated all the same.
  WriteFile(dir_.Path() / "res" / "small-noise.bin", noise.substr(0, 1000));
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const fs::path archive = dir_.Path() / "dist" / "setup.res";
  constexpr int kStored = 0;
  constexpr int kDeflated = 8;
  EXPECT_EQ(ZipMethods(ReadFile(archive)),
            (std::map<std::string, int>{{"Welcome.dfm", kDeflated},
                                        {"Welcome.dfm.qovf", kDeflated},
                                        {"noise.bin", kStored},
                                        {"pictures/logo.png", kDeflated},
                                        {"small-noise.bin", kDeflated},
                                        {"text.txt", kDeflated}}));
  const auto entries = ReadZip(archive);
  EXPECT_EQ(entries.at("noise.bin"), noise);
  EXPECT_EQ(entries.at("text.txt"), text);
  EXPECT_EQ(entries.at("small-noise.bin"), noise.substr(0, 1000));
}

TEST_F(SetupBuilder, LinkThatLeadsNowhereIsRefused) {
  fs::create_symlink(dir_.Path() / "gone.txt", dir_.Path() / "res" / "dangling.txt");
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.output.find("dangling.txt is a link that leads nowhere"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(SetupBuilder, RebuildingFromABuiltSetupReplacesItsScript) {
  const fs::path first = dir_.Path() / "one" / "setup.bin";
  ASSERT_EQ(RunQovbuild(Arguments(SelfPath(), first)).exitCode, 0);
  WriteFile(dir_.Path() / "demo.qovs", "[product]\nname = Second\n");
  const fs::path second = dir_.Path() / "two" / "setup.bin";
  const RunResult run = RunQovbuild(Arguments(first, second));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(fs::file_size(second) - fs::file_size(SelfPath()),
            platform::ReadAppendedData(second)->size());
  EXPECT_EQ(engine::LoadCompiledScript(*platform::ReadAppendedData(second)).ProductName, "Second");
  EXPECT_TRUE(fs::exists(dir_.Path() / "two" / "setup.res"));
}

TEST_F(SetupBuilder, FailuresLeaveNoOutputBehind) {
  const fs::path notElf = dir_.Path() / "stub.txt";
  WriteFile(notElf, "#!/bin/sh\n");
  const struct {
    const char* what;
    std::string arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"stub is no ELF file", Arguments(notElf, dir_.Path() / "out" / "setup"), 1,
       "is no readable ELF file"},
      {"missing stub", Arguments(dir_.Path() / "missing", dir_.Path() / "out" / "setup"), 1,
       "is no readable ELF file"},
      {"missing script",
       "--stub " + Quote(SelfPath()) + " --qovlib " + Quote(LibraryPath()) + " --out " +
           Quote(dir_.Path() / "out" / "setup") + " nowhere.qovs",
       1, "cannot read the script"},
      // Swapped, either would build a setup that dies at its first step.
      {"stub and qov.lib swapped", Arguments(LibraryPath(), dir_.Path() / "out" / "setup"), 1,
       "is a library, not the setup program (were --stub and --qovlib swapped?)"},
      {"a program as qov.lib",
       "--stub " + Quote(SelfPath()) + " --qovlib " + Quote(SelfPath()) + " --resources " +
           Quote(dir_.Path() / "res") + " --out " + Quote(dir_.Path() / "out" / "setup") + " " +
           Quote(dir_.Path() / "demo.qovs"),
       1, "is a program, not the archive library"},
      {"missing option", "--stub " + Quote(SelfPath()) + " x.qovs", 2, "--qovlib is missing"},
      // The road is chosen by the script when it runs, not by the builder.
      {"an own-engine option", Arguments(SelfPath(), dir_.Path() / "out" / "setup") + " --native",
       2,
       "unknown option --native: the script chooses the road when it runs, the setup's own "
       "engine with \"Set Variable\" NATIVE_ENGINE = TRUE"},
      // The patch alone was built, without a word.
      {"a package and a patch at once",
       Arguments(SelfPath(), dir_.Path() / "out" / "setup") + " --package --patch", 2,
       "--package and --patch together"},
  };
  for (const auto& c : cases) {
    const RunResult run = RunQovbuild(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << "\n" << run.output;
  }
  WriteFile(dir_.Path() / "demo.qovs", "[statement]\nparam = no command\n");
  const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("demo.qovs:1: the statement has no command"), std::string::npos)
      << run.output;
  // Nothing, not even a temporary file, was left in the output folder.
  EXPECT_TRUE(!fs::exists(dir_.Path() / "out") || fs::is_empty(dir_.Path() / "out"));

  // An output that is a pipe (as /dev/null is a device) is refused, never replaced by a file.
  WriteFile(dir_.Path() / "demo.qovs", kScript);
  const fs::path pipe = dir_.Path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const RunResult refused = RunQovbuild(Arguments(SelfPath(), pipe));
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  EXPECT_NE(refused.output.find("exists and is no regular file"), std::string::npos)
      << refused.output;
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// A statement that records the product, after the product section's 5 lines.
constexpr const char* kApplyChanges =
    "[statement]\ncommand = Apply Changes\nparam =\nparam = RESULT\nparam = TRUE\n"
    "param = FALSE\n";

// What would build and then fail every run is refused at build time, as "SCRIPT:LINE: reason"
// with the line of the statement to blame, and nothing is written.
TEST_F(SetupBuilder, ScriptsThatWouldFailEveryRunAreRefusedAtTheirLine) {
  const struct {
    const char* why;
    const char* statements;  // after the product section's 4 lines and a blank one
    const char* message;
    const char* notReported = nullptr;  // a sound statement beside the faulty one
    // The script's first lines; the statements' line numbers count on these.
    const char* product =
        "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
        "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n";
    // The text of the Welcome page among the resources, when not the plain one.
    const char* welcome = nullptr;
  } cases[] = {
      // The lines after it belong to no statement: read as one, they crashed the builder.
      {"a misspelt section header", "[statment]\ncommand = Comment\nparam = x\n",
       "demo.qovs:6: unknown section [statment] (did you mean \"statement\"?)", "demo.qovs:7:"},
      {"a command in lower case", "[statement]\ncommand = set variable\nparam = A\nparam = 1\n",
       "demo.qovs:6: unknown command \"set variable\" (did you mean \"Set Variable\"?)"},
      // One fault for one slip: the group is still found by its id.
      {"a statement's group id in lower case",
       "[statement]\ncommand = Install Files\ngroup = 0000a001\nparam = a.txt\nparam = FALSE|\n"
       "param = C:\\Demo\n\n[filetable]\ngroup = 0000A001\n"
       "file = OFFLINE\\0000A001\\00000001\\a.txt\n",
       "demo.qovs:8: a file-group id is 8 upper-case hex digits: write 0000A001", "does not have"},
      {"a file table's group id in lower case",
       "[statement]\ncommand = Install Files\ngroup = 0000A001\nparam = a.txt\nparam = FALSE|\n"
       "param = C:\\Demo\n\n[filetable]\ngroup = 0000a001\n"
       "file = OFFLINE\\0000A001\\00000001\\a.txt\n",
       "demo.qovs:14: a file-group id is 8 upper-case hex digits: write 0000A001", "demo.qovs:15:"},
      // The statement that reads the name without the blank was blamed.
      {"a variable name with a blank at its end",
       "[statement]\ncommand = Set Variable\nparam = SERVER \nparam = x\n\n"
       "[statement]\ncommand = Write to Text File\nparam = C:\\a.txt\nparam = $SERVER$\n",
       "demo.qovs:6: parameter 1 (variable) of \"Set Variable\" is \"SERVER \": a blank at its "
       "start or end is part of the variable's name"},
      // Taken whole, the quotes went into the title, the Uninstall key and the folder.
      {"a product name in quotes", kApplyChanges,
       "demo.qovs:3: \"name\" is \"Mistake Demo\": the quotes would be part of the product's "
       "name (its Uninstall entry, its folder); write name = Mistake Demo",
       nullptr,
       "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = \"Mistake Demo\"\n"
       "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"},
      {"a revision equal to the code", "",
       "demo.qovs:4: \"revision\" equals \"code\": each build of the product needs a revision code "
       "of its own",
       nullptr,
       "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
       "revision = {AAAAAAAA-0000-0000-0000-000000000001}\n\n"},
      {"files of no group",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = Install Files\nparam = a.txt\n",
       "demo.qovs:11: \"Install Files\" installs the files of a group: name it with \"group = "
       "ID\", the id of its group in [filetable]"},
      {"service files of no group", "[statement]\ncommand = Install Service\nparam = svc.exe\n",
       "demo.qovs:6: \"Install Service\" installs the files of a group"},
      // A coded number outside its values would make the If silently false.
      {"an operator as written elsewhere",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = If\nparam = A\nparam = ==\nparam = 1\n\n"
       "[statement]\ncommand = End\n",
       "demo.qovs:11: parameter 2 (operator) of \"If\" is \"==\"; it takes 0 (equals the value (as "
       "numbers when both are, else as texts)), 1 (contains the value)"},
      {"a root by its name",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = HKLM\nparam = Software\\Demo\n",
       "demo.qovs:6: parameter 2 (root) of \"Write Registry\" is \"HKLM\"; it takes 0 "
       "(HKEY_CLASSES_ROOT), 1 (HKEY_CURRENT_USER)"},
      // The engine finds a missing End only later, at a Label it then takes to be nested.
      {"an If without its End",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = If\nparam = A\nparam = 0\nparam = 1\n\n"
       "[statement]\ncommand = Set Variable\nparam = B\nparam = 2\n\n"
       "[statement]\ncommand = Label\nparam = there\n",
       "demo.qovs:11: \"If\" is never closed (the statement at line 22 says: LABEL statements "
       "cannot be nested inside loops/conditionals)"},
      {"a While without its Wend",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = While\nparam = A\nparam = 0\nparam = 1\n",
       "demo.qovs:11: \"While\" is never closed (Insufficient WEND statements)"},
      {"a folder number out of range",
       "[statement]\ncommand = Get Folder Location\nparam = F\nparam = 30\n",
       "demo.qovs:6: parameter 2 (folder) of \"Get Folder Location\" is \"30\"; it takes 0, 1, 2,"},
      // The setup loads every page it may show before its script starts: a page that is not
      // there ends every run (exit code 11). Names are looked up ignoring case, as the run does.
      {"a page that is not among the resources",
       "[statement]\ncommand = Display Dialog\nparam = Welcome\n\n"
       "[statement]\ncommand = Display Dialog\nparam = Finish\n",
       "demo.qovs:10: \"Display Dialog\" shows the page \"Finish\", but the resources hold no "
       "Finish.dfm and Finish.dfm.qovf (tools/qovform/README.md says what a page needs)"},
      {"a page without its rules file",
       "[statement]\ncommand = Display Dialog\nparam = welcome\n\n"
       "[statement]\ncommand = Display Dialog\nparam = Bare\n",
       "demo.qovs:10: \"Display Dialog\" shows the page \"Bare\", but the resources hold no "
       "Bare.dfm.qovf",
       "demo.qovs:6:"},
      // Each of these would run and quietly do something else than meant.
      {"an operation by its sign",
       "[statement]\ncommand = Mathematics\nparam = 1\nparam = 2\nparam = +\nparam = SUM\n",
       "demo.qovs:6: parameter 3 (operation) of \"Mathematics\" is \"+\"; it takes 0, 1, 2,"},
      {"a buttons number past Yes-No-Cancel",
       "[statement]\ncommand = MessageBox\nparam = T\nparam = x\nparam = 0\nparam = 6\n",
       "demo.qovs:6: parameter 4 (buttons) of \"MessageBox\" is \"6\"; it takes 0 (Abort, Retry, "
       "Ignore), 1 (OK), 2 (OK, Cancel), 3 (Retry, Cancel), 4 (Yes, No), 5 (Yes, No, Cancel)"},
      {"a permanence mark that means nothing",
       "[statement]\ncommand = Write Registry\nparam = 1\nparam = 1\nparam = Software\\Demo\n",
       "demo.qovs:6: parameter 1 (permanence mark) of \"Write Registry\" is \"1\"; it takes 0 (the "
       "value goes when the product is removed), 10 (the value stays"},
      {"a setting past the last",
       "[statement]\ncommand = Get System Settings\nparam = S\nparam = 90\n",
       "demo.qovs:6: parameter 2 (setting) of \"Get System Settings\" is \"90\"; it takes 0, 1,"},
      {"an XML operation by its name",
       "[statement]\ncommand = Edit XML File\nparam = C:\\a.xml\nparam = UTF-8\nparam = 0\n"
       "param = a\nparam = x\nparam =\nparam = delete\n",
       "demo.qovs:6: parameter 7 (operation) of \"Edit XML File\" is \"delete\"; it takes 0 (add"},
      {"a part of a path past the last",
       "[statement]\ncommand = Set Variable\nparam = P\nparam = C:\\a.txt\n\n"
       "[statement]\ncommand = Extract Path\nparam = P\nparam = 7\n",
       "demo.qovs:11: parameter 2 (part) of \"Extract Path\" is \"7\"; it takes 0 (the file name)"},
      // A second Else built, and the run then skipped the rest of the If without a word.
      {"a second Else in one If",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = If\nparam = A\nparam = 0\nparam = 1\n\n"
       "[statement]\ncommand = Else\n\n[statement]\ncommand = Else\n\n"
       "[statement]\ncommand = End\n",
       "demo.qovs:20: a second \"Else\" in the If of line 11 (its Else is at line 17)",
       "demo.qovs:17:"},
      // The engine blames the End, with words about loops.
      {"an Else outside any If", "[statement]\ncommand = Else\n\n[statement]\ncommand = End\n",
       "demo.qovs:6: \"Else\" outside any If", "demo.qovs:9:"},
      {"an Else that belongs to a While",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = 1\n\n"
       "[statement]\ncommand = If\nparam = A\nparam = 0\nparam = 1\n\n"
       "[statement]\ncommand = While\nparam = A\nparam = 0\nparam = 2\n\n"
       "[statement]\ncommand = Else\n\n[statement]\ncommand = Wend\n\n"
       "[statement]\ncommand = End\n",
       "demo.qovs:23: \"Else\" directly inside the \"While\" of line 17, not in an If"},
      // The compiled script is Windows-1252: the line is named, not only the script.
      {"text outside Windows-1252",
       "[statement]\ncommand = Set Variable\nparam = A\nparam = \xE6\x97\xA5\n",
       "demo.qovs:9: the line holds text that Windows-1252, the setup script's code page, cannot "
       "carry"},
      // The engine cache and the Uninstall entry are named after the codes and the name: empty,
      // they would be C:\ProgramData and the Uninstall key itself, which a removal empties.
      {"a product without its codes", kApplyChanges,
       "demo.qovs:1: [product] lacks \"code\" (the product code) and \"revision\" (the revision "
       "code): \"Apply Changes\" names the engine cache and the Uninstall entry after them",
       nullptr, "[product]\nname = Demo\n\n\n\n"},
      {"a product without its name", kApplyChanges,
       "demo.qovs:1: [product] lacks \"name\" (the product name)", nullptr,
       "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\n"
       "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n\n"},
      {"no product at all", kApplyChanges,
       "demo.qovs:6: [product] lacks \"code\" (the product code), \"revision\" (the revision code) "
       "and \"name\" (the product name)",
       nullptr, "\n\n\n\n\n"},
      // Neither road writes a value of a type it does not know, and an integer needs a number.
      {"a registry type by a name no road knows",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
       "param = N\nparam = x\nparam = FALSE\nparam = REG_SX\n",
       "demo.qovs:6: parameter 7 of \"Write Registry\" is \"REG_SX\"; with parameter 6 not TRUE (a "
       "string) it takes TRUE (an integer), EXPANDSTRING, APPEND, PREPEND or BINARY"},
      {"integer data that is no number",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
       "param = N\nparam = abc\nparam = FALSE\nparam = TRUE\n",
       "demo.qovs:6: the data \"abc\" of an integer value (parameter 7 TRUE) of \"Write "
       "Registry\" is no whole number"},
      {"binary data that is no hex bytes",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
       "param = N\nparam = 0a0\nparam = FALSE\nparam = BINARY\n",
       "demo.qovs:6: the data \"0a0\" of a BINARY value of \"Write Registry\" is no even number "
       "of hex digits"},
      // A mode the engine does not know would install the files on neither road.
      {"a media mode past the last", "", "demo.qovs:5: media mode 4: it takes 0, 1, 2 or 3",
       nullptr,
       "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
       "revision = {BBBBBBBB-0000-0000-0000-000000000002}\nmediamode = 4\n"},
      // It would install nothing, and the run would end as if it had.
      // The setup loads its pages at start and refuses one it cannot build: every run ends 11.
      {.why = "a flag given a word",
       .statements = "",
       .message =
           "res/Welcome.dfm: chkAccept.Enabled = Yes: Enabled takes True or False (the setup would "
           "refuse the page when it starts)",
       .welcome =
           "object Welcome: TPoolTemplate\n  object chkAccept: TRzCheckBox\n    Enabled = Yes\n"
           "  end\nend\n"},
      {.why = "two controls of one name",
       .statements = "",
       .message =
           "res/Welcome.dfm: a second component named BTNNEXT (names ignore case; the setup would "
           "refuse the page when it starts)",
       .welcome = "object Welcome: TPoolTemplate\n  object btnNext: TButton\n  end\n"
                  "  object Panel1: TPanel\n    object BTNNEXT: TButton\n    end\n  end\nend\n"},
      {.why = "an alignment of no kind",
       .statements = "",
       .message = "res/Welcome.dfm: lblTitle.Alignment = taMiddle: Alignment takes taLeftJustify, "
                  "taRightJustify or taCenter",
       .welcome =
           "object Welcome: TPoolTemplate\n  object lblTitle: TLabel\n    Alignment = taMiddle\n"
           "  end\nend\n"},
      // What the run would take without a word and then do something else with.
      {"a product code that is no GUID", "",
       "demo.qovs:2: \"code\" is \"6F1C2A3B\", no braced GUID such as", nullptr,
       "[product]\ncode = 6F1C2A3B\nname = Demo\n"
       "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"},
      {"a revision code that is no GUID", "",
       "demo.qovs:4: \"revision\" is \"{BBBBBBBB-0000}\", no braced GUID", nullptr,
       "[product]\ncode = {aaaaaaaa-0000-0000-0000-000000000001}\nname = Demo\n"
       "revision = {BBBBBBBB-0000}\n\n"},
      {"a folder by a relative path",
       "[statement]\ncommand = Create Folder\nparam = relative\\folder\n",
       "demo.qovs:6: parameter 1 (folder) of \"Create Folder\" is \"relative\\folder\", a relative "
       "path: the run would make the folder in its own current folder, outside the machine's "
       "drives"},
      {"a target folder by a relative path",
       "[statement]\ncommand = Set Variable\nparam = targetdir\nparam = app\\bin\n",
       "demo.qovs:6: TARGETDIR is set to \"app\\bin\", a relative path"},
      {"a flag in lower case",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
       "param = N\nparam = x\nparam = true\n",
       "demo.qovs:6: parameter 6 (string value) of \"Write Registry\" is \"true\"; a flag is TRUE "
       "or "
       "FALSE, in capitals"},
      {"a word for a flag",
       "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
       "param = N\nparam = x\nparam = yes\n",
       "demo.qovs:6: parameter 6 (string value) of \"Write Registry\" is \"yes\""},
      {"a remember flag in lower case",
       "[statement]\ncommand = Set Variable\nparam = KEEP$TAVO$TAVO$true\nparam = 1\n",
       "demo.qovs:6: parameter 1 (variable) of \"Set Variable\" ends in \"$TAVO$TAVO$true\"; the "
       "flag "
       "after the marker is TRUE (remember the value) or FALSE, in capitals"},
      {"a parameter past the last",
       "[statement]\ncommand = Create Folder\nparam = C:\\Demo\nparam = C:\\Other\n",
       "demo.qovs:6: \"Create Folder\" takes 1 parameters; parameter 2 (\"C:\\Other\") and those "
       "after it would be ignored"},
      // The run reads these as written: the variable's value never reaches them.
      {"an install flag through a variable",
       "[statement]\ncommand = Set Variable\nparam = P3\nparam = TRUE\n\n"
       "[statement]\ncommand = Apply Changes\nparam =\nparam = RESULT\nparam = $P3$\n"
       "param = FALSE\n",
       "demo.qovs:11: parameter 3 (install) of \"Apply Changes\" is \"$P3$\", but the run reads it "
       "as written"},
      {"a vital flag through a variable",
       "[statement]\ncommand = Install Files\ngroup = 0000A001\nparam = a.txt\nparam = FALSE|\n"
       "param = C:\\Demo\nparam = FALSE\nparam = FALSE\nparam = FALSE\nparam = $VITAL$\n\n"
       "[filetable]\ngroup = 0000A001\nfile = OFFLINE\\0000A001\\00000001\\a.txt\n",
       "demo.qovs:6: parameter 7 (vital) of \"Install Files\" is \"$VITAL$\", but the run reads it "
       "as written"},
      {"a service action through a variable",
       "[statement]\ncommand = Control Service\nparam = Svc\nparam =\nparam = $OP$\n"
       "param = TRUE\n",
       "demo.qovs:6: parameter 3 (action) of \"Control Service\" is \"$OP$\", but the run reads it "
       "as written"},
      {"files of a group the file table lacks",
       "[statement]\ncommand = Install Files\ngroup = 0000B001\nparam = a.txt\nparam = FALSE|\n"
       "param = C:\\Demo\n\n[filetable]\ngroup = 0000A001\n"
       "file = OFFLINE\\0000A001\\00000001\\a.txt\n",
       "demo.qovs:6: \"Install Files\" names the group 0000B001, which [filetable] does not have"},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.Path() / "demo.qovs", std::string(c.product) + c.statements);
    WriteFile(dir_.Path() / "res" / "Bare.dfm", Page("object Bare: TPoolTemplate\nend\n"));
    WriteFile(dir_.Path() / "res" / "Welcome.dfm", c.welcome ? Page(c.welcome) : kWelcomeForm);
    const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
    EXPECT_EQ(run.exitCode, 1) << c.why << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.why << "\n" << run.output;
    if (c.notReported != nullptr) {
      EXPECT_EQ(run.output.find(c.notReported), std::string::npos) << c.why << "\n" << run.output;
    }
    EXPECT_FALSE(fs::exists(dir_.Path() / "out" / "setup")) << c.why;
  }
}

// A NUL byte ends a text of the compiled script: the statement would run with its parameter cut
// short, and say nothing.
TEST_F(SetupBuilder, ANulByteInAParameterIsRefusedAtItsLine) {
  using namespace std::string_literals;
  WriteFile(dir_.Path() / "demo.qovs",
            "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
            "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"
            "[statement]\ncommand = Set Variable\nparam = A\nparam = be\0fore\n"s);
  const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find("demo.qovs:9: the line holds a NUL byte"), std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir_.Path() / "out" / "setup"));
}

// One build names every fault it can tell apart, each at its line, in the order of the lines.
TEST_F(SetupBuilder, EveryFaultOfAScriptIsReportedInOneBuild) {
  WriteFile(
      dir_.Path() / "demo.qovs",
      "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
      "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"
      "[statement]\ncommand = Write Regsitry\n\n"
      "[statement]\ncommand = Install Files\nparam = a.txt\nparam = FALSE|\nparam = C:\\Demo\n\n"
      "[statement]\ncommand = Get Folder Location\nparam = F\nparam = 99\n\n"
      "[statement]\ncommand = If\nparam = F\nparam = 0\nparam = x\n");
  const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  const std::string script = (dir_.Path() / "demo.qovs").string();
  EXPECT_EQ(
      run.output,
      "qovbuild: " + script +
          ":6: unknown command \"Write Regsitry\" (did you mean \"Write Registry\"?)\n" +
          "qovbuild: " + script +
          ":9: \"Install Files\" installs the files of a group: name it "
          "with \"group = ID\", the id of its group in [filetable]\n" +
          "qovbuild: " + script + ":15: parameter 2 (folder) of \"Get Folder Location\" is " +
          "\"99\"; it takes 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, " +
          "19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29\n" + "qovbuild: " + script +
          ":20: \"If\" is never closed (Insufficient END statements)\n");
}

// A group's files taken from a folder: every file below it, sub-folders too, numbered on after the
// files the group lists, each copied where the engine reads the group from; its value is the
// target's sub-folder with the file's own below it.
TEST_F(SetupBuilder, AGroupTakesEveryFileOfAFolder) {
  WriteFile(dir_.Path() / "payload" / "b.txt", "bee");
  WriteFile(dir_.Path() / "payload" / "a.txt", "ay");
  WriteFile(dir_.Path() / "payload" / "docs" / "en" / "c.txt", "sea");
  WriteFile(dir_.Path() / "demo.qovs",
            "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
            "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"
            "[filetable]\ngroup = 0000000A\nfile = OFFLINE\\0000000A\\00000001\\first.txt\n"
            "folder = payload | app\n\n"
            "[statement]\ncommand = Install Files\ngroup = 0000000A\nparam = first.txt\n"
            "param = FALSE|\nparam = C:\\Demo\\\n");
  const fs::path out = dir_.Path() / "dist" / "setup";
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const engine::TCompiledScript script =
      engine::LoadCompiledScript(*platform::ReadAppendedData(out));
  std::vector<std::string> table;
  for (std::size_t i = 0; i < script.NativeFileTable.Count(); ++i) {
    table.emplace_back(script.NativeFileTable[i]);
  }
  EXPECT_EQ(table,
            (std::vector<std::string>{
                "0000000A", "NEWHEADER", "OFFLINE\\0000000A\\00000001\\first.txt", "",
                "OFFLINE\\0000000A\\00000002\\a.txt", "app", "OFFLINE\\0000000A\\00000003\\b.txt",
                "app", "OFFLINE\\0000000A\\00000004\\c.txt", "app\\docs\\en"}));
  const fs::path data = dir_.Path() / "dist" / "data" / "OFFLINE" / "0000000A";
  EXPECT_EQ(ReadFile(data / "00000002" / "a.txt"), "ay");
  EXPECT_EQ(ReadFile(data / "00000003" / "b.txt"), "bee");
  EXPECT_EQ(ReadFile(data / "00000004" / "c.txt"), "sea");

  // A folder that is not there is the script's fault, at its line.
  fs::remove_all(dir_.Path() / "payload");
  const RunResult missing = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "again" / "setup"));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("demo.qovs:9: the folder " + (dir_.Path() / "payload").string() +
                                " does not exist"),
            std::string::npos)
      << missing.output;
}

// The own road's bar runs towards the weight the setup carries: each native action's weight, and
// the bytes of the files a statement installs, from the data folder or the group's folder. A
// weight the script gives stays.
TEST_F(SetupBuilder, TheNativeWeightSumsTheActionsAndTheBytesTheyInstall) {
  WriteFile(dir_.Path() / "payload" / "a.txt", "ay");
  WriteFile(dir_.Path() / "payload" / "b.txt", "bee");
  WriteFile(dir_.Path() / "dist" / "data" / "OFFLINE" / "0000000A" / "00000001" / "first.txt",
            "first");
  const std::string statements =
      "[filetable]\ngroup = 0000000A\nfile = OFFLINE\\0000000A\\00000001\\first.txt\n"
      "folder = payload | app\n\n"
      "[statement]\ncommand = Install Files\ngroup = 0000000A\nparam = first.txt\n"
      "param = FALSE|\nparam = C:\\Demo\\\n\n"
      "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
      "param = Name\nparam = x\nparam = TRUE\nparam = FALSE\n\n"
      "[statement]\ncommand = Replace String\nparam = TARGETDIR\nparam = C:\\Demo\nparam = $\n";
  const std::string product =
      "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
      "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n";
  const struct {
    const char* given;
    std::int64_t weight;
  } cases[] = {
      {"", 5 + 2 + 3 + 512},  // the three files' bytes and the registry value's weight
      {"nativeweight = 100\n", 100},
  };
  for (const auto& c : cases) {
    WriteFile(dir_.Path() / "demo.qovs", product + c.given + "\n" + statements);
    const fs::path out = dir_.Path() / "dist" / "setup";
    const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(engine::LoadCompiledScript(*platform::ReadAppendedData(out)).NativeTotalWeight,
              c.weight)
        << c.given;
  }
}

// A rules file is checked as a form file is: a line that is no rule would build and do nothing
// (a required field then never keeps Next disabled), so it is refused at its line.
TEST_F(SetupBuilder, RulesFilesAreCheckedLineByLine) {
  WriteFile(dir_.Path() / "res" / "Welcome.dfm",
            Page("object Welcome: TPoolTemplate\n  object edtName: TEdit\n  end\n"
                 "  object btnNext: TButton\n  end\nend\n"));
  const fs::path rules = dir_.Path() / "res" / "Welcome.dfm.qovf";
  WriteFile(rules,
            "IF (edtName.Text = )  THEN  btnNext.Enabled := False;\r\n"
            "\r\n"
            "IF (edtName.Text <> ) THEN btnNext.Enabled := True;\r\n"
            "Next is enabled once a name is typed\r\n");
  const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find(rules.string() + ":3: no \")  THEN  \" (two blanks either side of "
                                             "THEN)"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find(rules.string() + ":4: a rule starts with \"IF (\""), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(":1:"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(":2:"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir_.Path() / "out" / "setup"));
}

// A rule naming a control or property the page lacks would never keep Next disabled.
TEST_F(SetupBuilder, RulesNamingWhatThePageLacksAreRefused) {
  WriteFile(dir_.Path() / "res" / "Welcome.dfm",
            Page("object Welcome: TPoolTemplate\n  object edtServer: TEdit\n  end\n"
                 "  object btnNext: TButton\n  end\nend\n"));
  const fs::path rules = dir_.Path() / "res" / "Welcome.dfm.qovf";
  const struct {
    const char* rule;
    const char* fault;  // null: sound
  } cases[] = {
      {"IF (edtServr.Text = )  THEN  btnNext.Enabled := False;",
       "the page has no control named \"edtServr\": the rule would do nothing"},
      {"IF (edtServer.Text = )  THEN  btnNxt.Enabled := False;",
       "the page has no control named \"btnNxt\""},
      {"IF (edtServer.Txt = )  THEN  btnNext.Enabled := False;",
       "edtServer (TEdit) has no property \"Txt\""},
      {"IF (edtServer.Text = x)  THEN  btnNext.Caption := edtServer.Txet;",
       "edtServer (TEdit) has no property \"Txet\""},
      // Names ignore case; a value with a dot that names no control is a literal text.
      {"IF (EDTSERVER.text <> )  THEN  btnnext.Caption := 1.5;", nullptr},
      {"IF (Welcome.Caption = x)  THEN  btnNext.Enabled := True;", nullptr},
  };
  for (const auto& c : cases) {
    WriteFile(rules, std::string(c.rule) + "\r\n");
    const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
    EXPECT_EQ(run.exitCode, c.fault ? 1 : 0) << c.rule << "\n" << run.output;
    if (c.fault != nullptr) {
      EXPECT_NE(run.output.find(rules.string() + ":1: " + c.fault), std::string::npos)
          << c.rule << "\n"
          << run.output;
    } else {
      EXPECT_EQ(run.output, "") << c.rule;
    }
  }
  // The text "" is no empty text: it builds, with a warning at its line.
  WriteFile(rules, "\r\nIF (edtServer.Text = \"\")  THEN  btnNext.Enabled := False;\r\n");
  const RunResult run = RunQovbuild(Arguments(SelfPath(), dir_.Path() / "out" / "setup"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find(rules.string() +
                            ":2: warning: the rule compares with the text \"\" (two double "
                            "quotes), not with an empty text"),
            std::string::npos)
      << run.output;
}

// A script that installs through the installer package, built without one, builds (the package
// may come from another build) but is warned about at the statement's line.
TEST_F(SetupBuilder, APackageRoadScriptBuiltWithoutAPackageIsWarnedAbout) {
  const std::string product =
      "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
      "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n";
  const std::string install =
      "[statement]\ncommand = Apply Changes\nparam =\nparam = RESULT\nparam = TRUE\n"
      "param = FALSE\n";
  const struct {
    const char* why;
    std::string script;
    const char* extra;  // further arguments
    bool warned;
  } cases[] = {
      {"the package road by default", product + install, "", true},
      {"the own engine chosen",
       product + "[statement]\ncommand = Set Variable\nparam = NATIVE_ENGINE\nparam = TRUE\n\n" +
           install,
       "", false},
      {"the road left to the run",
       product + "[statement]\ncommand = Set Variable\nparam = ROAD\nparam = TRUE\n\n" +
           "[statement]\ncommand = Set Variable\nparam = NATIVE_ENGINE\nparam = $ROAD$\n\n" +
           install,
       "", false},
      {"a removal only",
       product + "[statement]\ncommand = Apply Changes\nparam =\nparam = RESULT\nparam = FALSE\n"
                 "param = TRUE\n",
       "", false},
      {"the package built", product + install, " --package", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    WriteFile(dir_.Path() / "demo.qovs", c.script);
    const fs::path out = dir_.Path() / ("out" + std::to_string(++n)) / "setup";
    const RunResult run = RunQovbuild(Arguments(SelfPath(), out) + c.extra);
    EXPECT_EQ(run.exitCode, 0) << c.why << "\n" << run.output;
    EXPECT_TRUE(fs::exists(out)) << c.why;
    const std::string warning = (dir_.Path() / "demo.qovs").string() +
                                ":6: warning: \"Apply Changes\" installs through the installer "
                                "package (NATIVE_ENGINE is never set to TRUE), but no package is "
                                "built";
    EXPECT_EQ(run.output.find(warning) != std::string::npos, c.warned) << c.why << "\n"
                                                                       << run.output;
    if (!c.warned) {
      EXPECT_EQ(run.output, "") << c.why;
    }
  }
}

// A file parameter written as a relative path names no file of the machine (the run refuses it
// rather than write into its own current folder): the build goes on, with a warning at its line.
TEST_F(SetupBuilder, ALiteralRelativeFileTargetIsWarnedAbout) {
  const std::string product =
      "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
      "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n";
  const struct {
    const char* file;
    bool warned;
  } cases[] = {
      {"plain.txt", true},
      {"logs\\plain.txt", true},
      {"C:\\plain.txt", false},
      {"$TARGETDIR$plain.txt", false},
      {"\\\\server\\share\\plain.txt", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    WriteFile(dir_.Path() / "demo.qovs",
              product + "[statement]\ncommand = Write to Text File\nparam = " + c.file +
                  "\nparam = text\nparam = FALSE\n");
    const fs::path out = dir_.Path() / ("out" + std::to_string(++n)) / "setup";
    const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
    EXPECT_EQ(run.exitCode, 0) << c.file << "\n" << run.output;
    const std::string warning = (dir_.Path() / "demo.qovs").string() +
                                ":6: warning: parameter 1 (file) of \"Write to Text File\" is \"" +
                                c.file + "\", a relative path: the run refuses it";
    EXPECT_EQ(run.output.find(warning) != std::string::npos, c.warned) << c.file << "\n"
                                                                       << run.output;
  }
}

// A reference to a variable that nothing sets stays as written: the build goes on, with a warning
// at the statement's line. What the run, a statement or a page's input control sets is no such.
TEST_F(SetupBuilder, AVariableThatNothingSetsIsWarnedAbout) {
  const std::string product =
      "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
      "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n";
  WriteFile(dir_.Path() / "res" / "Welcome.dfm",
            Page("object Welcome: TPoolTemplate\n  object edtPort: TEdit\n    Hint = 'PORT'\n"
                 "  end\nend\n"));
  const struct {
    const char* why;
    std::string statements;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"a folder of a literal name",
       "[statement]\ncommand = Create Folder\nparam = C:\\$NEVERSET$\\x\n",
       ":6: warning: $NEVERSET$ in parameter 1 (folder) of \"Create Folder\" names a variable that "
       "nothing sets: the run keeps the text $NEVERSET$ as it is"},
      {"the run's own", "[statement]\ncommand = Create Folder\nparam = $TARGETDIR$logs\n", nullptr},
      {"set by a statement",
       "[statement]\ncommand = Set Variable\nparam = DATA\nparam = C:\\Data\n\n"
       "[statement]\ncommand = Create Folder\nparam = $DATA$\\x\n",
       nullptr},
      {"shown and written by a page",
       "[statement]\ncommand = Create Folder\nparam = C:\\Ports\\$PORT$\n", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    WriteFile(dir_.Path() / "demo.qovs", product + c.statements);
    const fs::path out = dir_.Path() / ("out" + std::to_string(++n)) / "setup";
    const RunResult run = RunQovbuild(Arguments(SelfPath(), out));
    EXPECT_EQ(run.exitCode, 0) << c.why << "\n" << run.output;
    if (c.warning == nullptr) {
      EXPECT_EQ(run.output.find("$ in parameter"), std::string::npos) << c.why << "\n"
                                                                      << run.output;
    } else {
      EXPECT_NE(run.output.find((dir_.Path() / "demo.qovs").string() + c.warning),
                std::string::npos)
          << c.why << "\n"
          << run.output;
    }
  }
}

// The package is made from the group's files: one that is missing is named with its "file =" line.
TEST_F(SetupBuilder, APackageBuildNamesTheLineOfAMissingGroupFile) {
  WriteFile(dir_.Path() / "demo.qovs",
            "[product]\ncode = {AAAAAAAA-0000-0000-0000-000000000001}\nname = Demo\n"
            "revision = {BBBBBBBB-0000-0000-0000-000000000002}\n\n"
            "[filetable]\ngroup = 0000000A\nfile = OFFLINE\\0000000A\\00000001\\here.txt\n"
            "file = OFFLINE\\0000000A\\00000002\\nothere.txt\n\n"
            "[statement]\ncommand = Install Files\ngroup = 0000000A\nparam = here.txt\n"
            "param = FALSE|\nparam = C:\\Demo\\\n");
  const fs::path out = dir_.Path() / "dist" / "setup";
  WriteFile(dir_.Path() / "dist" / "data" / "OFFLINE" / "0000000A" / "00000001" / "here.txt", "x");
  const RunResult run = RunQovbuild(Arguments(SelfPath(), out) + " --package");
  EXPECT_EQ(run.exitCode, 1) << run.output;
  EXPECT_NE(run.output.find(
                "demo.qovs:9: the file group's file " +
                (dir_.Path() / "dist" / "data" / "OFFLINE/0000000A/00000002/nothere.txt").string() +
                " is missing"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find(":8:"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir_.Path() / "dist" / "setup.msi"));
}

TEST(ResourceArchivePath, NamedAfterTheProgramWithoutItsExtension) {
  EXPECT_EQ(ResourceArchivePathFor("/a/setup.exe"), fs::path("/a/setup.res"));
  EXPECT_EQ(ResourceArchivePathFor("/a/setup"), fs::path("/a/setup.res"));
}

}  // namespace
}  // namespace qov::tools
