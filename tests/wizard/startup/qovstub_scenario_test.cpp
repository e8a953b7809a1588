// Setups built with qovbuild and run as their own process, silent, in a fresh prefix.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "wizard/forms/form_file.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using qov::testing::BuildSetup;
using qov::testing::ReadTraceLog;
using qov::testing::RunProgram;
using qov::testing::ScriptWith;
using qov::testing::SetupFiles;
using Lines = std::vector<std::string>;

constexpr const char* kWelcome = "command = Display Dialog\nparam = Welcome\nparam = RESULT";

const Lines kUpToStubSize = {"<Sorvanta>", "    <SupportDir>", "    </SupportDir>",
                             "  <SetupSplash>", "    <StubSize>"};
const Lines kUpToGlobalLists = {"<Sorvanta>",      "    <SupportDir>", "    </SupportDir>",
                                "  <SetupSplash>", "    <StubSize>",   "    </StubSize>",
                                "    <StubData>",  "    </StubData>",  "    <GlobalLists>"};

// The page the script shows: dialogs are preloaded, so the archive must hold it and its rules.
SetupFiles WelcomePage() {
  TFormObject page;
  page.ClassName = "TPoolTemplate";
  page.Name = "Welcome";
  SetupFiles files;
  files.resources = {{"Welcome.dfm", WriteFormFile(page)}, {"Welcome.dfm.qovf", ""}};
  return files;
}

// The support folder of a run that is still going: it holds the folder's lock until it ends.
class LiveRunFolder {
 public:
  explicit LiveRunFolder(const fs::path& folder) {
    fs::create_directory(folder);
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << folder;
  }
  LiveRunFolder(const LiveRunFolder&) = delete;
  LiveRunFolder& operator=(const LiveRunFolder&) = delete;
  ~LiveRunFolder() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// Every file, folder and link under the folder, with its mode and content: the whole prefix.
std::map<std::string, std::string> WholeTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string state = std::to_string(static_cast<unsigned>(status.permissions())) + ":";
    if (fs::is_symlink(status)) {
      state += "link " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      state += qov::testing::ReadFile(entry.path());
    } else {
      state += "folder";
    }
    tree[entry.path().lexically_relative(root).string()] = state;
  }
  return tree;
}

Lines Concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ScenarioTest : public qov::testing::SetupScenario {
 protected:
  ScenarioTest() : SetupScenario("Logs/trace.log") {}

  fs::path Temp() const { return platform::UserTempFolderHost(); }
  // "/l=" lower-cases the path: the trace file is found through the prefix's case-blind lookup.
  std::string LogSwitch() const { return "/L=" + Log().string(); }
  fs::path LoggedFile() const { return Log().parent_path() / "trace.log"; }

  fs::path setup_ = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), WelcomePage());

  void SetUp() override { ASSERT_FALSE(setup_.empty()); }
};

TEST_F(ScenarioTest, ValidScriptEndsWithZeroAndTracesEveryStep) {
  const LiveRunFolder otherRun(Temp() / "qov1");
  // The first line of the run truncates what an earlier run left.
  qov::testing::WriteFile(LoggedFile(), std::string(4096, 'x'));

  const qov::testing::RunResult run = RunProgram(setup_, {"/s", LogSwitch()});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const Lines expected = Concat(kUpToGlobalLists, {"    </GlobalLists>",
                                                   "    <ExtractArchive>",
                                                   "    </ExtractArchive>",
                                                   "    <ResourcePath>",
                                                   "    </ResourcePath>",
                                                   "    <Dialogs>",
                                                   "    </Dialogs>",
                                                   "  </SetupSplash>",
                                                   "  <RunScript>",
                                                   "    <Variables>",
                                                   "    </Variables>",
                                                   "    <CompileScript>",
                                                   "    </CompileScript>",
                                                   "    <BootStrap>",
                                                   "    </BootStrap>",
                                                   "    <tavo>",
                                                   "    </tavo>",
                                                   "    <ExitScript>",
                                                   "    </ExitScript>",
                                                   "  </RunScript>",
                                                   "  <Free>",
                                                   "  </Free>",
                                                   "  <CachedSupportDir>",
                                                   "  </CachedSupportDir>",
                                                   "</Sorvanta>",
                                                   "  < ExitCode 0 >"});
  EXPECT_EQ(ReadTraceLog(LoggedFile()), expected);
  const std::string bytes = qov::testing::ReadFile(LoggedFile());
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("<\0", 2));  // no byte-order mark
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));

  // The support folder was qov2 and is gone; the folder of another run stays.
  EXPECT_TRUE(fs::is_directory(Temp() / "qov1"));
  EXPECT_FALSE(fs::exists(Temp() / "qov2"));
  EXPECT_FALSE(fs::exists(Temp() / "qov.tmp"));
}

