// The main block run in this process with a scripted UI port, so that the windows it asks for
// can be seen.

#include "wizard/startup/qovstub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/media/SevenZipWrap.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/mscriptexec.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/scripted_ui.h"
#include "platform/core/process_tag.h"
#include "platform/files/attributes.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "wizard/startup/command_line.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using engine::UiCall;
using qov::testing::BuildSetup;
using qov::testing::ScriptWith;

constexpr const char* kWelcome = "command = Display Dialog\nparam = Welcome\nparam = RESULT";
// Disabled, so the run neither preloads nor shows it; it still takes a statement position, which
// is why License below is numbered 3.
constexpr const char* kDisabled =
    "command = Display Dialog\ndisabled = true\nparam = Skipped\nparam = RESULT";
constexpr const char* kLicense = "command = Display Dialog\nparam = License\nparam = RESULT";
constexpr const char* kSetVariable = "command = Set Variable\nparam = A\nparam = 1";

// The pages go to a scripted UI that loads no file: built without the builder's check that a
// setup carries every page it shows.
qov::testing::SetupFiles PagesLeftToTheUi() {
  // BuildSetup skips its check that every shown page is in the archive, since ScriptedUi never
  // opens the form files.
  qov::testing::SetupFiles files;
  files.unchecked = true;
  return files;
}

// Looks into the support folder while the dialogs are preloaded, before the tail deletes it.
class SnapshotUi : public engine::ScriptedUi {
 public:
  // Calls the base first so the call is still recorded, then copies every regular file out of the
  // support folder now, because the run deletes that folder before Run returns.
  void InitDialogs(std::string_view supportFolder) override {
    ScriptedUi::InitDialogs(supportFolder);
    fs::path host;
    // supportFolder is in the engine's path form; the host path is needed to walk it with
    // std::filesystem.
    ASSERT_EQ(platform::ToHostPath(supportFolder, host), platform::kErrorSuccess);
    for (const auto& entry : fs::recursive_directory_iterator(host)) {
      if (entry.is_regular_file()) {
        files[fs::relative(entry.path(), host).generic_string()] =
            qov::testing::ReadFile(entry.path());
      }
    }
    // supportFolder ends with a backslash, so the package copy's name is appended directly.
    platform::GetFileAttributes(std::string(supportFolder) + "setup.msi", msiAttributes);
  }

  // Keys are paths relative to the support folder with forward slashes, for example
  // "pictures/logo.png".
  std::map<std::string, std::string> files;
  // Starts as the invalid value, so a read that never set it cannot pass for a cleared read-only
  // bit.
  std::uint32_t msiAttributes = platform::kInvalidFileAttributes;
};

// Each test gets its own prefix, temp folder and SnapshotUi. The members' declaration order
// matters: scopedUi_ is built from ui_, so ui_ must be declared before it.
class MainBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so the library is loaded once per test process; every later SetUp re-checks the
    // cached error.
    static const std::string loadError = actions::LoadArchiveLibrary(qov::testing::QovLibPath());
    ASSERT_EQ(loadError, "");
    // The trace log, log name and messages are global engine state, so each test starts by
    // clearing what an earlier run left.
    engine::ResetTraceLog();
    engine::SetLogFileName("");
    engine::ResetEngineMessages();
    // An earlier run's TITLE would name the captions of this one.
    engine::SetCaptionTitle("");
  }

  // Builds the same startup context a real start would: the program's path in Windows form, the
  // bare parameters, and the full command line with the program first.
  int Run(const fs::path& program, const std::vector<std::string>& params) {
    TStartupContext context;
    context.ProgramPath = platform::ToWindowsPath(program);
    context.Params = params;
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), params.begin(), params.end());
    // The joined line keeps the quoting of arguments with spaces;
    // CommandLineSettingsReachTheEngine shows "targetdir=C:\Program Files\App" arriving quoted in
    // engine::CommandLineText.
    context.CommandLine = JoinCommandLine(all);
    return RunMainBlock(context);
  }

  // Ends with a backslash so support folder names such as "qov1\" can be appended as they are.
  static std::string TempFolder() { return platform::UserTempFolder() + "\\"; }

  qov::testing::ScopedPrefix prefix_;
  qov::testing::TempDir dir_;
  // Declared before scopedUi_, which installs it as the engine's UI for the whole test.
  std::shared_ptr<SnapshotUi> ui_ = std::make_shared<SnapshotUi>();
  engine::ScopedUi scopedUi_{ui_};
};