TEST_F(ScenarioTest, FailedStartsEndWithTheirCodesAndTrace) {
  const fs::path folder = setup_.parent_path();
  const fs::path archive = folder / "setup.res";
  const std::string archiveBytes = qov::testing::ReadFile(archive);
  const fs::path bare = folder / "bare";  // the stub with nothing appended
  fs::copy_file(qov::testing::StubPath(), bare);
  const fs::path damaged = folder / "damaged";
  qov::testing::WriteFile(damaged, qov::testing::ReadFile(bare) + "no script\r\n");
  fs::permissions(damaged, fs::perms::owner_all);

  // A silent run shows no message, but leaves it in the trace and on stderr for its caller.
  const auto errorLine = [](const std::string& text) { return "  < Error " + text + " >"; };
  const auto afterError = [&](const std::string& text) {
    return Lines{errorLine(text), "  <CachedSupportDir>", "  </CachedSupportDir>", "</Sorvanta>",
                 "  < ExitCode 11 >"};
  };
  const std::string runtimeError = "Runtime error in install: ";
  struct Case {
    const char* name;
    fs::path program;
    std::string archive;  // "" removes setup.res
    std::string faults;   // QOV_FAULTS
    int exitCode;
    Lines trace;
    bool supportFolderStays;
  };
  const Case cases[] = {
      {"nothing appended", bare, archiveBytes, "", 13,
       Concat(kUpToStubSize, {errorLine("For internal use only"), "  < ExitCode 13 >"}), true},
      {"archive missing", setup_, "", "", 14,
       Concat(kUpToGlobalLists, {"    </GlobalLists>", "    <ExtractArchive>",
                                 errorLine("Setup resource not found"), "  < ExitCode 14 >"}),
       true},
      {"archive damaged", setup_, "PK\x03\x04 not really", "", 15,
       Concat(kUpToGlobalLists,
              {"    </GlobalLists>", "    <ExtractArchive>",
               errorLine("Setup resource decompression failure"), "  < ExitCode 15 >"}),
       true},
      {"script damaged", damaged, archiveBytes, "", 11,
       Concat(kUpToGlobalLists,
              afterError(runtimeError +
                         "The setup script is damaged: item 1 (commands) is cut short: its list "
                         "never closes with \"$\"")),
       false},
  };
  for (const Case& c : cases) {
    qov::testing::ScopedPrefix prefix;
    const LiveRunFolder firstRun(Temp() / "qov1");
    const LiveRunFolder thirdRun(Temp() / "qov3");
    if (c.archive.empty()) {
      fs::remove(archive);
    } else {
      qov::testing::WriteFile(archive, c.archive);
    }
    const qov::testing::RunResult run =
        RunProgram(c.program, {"/s", LogSwitch()}, {{"QOV_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.output;
    // Nobody saw a window: the error is also one line on stderr, written to the trace log last.
    std::string reason;
    for (const std::string& line : c.trace) {
      if (line.starts_with("  < Error ")) reason = line.substr(10, line.size() - 12);
    }
    const std::string said = "qovstub: exit code " + std::to_string(c.exitCode) + ": " + reason;
    Lines trace = c.trace;
    trace.insert(trace.end() - 1, "  < " + said + " >");
    EXPECT_EQ(ReadTraceLog(LoggedFile()), trace) << c.name;
    EXPECT_EQ(fs::is_directory(Temp() / "qov2"), c.supportFolderStays) << c.name;
    EXPECT_EQ(run.output, said + "\n") << c.name;
  }
}

// A page that cannot be loaded ends a silent start-up while its pages are preloaded, before the
// first statement, with the loading's error; rules that name a control the page lacks only say
// so, once. The silent run checks its pages without its window libraries: the same lines.
TEST_F(ScenarioTest, ABrokenPageEndsTheSilentStartBeforeTheScript) {
  TFormObject form;
  form.ClassName = "TPoolTemplate";
  form.Name = "Page";
  const std::string page = WriteFormFile(form);
  const std::string folder = platform::UserTempFolder() + "\\qov1\\";
  const std::string cannotOpen = "Runtime error in install: Cannot open file \"" + folder;
  const std::string notFound = "\". The system cannot find the file specified";
  struct Case {
    const char* name;
    std::map<std::string, std::string> resources;
    std::string error;  // "" for a run that goes on
  };
  const Case cases[] = {
      {"damaged form",
       {{"Page.dfm", "TPF0 not a form"}, {"Page.dfm.qovf", ""}},
       "Runtime error in install: Invalid stream format"},
      {"form missing", {{"Page.dfm.qovf", ""}}, cannotOpen + "Page.dfm" + notFound},
      {"rules missing", {{"Page.dfm", page}}, cannotOpen + "Page.dfm.qovf" + notFound},
      {"rules name a missing control",
       {{"Page.dfm", page},
        {"Page.dfm.qovf", "IF (Page.Tag = 0)  THEN  btnGone.Enabled := x;\r\n"}},
       ""},
  };
  const Lines beforeDialogs = Concat(
      kUpToGlobalLists, {"    </GlobalLists>", "    <ExtractArchive>", "    </ExtractArchive>",
                         "    <ResourcePath>", "    </ResourcePath>", "    <Dialogs>"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qov::testing::SetupFiles files;
    files.resources = c.resources;
    files.unchecked = true;
    const fs::path setup = BuildSetup(
        dir_.Path() / c.name,
        ScriptWith({"command = Display Dialog\nparam = Page", qov::testing::Write("ran")}), files);
    ASSERT_FALSE(setup.empty());
    fs::remove(Drive("out.txt"));
    const qov::testing::RunResult run = RunProgram(setup, {"/s", LogSwitch()});
    const Lines trace = ReadTraceLog(LoggedFile());
    if (c.error.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.output;
      const Lines expected = Concat(
          beforeDialogs, {"    < Error: the rules of " + folder +
                              "Page.dfm name the control btnGone, which the page does not have; "
                              "its rules do nothing >",
                          "    </Dialogs>", "  </SetupSplash>", "  <RunScript>"});
      ASSERT_GE(trace.size(), expected.size());
      EXPECT_EQ(Lines(trace.begin(), trace.begin() + expected.size()), expected);
      EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                              [](const std::string& line) {
                                return line.find("btnGone") != std::string::npos;
                              }),
                1);
      EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")), "ran\r\n");
      continue;
    }
    const std::string said = "qovstub: exit code 11: " + c.error;
    EXPECT_EQ(run.exitCode, 11);
    EXPECT_EQ(run.output, said + "\n");
    EXPECT_EQ(trace, Concat(beforeDialogs, {"  < Error " + c.error + " >", "  <CachedSupportDir>",
                                            "  </CachedSupportDir>", "</Sorvanta>",
                                            "  < " + said + " >", "  < ExitCode 11 >"}));
    EXPECT_FALSE(fs::exists(Drive("out.txt")));
  }
}

// Another setup started at the same moment owns whatever lies in TEMP: a run reads its script
// and language only from its own program and library, so names taken there change nothing.
TEST_F(ScenarioTest, RunReadsItsScriptWhateverTempHolds) {
  for (const char* name : {"qov.tmp", "lang.loc"}) {
    fs::create_directory(Temp() / name);
    qov::testing::WriteFile(Temp() / name / "other", "another run's");
  }
  const qov::testing::RunResult run =
      RunProgram(setup_, {"/s", LogSwitch()},
                 {{"QOV_FAULTS", platform::UserTempFolder() + "\\qov.tmp=access_denied"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Temp() / "qov.tmp" / "other"), "another run's");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Temp())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Lines{"lang.loc", "qov.tmp"}));
}

// The package and patch beside the program are copied only when they are regular files.
TEST_F(ScenarioTest, PackageAndPatchThatAreNoFilesAreNotCopied) {
  const fs::path folder = setup_.parent_path();
  ASSERT_EQ(::mkfifo((folder / "setup.msi").c_str(), 0600), 0);  // opening it would wait
  fs::create_symlink("/dev/zero", folder / "setup.msp");         // copying it would never end
  const qov::testing::RunResult run = RunProgram(setup_, {"/s", LogSwitch()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(Temp() / "qov1"));
}

// A resource archive of the dialogs plus links: one that leads nowhere, one to a folder of the
// archive, one to that folder's file.
std::string ArchiveWithLinks(const SetupFiles& files) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive_write_open_memory(zip, buffer.data(), buffer.size(), &used);
  auto add = [&](const std::string& name, unsigned type, const std::string& data,
                 const char* link) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (link) archive_entry_set_symlink(entry, link);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    archive_write_header(zip, entry);
    if (!data.empty()) archive_write_data(zip, data.data(), data.size());
    archive_entry_free(entry);
  };
  for (const auto& [name, data] : files.resources) add(name, AE_IFREG, data, nullptr);
  add("sub", AE_IFDIR, "", nullptr);
  add("sub/kept.txt", AE_IFREG, "inside", nullptr);
  add("dangling", AE_IFLNK, "", "nowhere");
  add("folder-link", AE_IFLNK, "", "sub");
  add("file-link", AE_IFLNK, "", "sub/kept.txt");
  archive_write_close(zip);
  archive_write_free(zip);
  return std::string(buffer.data(), used);
}