// The script is SetVariable (position 0), Welcome (1), the disabled page (2) and License (3): the
// two enabled pages are preloaded under their positions, then shown.
TEST_F(MainBlockTest, StartupWindowsFollowThePreloadingOfEveryEnabledDialog) {
  const fs::path program = BuildSetup(
      dir_.Path(), ScriptWith({kSetVariable, kWelcome, kDisabled, kLicense}), PagesLeftToTheUi());
  // A picture beside the program becomes the first argument of ShowStartupWindows.
  qov::testing::WriteFile(program.parent_path() / "setup.bmp", "BM");

  // An empty parameter list means an interactive run, so the startup windows are used.
  ASSERT_EQ(Run(program, {}), 0);

  // The prefix is fresh, so the first free support name is qov1.
  const std::string support = TempFolder() + "qov1\\";
  // SetStartupProgress gets 2 as its second value because two dialogs are enabled; each LoadDialog
  // is followed by one StepStartupProgress.
  const std::vector<UiCall> expected = {
      {"ShowStartupWindows", {(program.parent_path() / "setup.bmp").string(), support}},
      {"ExpectDialogs", {}},  // once the script is loaded
      {"ReloadStartupLogo", {support + "sorvanta.png"}},
      {"SetStartupProgress", {"0", "2", "1"}},
      {"InitDialogs", {support}},
      {"LoadDialog", {"1", support + "Welcome.dfm"}},
      {"StepStartupProgress", {}},
      {"LoadDialog", {"3", support + "License.dfm"}},
      {"StepStartupProgress", {}},
      {"HideStartupWindows", {}},
      {"PrepareDialog", {"1"}},
      {"ShowDialog", {"1", "modeless"}},
      {"PrepareDialog", {"3"}},
      {"ShowDialog", {"3", "modeless"}},
      {"FreeDialogs", {}},  // the run's end frees the preloaded dialogs
  };
  EXPECT_EQ(ui_->Calls(), expected);
}

// Each of these switches makes a run without startup windows, but the pages still go through every
// port call.
TEST_F(MainBlockTest, SilentAndUpdateRunsPreloadWithoutStartupWindows) {
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), PagesLeftToTheUi());
  for (const char* option : {"/s", "/update", "-UPDATESETUP", "/qn"}) {
    // A fresh UI per switch, so the calls of one run don't mix with the next; ScopedUi replaces
    // the fixture's UI only inside this loop pass.
    auto ui = std::make_shared<engine::ScriptedUi>();
    engine::ScopedUi scoped(ui);
    ASSERT_EQ(Run(program, {option}), 0) << option;
    // The page goes through the port, whose side shows nothing in silent mode.
    const std::vector<std::string> expected = {"ExpectDialogs", "InitDialogs", "LoadDialog",
                                               "PrepareDialog", "ShowDialog",  "FreeDialogs"};
    EXPECT_EQ(ui->CallNames(), expected) << option;
  }
}

// No enabled page: the progress count is 0 ("0", "0", "1"), but InitDialogs is still called once.
TEST_F(MainBlockTest, WithoutDialogsTheDialogUnitIsStillInitialised) {
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kSetVariable, kDisabled}));
  ASSERT_EQ(Run(program, {}), 0);
  ASSERT_EQ(ui_->CallsNamed("SetStartupProgress").size(), 1u);
  EXPECT_EQ(ui_->CallsNamed("SetStartupProgress")[0].Args,
            (std::vector<std::string>{"0", "0", "1"}));
  EXPECT_EQ(ui_->CallsNamed("InitDialogs").size(), 1u);
  EXPECT_TRUE(ui_->CallsNamed("LoadDialog").empty());
  // Nothing is prepared for pages the script does not show (a disabled one included).
  EXPECT_TRUE(ui_->CallsNamed("ExpectDialogs").empty());
}