// A user asking for help learns the switches, and the machine stays as it was: before its first
// lay-out, and once the setup has installed (a second run would remove or repeat it).
TEST_F(ScenarioTest, HelpSwitchesPrintTheSwitchesAndChangeNothing) {
  const fs::path setup = BuildNext(ScriptWith({qov::testing::Write("installed")}));
  const std::vector<std::vector<std::string>> asks = {
      {"/?"}, {"-h"}, {"--help"}, {"/s", LogSwitch(), "LICENSE=TRUE", "/?"}};
  const auto askEach = [&](const char* when) {
    const std::map<std::string, std::string> before = WholeTree(prefix_.Root());
    for (const std::vector<std::string>& args : asks) {
      const qov::testing::RunResult run = RunProgram(setup, args);
      EXPECT_EQ(run.exitCode, 0) << when << " " << args.back() << ": " << run.output;
      EXPECT_EQ(run.output.rfind("usage: setup [/s | /qn] [/l=LOG]", 0), 0u) << run.output;
      EXPECT_NE(run.output.find("NAME=VALUE"), std::string::npos) << run.output;
      EXPECT_TRUE(WholeTree(prefix_.Root()) == before) << when << " " << args.back();
      EXPECT_FALSE(fs::exists(LoggedFile())) << when << " " << args.back();
    }
  };
  askEach("fresh prefix");
  const qov::testing::RunResult install = RunProgram(setup, {"/s"});
  ASSERT_EQ(install.exitCode, 0) << install.output;
  ASSERT_TRUE(fs::exists(Drive("out.txt")));
  askEach("installed");
  EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")), "installed\r\n");
}