// Resources, including one in a subfolder, and a read-only setup.msi beside the program must all
// be in the support folder while the dialogs are preloaded.
TEST_F(MainBlockTest, ResourcesAndInstallerPackagesAreInTheSupportFolder) {
  qov::testing::SetupFiles files = PagesLeftToTheUi();
  files.resources = {{"Welcome.dfm", "form"}, {"pictures/logo.png", "png"}};
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), files);
  const fs::path msi = program.parent_path() / "setup.msi";
  qov::testing::WriteFile(msi, "package");
  ASSERT_EQ(platform::SetHostFileAttributes(msi, platform::kFileAttributeReadOnly),
            platform::kErrorSuccess);

  ASSERT_EQ(Run(program, {"/s"}), 0);

  std::map<std::string, std::string> held = ui_->files;
  // The folder's mark names the run that made it.
  EXPECT_EQ(held[std::string(kSupportFolderMark)], "qovstub " + platform::OwnProcessTag() + "\n");
  // The mark is removed so the comparison below covers only what the setup brought.
  held.erase(std::string(kSupportFolderMark));
  const std::map<std::string, std::string> expected = {
      {"Welcome.dfm", "form"}, {"pictures/logo.png", "png"}, {"setup.msi", "package"}};
  EXPECT_EQ(held, expected);  // no .msp beside the program: none copied, no error
  // The copy loses the read-only bit the original had.
  EXPECT_EQ(ui_->msiAttributes & platform::kFileAttributeReadOnly, 0u);
  // The support folder, the script copy and the language copy are gone after a normal end.
  fs::path temp;
  ASSERT_EQ(platform::ToHostPath(TempFolder(), temp), platform::kErrorSuccess);
  // After the run, everything the run put in TEMP is gone, leaving the folder empty.
  EXPECT_TRUE(fs::is_empty(temp));
}

// Every failing start must return its own exit code; only an interactive run shows exactly one
// message box, whose text begins with the expected message.
TEST_F(MainBlockTest, FailuresShowTheirMessageUnlessSilent) {
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), PagesLeftToTheUi());
  const fs::path archive = program.parent_path() / "setup.res";
  const fs::path damaged = program.parent_path() / "damaged";
  // The bare stub with text appended that is not a script, so the failure comes while the script
  // is read.
  fs::copy_file(qov::testing::StubPath(), damaged);
  qov::testing::WriteFile(damaged, qov::testing::ReadFile(damaged) + "no script\r\n");
  const std::string archiveBytes = qov::testing::ReadFile(archive);

  struct Case {
    const char* name;
    fs::path program;
    std::string archive;  // written over setup.res; "" removes it
    int exitCode;
    std::string text;
    const char* owner;
  };
  // The failures before the script name StartupWindow as the box's owner; the runtime error names
  // None.
  const Case cases[] = {
      {"no script", qov::testing::StubPath(), archiveBytes, kExitNoScript, "For internal use only",
       "StartupWindow"},
      {"no archive", program, "", kExitResourceMissing, "Setup resource not found",
       "StartupWindow"},
      {"bad archive", program, "not an archive", kExitResourceDamaged,
       "Setup resource decompression failure", "StartupWindow"},
      {"bad script", damaged, archiveBytes, kExitRuntimeError,
       "Runtime error in install: ", "None"},
  };
  // setup.res is written over or removed before each case, so every case sets it again itself.
  for (const Case& c : cases) {
    if (c.archive.empty()) {
      fs::remove(archive);
    } else {
      qov::testing::WriteFile(archive, c.archive);
    }
    // Each case runs twice: a silent run must show no box at all.
    for (const bool silent : {false, true}) {
      auto ui = std::make_shared<engine::ScriptedUi>();
      engine::ScopedUi scoped(ui);
      EXPECT_EQ(
          Run(c.program, silent ? std::vector<std::string>{"/s"} : std::vector<std::string>{}),
          c.exitCode)
          << c.name;
      const std::vector<UiCall> boxes = ui->CallsNamed("MessageBox");
      if (silent) {
        EXPECT_TRUE(boxes.empty()) << c.name;
        continue;
      }
      ASSERT_EQ(boxes.size(), 1u) << c.name;
      EXPECT_EQ(boxes[0].Args[0], "Sorvanta Wizard") << c.name;
      EXPECT_EQ(boxes[0].Args[1].substr(0, c.text.size()), c.text) << c.name;
      EXPECT_EQ(boxes[0].Args[2], "16") << c.name;
      EXPECT_EQ(boxes[0].Args[3], c.owner) << c.name;
      if (c.exitCode == kExitRuntimeError) {
        // For a runtime error, the box text goes on past the fixed prefix with the error's own
        // message.
        EXPECT_GT(boxes[0].Args[1].size(), c.text.size());  // the error's own message follows
      }
    }
  }
}

// Builds a language file with one line for each message; only the resource-not-found line differs,
// and it ends in the single byte E9.
TEST_F(MainBlockTest, LanguageFileBehindQovLibTranslatesTheMessages) {
  std::string language;
  for (int line = 1; line <= engine::kMessageBlockLines; ++line) {
    language +=
        (line == engine::kMsgSetupResourceNotFound ? std::string("Ressource introuvable \xE9")
                                                   : "x" + std::to_string(line)) +
        "\r\n";
  }
  qov::testing::SetupFiles files = PagesLeftToTheUi();
  files.language = language;
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), files);
  // Without setup.res the run fails with the resource-not-found message, so the translated line is
  // shown.
  fs::remove(program.parent_path() / "setup.res");

  ASSERT_EQ(Run(program, {}), kExitResourceMissing);
  const std::vector<UiCall> boxes = ui_->CallsNamed("MessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  // The byte E9 from the language file reaches the box as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(boxes[0].Args[1], "Ressource introuvable \xC3\xA9");
  fs::path langLoc;
  // The language copy in TEMP is removed even when the run fails.
  ASSERT_EQ(platform::ToHostPath(TempFolder() + "lang.loc", langLoc), platform::kErrorSuccess);
  EXPECT_FALSE(fs::exists(langLoc));
}

// Shows how settings are parsed. In "targetdir=..." the name is upper-cased. "A=B=C" splits at its
// first '=' into A and "B=C". The /P, /m and /g paths are lower-cased.
TEST_F(MainBlockTest, CommandLineSettingsReachTheEngine) {
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), PagesLeftToTheUi());
  ASSERT_EQ(Run(program, {"/s", "targetdir=C:\\Program Files\\App", "A=B=C", "/P=C:\\Src",
                          "/m=C:\\Outer.exe", "/g=C:\\Gpo.msi"}),
            0);
  EXPECT_TRUE(engine::SilentMode);
  const std::vector<std::string> assignments = {"TARGETDIR", "C:\\Program Files\\App", "A", "B=C"};
  EXPECT_EQ(engine::CommandLineAssignments, assignments);
  EXPECT_EQ(engine::CommandLineText,
            "/s \"targetdir=C:\\Program Files\\App\" A=B=C /P=C:\\Src /m=C:\\Outer.exe "
            "/g=C:\\Gpo.msi");
  EXPECT_EQ(engine::SourceFolderSwitch, "c:\\src");
  EXPECT_EQ(engine::SfxPackagePath, "c:\\outer.exe");
  EXPECT_EQ(engine::GpoPackagePath, "c:\\gpo.msi");
  EXPECT_EQ(engine::ProgramBaseName, "setup");
  // ProgramFolder is the program's folder in Windows form with a trailing backslash; DataFolder
  // appends "data\".
  EXPECT_EQ(engine::ProgramFolder, platform::ToWindowsPath(program.parent_path()) + "\\");
  EXPECT_EQ(engine::DataFolder, engine::ProgramFolder + "data\\");
  EXPECT_EQ(engine::ProgramDataFolder, engine::DataFolder);
}