TEST_F(ScenarioTest, SupportFolderWithLinksIsRemoved) {
  qov::testing::WriteFile(setup_.parent_path() / "setup.res", ArchiveWithLinks(WelcomePage()));
  const qov::testing::RunResult run = RunProgram(setup_, {"/s", LogSwitch()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::exists(fs::symlink_status(Temp() / "qov1")));
}

TEST_F(ScenarioTest, WithoutDisplayMessagesGoToStderrAndTheTrace) {
  fs::remove(setup_.parent_path() / "setup.res");
  const qov::testing::RunResult run =
      RunProgram(setup_, {LogSwitch()}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(run.exitCode, 14);
  EXPECT_EQ(run.output, "Sorvanta Wizard: Setup resource not found\n");
  const Lines trace = ReadTraceLog(LoggedFile());
  ASSERT_GE(trace.size(), 2u);
  EXPECT_EQ(trace[trace.size() - 2], "  < MessageBox Sorvanta Wizard: Setup resource not found >");
}

// "--silent" is no switch: the run goes on as without it, and says so on stderr and in the trace.
TEST_F(ScenarioTest, AnUnknownSwitchIsToldAndTheRunGoesOn) {
  const qov::testing::RunResult run = RunProgram(setup_, {"/s", "--silent", LogSwitch()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string warning = "unknown switch --silent ignored: the switches are /s (or /qn)";
  EXPECT_NE(run.output.find("qovstub: " + warning), std::string::npos) << run.output;
  const Lines trace = ReadTraceLog(LoggedFile());
  EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [&](const std::string& line) {
    return line.find(warning) != std::string::npos;
  }));
}

// A run that draws no text never reads the font configuration, not even when the application
// ends (Qt's font database asks for it to free it): a missing one shows nothing.
TEST_F(ScenarioTest, SilentRunLeavesTheFontConfigurationUnread) {
  const fs::path pageless =
      BuildSetup(dir_.Path() / "nopages", ScriptWith({qov::testing::Write("ran")}));
  ASSERT_FALSE(pageless.empty());
  // Pages preloaded by a silent run get no widgets and no fonts unless they are shown.
  for (const fs::path& setup : {pageless, setup_}) {
    SCOPED_TRACE(setup.string());
    const qov::testing::RunResult run = RunProgram(
        setup, {"/s"}, {{"FONTCONFIG_FILE", (dir_.Path() / "missing" / "fonts.conf").string()}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");
  }
}

// Nobody could answer the pages: the run ends before its script, and the machine stays as it was.
TEST_F(ScenarioTest, WithoutDisplayAndWithoutSilentTheRunIsRefusedAndNothingIsInstalled) {
  const fs::path setup =
      BuildSetup(dir_.Path() / "installs", ScriptWith({kWelcome, qov::testing::Write("installed")}),
                 WelcomePage());
  ASSERT_FALSE(setup.empty());
  platform::Prefix::Current().EnsureLayout();
  const qov::testing::MachineSnapshot before = qov::testing::TakeMachineSnapshot(prefix_.Root());
  const std::vector<std::string> noDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  for (const Lines& args : {Lines{LogSwitch()}, Lines{LogSwitch(), "LICENSE=TRUE"}}) {
    const qov::testing::RunResult run = RunProgram(setup, args, {}, noDisplay);
    EXPECT_EQ(run.exitCode, 11) << run.output;
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("/s"), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    const Lines trace = ReadTraceLog(LoggedFile());
    EXPECT_TRUE(qov::testing::AnyLineHas(trace, "no display")) << ::testing::PrintToString(trace);
    EXPECT_FALSE(qov::testing::AnyLineHas(trace, "<RunScript>"));
  }
  const qov::testing::MachineSnapshot after = qov::testing::TakeMachineSnapshot(prefix_.Root());
  EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  EXPECT_FALSE(fs::exists(Temp() / "qov1"));

  // Silent, the same setup installs without a display.
  const qov::testing::RunResult silent = RunProgram(setup, {"/s", LogSwitch()}, {}, noDisplay);
  EXPECT_EQ(silent.exitCode, 0) << silent.output;
  EXPECT_TRUE(fs::exists(Drive("out.txt")));
}

// An X display number nobody serves: no socket of its name.
std::string DeadDisplay() {
  for (int n = 97;; ++n) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
  }
}

// DISPLAY (or WAYLAND_DISPLAY) set to a display nobody serves any more, as an SSH session, a job
// or a closed remote session leaves it: no program aborts on it. It counts as no display: a
// silent run installs, a run with pages is refused before its script.
TEST_F(ScenarioTest, UnderADisplayNobodyServesASilentRunInstallsAndAPagedRunIsRefused) {
  const fs::path setup =
      BuildSetup(dir_.Path() / "installs", ScriptWith({kWelcome, qov::testing::Write("installed")}),
                 WelcomePage());
  ASSERT_FALSE(setup.empty());
  const std::map<std::string, std::map<std::string, std::string>> dead = {
      {"x11", {{"DISPLAY", DeadDisplay()}}},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-gone"}, {"XDG_RUNTIME_DIR", dir_.Path().string()}}},
  };
  for (const auto& [name, env] : dead) {
    SCOPED_TRACE(name);
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    std::erase_if(unset, [&](const std::string& variable) { return env.contains(variable); });
    fs::remove(Drive("out.txt"));
    const qov::testing::RunResult paged = RunProgram(setup, {LogSwitch()}, env, unset);
    EXPECT_EQ(paged.exitCode, 11) << paged.output;
    EXPECT_NE(paged.output.find("no display"), std::string::npos) << paged.output;
    EXPECT_EQ(std::count(paged.output.begin(), paged.output.end(), '\n'), 1) << paged.output;
    EXPECT_FALSE(fs::exists(Drive("out.txt")));

    const qov::testing::RunResult silent = RunProgram(setup, {"/s", LogSwitch()}, env, unset);
    EXPECT_EQ(silent.exitCode, 0) << silent.output;
    EXPECT_EQ(silent.output, "");
    EXPECT_TRUE(fs::exists(Drive("out.txt")));
    EXPECT_EQ(ReadTraceLog(LoggedFile()).back(), "  < ExitCode 0 >");
  }
}

// Folders named like support folders that another program or the user made carry no mark of this
// program: they stay whole, and the run takes the first name that is free.
TEST_F(ScenarioTest, OthersFoldersInTempStayWholeAndTheirNamesAreSkipped) {
  const fs::path setup =
      BuildSetup(dir_.Path() / "names", ScriptWith({qov::testing::Write("$SUPPORTDIR$")}));
  ASSERT_FALSE(setup.empty());
  qov::testing::WriteFile(Temp() / "qov1" / "marker.txt", "mine");
  fs::create_directory(Temp() / "qov3");
  const qov::testing::RunResult run = RunProgram(setup, {"/s", LogSwitch()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")), platform::UserTempFolder() + "\\qov2\\\r\n");
  EXPECT_EQ(qov::testing::ReadFile(Temp() / "qov1" / "marker.txt"), "mine");
  EXPECT_TRUE(fs::is_directory(Temp() / "qov3"));
  EXPECT_FALSE(fs::exists(Temp() / "qov2"));
}

// The caller chose the offscreen platform: the program answers the pages, but a question nobody
// sees gets a silent run's answer, so "MessageBox" stores nothing.
TEST_F(ScenarioTest, OnAChosenOffscreenPlatformAMessageBoxIsAnsweredAsInASilentRun) {
  const fs::path setup = BuildSetup(
      dir_.Path() / "asks",
      ScriptWith({qov::testing::Statement("Set Variable", {"ANSWER", "none"}),
                  qov::testing::Statement("MessageBox", {"Title", "Go on?", "1", "4", "ANSWER"}),
                  qov::testing::Write("[$ANSWER$]")}),
      WelcomePage());
  ASSERT_FALSE(setup.empty());
  const qov::testing::RunResult run =
      RunProgram(setup, {LogSwitch()}, {{"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::SplitCrLf(qov::testing::ReadFile(Drive("out.txt"))), Lines{"[none]"});
}

// A silent run opens no window: it loads no Qt library (the dynamic linker lists what it loads),
// also when it has pages, which it checks without them. A statement that asks the screen loads
// them, and the pages with them; the run goes on as before.
TEST_F(ScenarioTest, ASilentRunLoadsTheWindowLibrariesOnlyWhenAStatementNeedsThem) {
  const fs::path pageless = BuildNext(ScriptWith({qov::testing::Write("ran")}));
  ASSERT_FALSE(pageless.empty());
  const fs::path asksScreen =
      BuildSetup(dir_.Path() / "asks",
                 ScriptWith({qov::testing::Statement("Get System Settings", {"DPI", "64"}),
                             kWelcome, qov::testing::Write("[$DPI$] [$RESULT$]")}),
                 WelcomePage());
  ASSERT_FALSE(asksScreen.empty());
  struct Case {
    fs::path program;
    bool loadsQt;
    std::string written;
  };
  for (const Case& c : {Case{pageless, false, "ran\r\n"}, Case{setup_, false, ""},
                        Case{asksScreen, true, "[96] [NOTMODAL]\r\n"}}) {
    SCOPED_TRACE(c.program.string());
    fs::remove(Drive("out.txt"));
    const qov::testing::RunResult run =
        RunProgram(c.program, {"/s", LogSwitch()}, {{"LD_DEBUG", "files"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("file=libQt6Widgets.so") != std::string::npos, c.loadsQt);
    EXPECT_EQ(run.output.find("file=libQt6") != std::string::npos, c.loadsQt);
    EXPECT_EQ(ReadTraceLog(LoggedFile()).back(), "  < ExitCode 0 >");
    EXPECT_EQ(fs::exists(Drive("out.txt")) ? qov::testing::ReadFile(Drive("out.txt")) : "",
              c.written);
  }
}

TEST_F(ScenarioTest, WithoutAWholeQovLibTheProgramDoesNotStart) {
  const fs::path library = setup_.parent_path() / "qov.lib";
  const std::string bytes = qov::testing::ReadFile(library);
  struct Case {
    const char* name;
    std::string content;  // "" removes the file
  } cases[] = {
      {"missing", ""},
      {"cut short", bytes.substr(0, bytes.size() / 2)},  // would be mapped and fault on use
      {"headers only", bytes.substr(0, 64)},
      {"no library", "not a library"},
  };
  for (const Case& c : cases) {
    if (c.content.empty()) {
      fs::remove(library);
    } else {
      qov::testing::WriteFile(library, c.content);
    }
    const qov::testing::RunResult run = RunProgram(setup_, {"/s", LogSwitch()});
    EXPECT_EQ(run.exitCode, 0x35) << c.name;  // the low byte of the loader's "library not found"
    EXPECT_NE(run.output.find("Unable to load the archive library"), std::string::npos)
        << c.name << ": " << run.output;
    EXPECT_NE(run.output.find("qov.lib"), std::string::npos) << c.name << ": " << run.output;
    // The trace log asked for says why, with the whole code.
    const std::vector<std::string> trace = ReadTraceLog(LoggedFile());
    ASSERT_EQ(trace.size(), 2u) << c.name;
    EXPECT_EQ(trace[0] + "\n", run.output) << c.name;
    EXPECT_EQ(trace[1], "  < ExitCode -1073741515 >") << c.name;
    fs::remove(LoggedFile());
    EXPECT_FALSE(fs::exists(Temp() / "qov1")) << c.name;
  }
}

// A machine that cannot be laid out (its folder lies below a file, as a read-only one cannot be
// written) ends the run before its script; the trace log asked for still says why.
TEST_F(ScenarioTest, APrefixThatCannotBeLaidOutIsNamedInTheTraceLog) {
  const fs::path file = Log().parent_path() / "not-a-folder";
  qov::testing::WriteFile(file, "");
  const qov::testing::RunResult run =
      RunProgram(setup_, {"/s", LogSwitch()}, {{"QOV_PREFIX", (file / "prefix").string()}});
  EXPECT_EQ(run.exitCode, 217) << run.output;
  EXPECT_NE(run.output.find("qovstub: "), std::string::npos) << run.output;
  const std::vector<std::string> trace = ReadTraceLog(LoggedFile());
  ASSERT_FALSE(trace.empty());
  EXPECT_NE(trace.front().find(file.string()), std::string::npos) << trace.front();
  EXPECT_EQ(trace.back(), "  < ExitCode 217 >");
}

}  // namespace
}  // namespace qov::wizard