// The Windows version decides the registry marks: 6.1 and 6.2 set IsHostApp, 6.0 gets the
// compatibility value (a DWORD of 32), and 5.1 gets neither.
TEST_F(MainBlockTest, OperatingSystemFlagsFollowTheWindowsVersion) {
  const fs::path program = BuildSetup(dir_.Path(), ScriptWith({kWelcome}), PagesLeftToTheUi());
  const std::string persisted =
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility "
      "Assistant\\Persisted";
  struct Case {
    std::uint32_t major, minor;
    bool hostApp, compatibility;
  };
  const Case cases[] = {
      {6, 1, true, false}, {6, 2, true, false}, {6, 0, false, true}, {5, 1, false, false}};
  for (const Case& c : cases) {
    // A fresh prefix for each version, so a value written by an earlier case cannot satisfy a
    // later one.
    qov::testing::ScopedPrefix prefix;
    platform::Registry& registry = platform::MachineRegistry();
    platform::OsProfile profile = platform::DefaultOsProfile("user");
    profile.majorVersion = c.major;
    profile.minorVersion = c.minor;
    platform::SetOsProfile(registry, profile);

    ASSERT_EQ(Run(program, {"/s"}), 0);

    platform::RegValue value;
    EXPECT_EQ(registry.QueryValue(platform::RegRoot::ClassesRoot, "Applications\\setup",
                                  "IsHostApp", value) == platform::kErrorSuccess,
              c.hostApp)
        << c.major << "." << c.minor;
    const bool hasFlag =
        registry.QueryValue(platform::RegRoot::CurrentUser, persisted,
                            platform::ToWindowsPath(program), value) == platform::kErrorSuccess;
    EXPECT_EQ(hasFlag, c.compatibility) << c.major << "." << c.minor;
    if (hasFlag) {
      EXPECT_EQ(value, platform::RegValue::Dword(32));
    }
  }
}

// Each case fills TEMP with taken names, then checks which name CreateSupportFolder picks and
// which folders survive.
TEST_F(MainBlockTest, SupportFolderIsTheFirstFreeNameAndDeadRunsFoldersGo) {
  struct Case {
    // "name/": a live run's folder (this test holds its lock); "name!": a killed run's folder
    // (no lock, its mark and a package copy inside); "name?": a folder another program made (no
    // lock, no mark, a file inside); "name": a file.
    std::vector<std::string> taken;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "qov1"},
      {{"qov1/", "qov2/"}, "qov3"},
      {{"qov1/", "qov3/"}, "qov2"},
      {{"QOV1/"}, "qov2"},  // names ignore case, as on Windows
      {{"qov1"}, "qov2"},   // a file of that name is taken too
      {{"qov1!", "qov2/", "qov3!"}, "qov1"},
      {{"qov.new.77!", "qov1/"}, "qov2"},  // a start-up killed before its folder got its name
      {{"qovx!", "qov1/"}, "qov2"},        // no support folder's name: left alone
      {{"qov1?", "qov3?"}, "qov2"},        // others' folders: never removed, their names skipped
      {{"qov1?", "qov2!"}, "qov2"},
      {{"qov.new.5?", "qov1!"}, "qov1"},  // a staging name with content but no mark stays
  };
  // The last character marks a folder kind; a name ending otherwise is a plain file.
  const auto isFolder = [](const std::string& name) {
    return name.back() == '/' || name.back() == '!' || name.back() == '?';
  };
  for (const Case& c : cases) {
    qov::testing::ScopedPrefix prefix;
    const fs::path temp = platform::UserTempFolderHost();
    std::vector<int> locks;
    for (const std::string& name : c.taken) {
      // The bool counts as 0 or 1, so the marker character is cut only from folder names.
      const fs::path path = temp / name.substr(0, name.size() - isFolder(name));
      if (name.back() == '?') {
        fs::create_directory(path);
        qov::testing::WriteFile(path / "marker.txt", "someone else's");
      } else if (isFolder(name)) {
        fs::create_directory(path);
        qov::testing::WriteFile(path / "setup.msi", "package");
        // The mark of a process that has ended (pid 1's tag with another start time).
        if (name.back() == '!')
          qov::testing::WriteFile(path / std::string(kSupportFolderMark), "qovstub 1-1\n");
      } else {
        qov::testing::WriteFile(path, "");
      }
      // A held flock makes the folder look like that of a live run.
      if (name.back() == '/') {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << name;
        locks.push_back(fd);
      }
    }
    const std::string folder = CreateSupportFolder(platform::UserTempFolder());
    EXPECT_EQ(folder, platform::UserTempFolder() + "\\" + c.expected + "\\");
    EXPECT_TRUE(fs::is_directory(temp / c.expected)) << c.expected;
    // It holds only its mark.
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(temp / c.expected))
      held.push_back(entry.path().filename().string());
    EXPECT_EQ(held, std::vector<std::string>{std::string(kSupportFolderMark)}) << c.expected;
    // Private to the user: libraries are written into it and loaded.
    EXPECT_EQ(fs::status(temp / c.expected).permissions(), fs::perms::owner_all) << c.expected;
    for (const std::string& name : c.taken) {
      // A killed run's folder goes, except "qovx", which is not a support folder name.
      const bool dead = name.back() == '!' && name != "qovx!";
      const std::string base = name.substr(0, name.size() - isFolder(name));
      // The chosen name may be a dead folder that was reused (qov1 in the sixth case), so the
      // check after it would not hold.
      if (base == c.expected) continue;
      EXPECT_EQ(fs::exists(temp / base), !dead) << name;
      if (name.back() == '?') {
        EXPECT_TRUE(fs::exists(temp / base / "marker.txt")) << name;
      }
    }
    // Closing the descriptors releases the locks before the next case.
    for (const int fd : locks) ::close(fd);
  }
}

// A forked child makes a real support folder and is killed while it still exists, so its mark
// names a process that has ended.
TEST_F(MainBlockTest, KilledRunsSupportFolderIsRemovedByTheNextRun) {
  qov::testing::ScopedPrefix prefix;
  const fs::path temp = platform::UserTempFolderHost();
  // A process that made its support folder, put a package copy into it and was killed.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child reports through the pipe once the package copy exists, then waits until it is
  // killed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string folder = CreateSupportFolder(platform::UserTempFolder());
    fs::path host;
    platform::ToHostPath(folder + "setup.msi", host);
    qov::testing::WriteFile(host, "package");
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  char byte = 0;
  // Blocks until the child has written its byte, so the checks below see its folder complete.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(fs::exists(temp / "qov1" / "setup.msi"));
  // While it lives, its folder is taken.
  EXPECT_EQ(CreateSupportFolder(platform::UserTempFolder()),
            platform::UserTempFolder() + "\\qov2\\");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // With the child dead, its folder is cleared and reused: qov1 again, without the old package
  // copy.
  EXPECT_EQ(CreateSupportFolder(platform::UserTempFolder()),
            platform::UserTempFolder() + "\\qov1\\");
  EXPECT_FALSE(fs::exists(temp / "qov1" / "setup.msi"));
  // The qov2 made by this process stays, because this process is still alive.
  EXPECT_TRUE(fs::exists(temp / "qov2")) << "this process's own folder is alive";
}

}  // namespace
}  // namespace qov::wizard
