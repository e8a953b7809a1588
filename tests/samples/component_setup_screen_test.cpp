// The sample setup of the component set on a real screen (an X server of its own), answered with
// the clicks and keys a user gives: a cancel on its pages on each road, with and without the
// script's own check of the page's result, and the readme of the finish page.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/x_screen.h"

namespace qov::samples {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunProgram;
using testing::RunResult;
using testing::XScreen;

constexpr const char* kTitle = "Quillmere Setup - Sorvanta Wizard";  // the pages
constexpr const char* kBoxTitle = "Quillmere - Sorvanta Wizard";     // the engine's questions
constexpr const char* kInstallerTitle = "Quillmere";                 // the installer's
constexpr const char* kFolder = "Program Files (x86)/Quillmere";
// The sample's pages share the places of their buttons and of the licence's controls.
constexpr int kButtonY = 290;
constexpr int kBackX = 270;
constexpr int kNextX = 349;
constexpr int kCancelX = 443;
constexpr int kReadmeX = 84, kReadmeY = 132;
constexpr int kMemoX = 240, kMemoY = 140;
constexpr int kAcceptX = 32, kAcceptY = 236;
constexpr int kFolderEditX = 200, kFolderEditY = 98;
constexpr int kFeatureX = 90, kFeatureY = 80;
constexpr int kBarX = 24, kBarY = 96, kBarWidth = 449;  // the progress page's bar

enum class Road { Package, Native };

std::string RoadName(const ::testing::TestParamInfo<Road>& info) {
  return info.param == Road::Native ? "Native" : "Package";
}

class ComponentSetupOnScreen : public testing::SetupScenario,
                               public ::testing::WithParamInterface<Road> {
 protected:
  void SetUp() override {
    if (!screen_.Available()) GTEST_SKIP() << screen_.WhyNotAvailable();
  }
  ~ComponentSetupOnScreen() override {
    if (runner_.joinable()) runner_.join();
  }

  // The staged setup. Without the check, the script goes on after a cancelled wizard as if the
  // pages had been left with Next (its "Terminate Install" on a CANCEL result is taken out).
  fs::path Stage(bool withCancelCheck = true) {
    fs::path samples = fs::path(QOV_SOURCE_DIR) / "samples";
    if (!withCancelCheck) {
      const fs::path copy = dir_.Path() / "samples";
      fs::create_directories(copy);
      fs::copy(samples / "components", copy / "components", fs::copy_options::recursive);
      fs::create_directory_symlink(samples / "fillin", copy / "fillin");
      const fs::path script = copy / "components" / "setup.qovs";
      std::string text = ReadFile(script);
      const std::string check =
          "[statement]\ncommand = If\nparam = DIALOG_RESULT\nparam = 0\nparam = CANCEL\n\n"
          "[statement]\ncommand = Terminate Install\n\n[statement]\ncommand = End\n";
      const std::size_t at = text.find(check);
      EXPECT_NE(at, std::string::npos) << "the sample's check of the cancel moved";
      if (at != std::string::npos) text.erase(at, check.size());
      std::ofstream(script, std::ios::binary) << text;
      samples = copy;
    }
    const fs::path out = dir_.Path() / "staged";
    std::vector<std::string> args = {(samples / "components" / "stage.sh").string()};
    if (GetParam() == Road::Native) args.push_back("--native");
    args.insert(args.end(), {QOV_BUILD_DIR, out.string()});
    const RunResult staged = RunProgram("/bin/bash", args);
    EXPECT_EQ(staged.exitCode, 0) << staged.output;
    return out / "dist" / "setup";
  }

  // Starts the setup with its pages on the screen; Ended() waits for it.
  void Start(const fs::path& setup, std::map<std::string, std::string> env = {}) {
    if (runner_.joinable()) runner_.join();
    ended_ = false;
    env["DISPLAY"] = screen_.Name();
    runner_ = std::thread([this, setup, env] {
      result_ = RunProgram("/usr/bin/timeout", {"60", setup.string(), "/l=" + Log().string()}, env,
                           {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
      ended_ = true;
    });
  }
  RunResult Ended() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }

  // The next page (or box) shown after `previous`, with the focus; fails the test when none came.
  unsigned long Next(unsigned long previous, const char* title = kTitle) {
    const unsigned long window = screen_.WaitForWindow(title, previous);
    EXPECT_NE(window, 0u) << "no window came after the last; shown: " << Shown();
    if (window != 0) screen_.Focus(window);
    return window;
  }
  std::string Shown() {
    std::string titles;
    for (const std::string& title : screen_.Titles()) titles += "'" + title + "' ";
    return titles;
  }

  // From the welcome page to the folder page: the licence is read to its end and accepted.
  unsigned long WalkToFolder(unsigned long welcome) {
    screen_.Click(welcome, kNextX, kButtonY);
    const unsigned long licence = Next(welcome);
    screen_.Click(licence, kMemoX, kMemoY);
    screen_.Key("End");
    screen_.Click(licence, kAcceptX, kAcceptY);
    screen_.Click(licence, kNextX, kButtonY);
    return Next(licence);
  }
  // On to the features page, whose first feature is chosen (and photographed).
  unsigned long WalkToFeatures(unsigned long welcome) {
    const unsigned long folder = WalkToFolder(welcome);
    screen_.Click(folder, kNextX, kButtonY);
    const unsigned long features = Next(folder);
    screen_.Click(features, kFeatureX, kFeatureY);  // its description shows
    screen_.Save(features, fs::path(QOV_BUILD_DIR) / "test-pages" / "screen-features.png");
    return features;
  }
  // Starts the staged setup with the environment given and walks on to the progress page (the
  // features page's Next); 0 when a page did not come.
  unsigned long StartToProgress(std::map<std::string, std::string> env) {
    Start(Stage(), std::move(env));
    const unsigned long features = WalkToFeatures(Next(0));
    if (features == 0) return 0;
    screen_.Click(features, kNextX, kButtonY);
    return Next(features);
  }
  // Back to the folder page and on to the features page again (photographed).
  unsigned long BackToFeatures(unsigned long features) {
    screen_.Click(features, kBackX, kButtonY);
    const unsigned long folder = Next(features);
    screen_.Click(folder, kNextX, kButtonY);
    const unsigned long again = Next(folder);
    screen_.Save(again, fs::path(QOV_BUILD_DIR) / "test-pages" / "screen-features-again.png");
    return again;
  }

  // Cancel on the page, and Yes when asked; the box that says the run ended so is closed.
  void CancelAndConfirm(unsigned long page, const char* endPicture = nullptr) {
    screen_.Click(page, kCancelX, kButtonY);
    const unsigned long question = Next(0, kBoxTitle);
    ASSERT_NE(question, 0u);
    screen_.Key("y");
    CloseEndBox(question, endPicture);
  }
  // The box, after the last one of its title, that says how the run ended; photographed when
  // asked, and closed with Enter.
  void CloseEndBox(unsigned long previous, const char* picture = nullptr) {
    const unsigned long box = Next(previous, kBoxTitle);
    ASSERT_NE(box, 0u) << "the window went without saying how the run ended";
    if (picture != nullptr) screen_.Save(box, fs::path(QOV_BUILD_DIR) / "test-pages" / picture);
    screen_.Key("Return");
  }

  bool NothingInstalled() {
    const auto entry = platform::MachineRegistry().QueryText(
        platform::RegRoot::LocalMachine,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmere", "DisplayName",
        platform::kKeyWow64_32Key);
    const auto packageEntry = platform::MachineRegistry().QueryText(
        platform::RegRoot::LocalMachine,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "{5A1D0C7E-2B4F-4E8A-9C3D-000000000001}",
        "DisplayName", platform::kKeyWow64_64Key);
    return !fs::exists(Drive(kFolder)) && !entry && !packageEntry;
  }

  XScreen screen_;
  std::thread runner_;
  RunResult result_;
  std::atomic<bool> ended_ = false;
};

// A user's cancel, answered Yes, ends the setup as cancelled (1602, 66 in the shell) and installs
// nothing, on the first page as on the last page of the wizard (shown again); and so it does when
// the script does not check the pages' result and goes on to install: the run ends before it. A
// box says so before the window goes, and the error stream with the code.
TEST_P(ComponentSetupOnScreen, ACancelAnsweredYesEnds1602AndInstallsNothing) {
  for (const bool withCheck : {true, false}) {
    SCOPED_TRACE(withCheck ? "the sample as it is" : "without the script's check");
    const fs::path setup = Stage(withCheck);
    Start(setup);
    const unsigned long welcome = Next(0);
    ASSERT_NE(welcome, 0u);
    CancelAndConfirm(withCheck ? welcome : BackToFeatures(WalkToFeatures(welcome)),
                     withCheck ? "screen-cancelled-end.png" : nullptr);
    const RunResult run = Ended();
    EXPECT_EQ(run.exitCode, 1602 & 0xFF) << run.output;
    EXPECT_NE(run.output.find("exit code 1602"), std::string::npos) << run.output;
    EXPECT_TRUE(NothingInstalled());
    EXPECT_TRUE(TraceHas("1602"));
  }
}

// A cancel during the install (answered Yes on the progress page) takes the install back and ends
// the setup as cancelled too, not with the sample's code of a failed install. A file written
// slowly holds the install while the user cancels. The own engine's action says "Setup cancelled"
// first, in a box of its own.
TEST_P(ComponentSetupOnScreen, ACancelDuringTheInstallIsTakenBackAndEnds1602) {
  const unsigned long progress =
      StartToProgress({{"QOV_FAULTS", "C:\\Program Files (x86)\\Quillmere\\readme.txt=slow:6000"}});
  ASSERT_NE(progress, 0u);
  if (GetParam() == Road::Native) {
    screen_.Click(progress, kCancelX, kButtonY);
    const unsigned long question = Next(0, kBoxTitle);
    ASSERT_NE(question, 0u);
    screen_.Key("y");
    const unsigned long cancelled = Next(question, kBoxTitle);
    ASSERT_NE(cancelled, 0u);
    screen_.Key("Return");
    CloseEndBox(cancelled);
  } else {
    CancelAndConfirm(progress);
  }
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 1602 & 0xFF) << run.output;
  EXPECT_TRUE(NothingInstalled());
}

// An error of the installer that asks the user (a file it may not write) is asked on the screen as
// the engine's own questions are, from the main thread, and the run goes on from the answer:
// Cancel takes the install back. Drawn from the installer's own thread, the box crashed most runs.
TEST_P(ComponentSetupOnScreen, TheInstallersQuestionIsAskedOnTheScreenAndAnswered) {
  if (GetParam() == Road::Native)
    GTEST_SKIP() << "the installer's questions are the package road's";
  const fs::path setup = Stage();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt));
    Start(setup, {{"QOV_FAULTS", "C:\\Program Files (x86)\\Quillmere\\readme.txt=access_denied"}});
    const unsigned long features = WalkToFeatures(Next(0));
    ASSERT_NE(features, 0u);
    screen_.Click(features, kNextX, kButtonY);
    const unsigned long box = Next(0, kInstallerTitle);
    ASSERT_NE(box, 0u) << "the installer asked nothing; shown: " << Shown();
    screen_.Save(box, fs::path(QOV_BUILD_DIR) / "test-pages" / "installer-question.png");
    screen_.Key("Escape");
    CloseEndBox(0, attempt == 1 ? "screen-failed-end.png" : nullptr);
    const RunResult run = Ended();
    // The sample's own code for an install that failed and was taken back; the error stream
    // says why as the end box does.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("qovstub: exit code 1: the install failed: "), std::string::npos)
        << run.output;
    EXPECT_TRUE(NothingInstalled());
    EXPECT_FALSE(fs::exists(Drive("Config.Msi/InProgress.rbs")));
  }
}

// Enter and Escape as on a dialog of the system: Enter presses the page's default button (Next)
// from a page, a check box or an edit field; Escape presses its Cancel button, which asks first.
TEST_P(ComponentSetupOnScreen, EnterPressesNextAndEscapeCancelsAfterAsking) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the pages are the same on both roads";
  Start(Stage());
  const unsigned long welcome = Next(0);
  ASSERT_NE(welcome, 0u);
  screen_.Key("Return");
  const unsigned long licence = Next(welcome);
  ASSERT_NE(licence, 0u) << "Enter did not press Next";
  screen_.Key("Escape");
  const unsigned long refused = Next(0, kBoxTitle);
  ASSERT_NE(refused, 0u) << "Escape did not press Cancel";
  screen_.Key("n");
  EXPECT_TRUE(screen_.WaitUntilGone(kBoxTitle, std::chrono::seconds(5)));
  screen_.Focus(licence);
  screen_.Click(licence, kMemoX, kMemoY);
  screen_.Key("ctrl+End");                     // reads the licence to its end
  screen_.Click(licence, kAcceptX, kAcceptY);  // the focus stays on the check box
  screen_.Key("Return");
  const unsigned long folder = Next(licence);
  ASSERT_NE(folder, 0u);
  screen_.Click(folder, kFolderEditX, kFolderEditY);
  screen_.Key("Return");
  const unsigned long features = Next(folder);
  ASSERT_NE(features, 0u) << "Enter in the folder's edit field did not press Next";
  screen_.Key("Escape");
  const unsigned long question = Next(0, kBoxTitle);
  ASSERT_NE(question, 0u);
  screen_.Key("y");
  CloseEndBox(question);
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 1602 & 0xFF) << run.output;
  EXPECT_TRUE(NothingInstalled());
}

// A target folder that cannot take the install is refused on the folder page, saying why, before
// the install starts; the page stays and takes a good folder then.
TEST_P(ComponentSetupOnScreen, AFolderThatCannotTakeTheInstallIsRefusedOnThePage) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the pages are the same on both roads";
  Start(Stage());
  const unsigned long welcome = Next(0);
  ASSERT_NE(welcome, 0u);
  const unsigned long folder = WalkToFolder(welcome);
  ASSERT_NE(folder, 0u);
  // A bad name, and nothing at all (the install would go into C:\ or the current folder).
  for (const std::string typed : {"C:\\Bad|Na<me>?\\", ""}) {
    SCOPED_TRACE(typed);
    screen_.Click(folder, kFolderEditX, kFolderEditY);
    screen_.Key("ctrl+a");
    if (typed.empty()) {
      screen_.Key("Delete");
    } else {
      screen_.Type(typed);
    }
    screen_.Click(folder, kNextX, kButtonY);
    const unsigned long refusal = Next(0, kBoxTitle);
    ASSERT_NE(refusal, 0u) << "the folder was taken";
    if (!typed.empty()) {
      screen_.Save(refusal, fs::path(QOV_BUILD_DIR) / "test-pages" / "screen-folder-refused.png");
    }
    screen_.Key("Return");
    EXPECT_TRUE(screen_.WaitUntilGone(kBoxTitle, std::chrono::seconds(5)));
    EXPECT_EQ(screen_.WaitForWindow(kTitle, folder, std::chrono::seconds(1)), 0u)
        << "the page went on";
    screen_.Focus(folder);
  }
  screen_.Click(folder, kFolderEditX, kFolderEditY);
  screen_.Key("ctrl+a");
  screen_.Type("C:\\Good Folder\\");
  screen_.Click(folder, kNextX, kButtonY);
  const unsigned long features = Next(folder);
  ASSERT_NE(features, 0u);
  screen_.Key("Escape");
  const unsigned long question = Next(0, kBoxTitle);
  ASSERT_NE(question, 0u);
  screen_.Key("y");
  CloseEndBox(question);
  EXPECT_EQ(Ended().exitCode, 1602 & 0xFF);
}

// "View readme" on the finish page opens the readme (no program of the machine opens a text: the
// host's opener does) and brings the page back; Finish then ends the setup well, installed where
// the folder page said, though Alt and letters were pressed in its field.
TEST_P(ComponentSetupOnScreen, ViewReadmeOpensItAndBringsTheFinishPageBack) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the finish page is the same on both roads";
  const fs::path opener = dir_.Path() / "opener";
  const fs::path asked = dir_.Path() / "opened.txt";
  fs::create_directories(opener);
  std::ofstream(opener / "xdg-open")
      << "#!/bin/sh\nprintf '%s\\n' \"$1\" >>'" << asked.string() << "'\n";
  fs::permissions(opener / "xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  Start(Stage(), {{"PATH", opener.string() + ":" + (path != nullptr ? path : "")}});
  const unsigned long folder = WalkToFolder(Next(0));
  ASSERT_NE(folder, 0u);
  // Alt and letters no control has type nothing into the folder (the install goes where it
  // said); Alt underlines the letters there are.
  screen_.Click(folder, kFolderEditX, kFolderEditY);
  screen_.Key("alt+x");
  screen_.Key("alt+q");
  screen_.Save(folder, "/tmp/qov-pages-on-screen/folder-with-alt.png");
  screen_.Click(folder, kNextX, kButtonY);
  const unsigned long features = Next(folder);
  ASSERT_NE(features, 0u);
  screen_.Click(features, kNextX, kButtonY);
  // The progress page, then the finish page (unless the progress page came and went unseen).
  const unsigned long progress = Next(features);
  ASSERT_NE(progress, 0u);
  unsigned long finish = screen_.WaitForWindow(kTitle, progress, std::chrono::seconds(20));
  if (finish == 0) finish = progress;
  screen_.Focus(finish);
  screen_.Click(finish, kReadmeX, kReadmeY);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(ended_) << "the setup ended at the readme button: " << result_.output;
  const unsigned long back = screen_.WaitForWindow(kTitle, 0, std::chrono::seconds(5));
  ASSERT_NE(back, 0u) << "the finish page did not come back";
  screen_.Focus(back);
  screen_.Click(back, kNextX, kButtonY);
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(Drive(std::string(kFolder) + "/readme.txt")));
  EXPECT_EQ(ReadFile(asked), Drive(std::string(kFolder) + "/readme.txt").string() + "\n")
      << "the readme was not handed to the host's opener";
}

// The part of the progress page's bar that is filled, from its picture: the bar's middle row,
// where the style's highlight (blue above red) marks the filled part.
double BarFilled(const fs::path& picture) {
  const QImage image(QString::fromStdString(picture.string()));
  if (image.isNull()) return -1;
  constexpr int kLeft = kBarX + 2, kRight = kBarX + kBarWidth - 2;
  int filled = 0;
  for (int x = kLeft; x < kRight; ++x) {
    const QColor color = image.pixelColor(x, kBarY);
    if (color.blue() - color.red() > 60) ++filled;
  }
  return static_cast<double>(filled) / (kRight - kLeft);
}

// The own engine's bar moves from the first file on towards the total weight the setup carries
// (the bytes it copies and its other steps), as the package road's does; each file held by a slow
// disk, the bar is photographed at three moments.
TEST_P(ComponentSetupOnScreen, TheProgressBarMovesWhileTheInstallRuns) {
  if (GetParam() == Road::Package) GTEST_SKIP() << "the installer's bar is its own";
  const unsigned long progress =
      StartToProgress({{"QOV_FAULTS", "C:\\Program Files (x86)\\Quillmere=slow:700"}});
  ASSERT_NE(progress, 0u);
  std::vector<double> filled;
  for (int moment = 1; moment <= 3; ++moment) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const fs::path picture =
        "/tmp/qov-pages-on-screen/native-progress-" + std::to_string(moment) + ".png";
    ASSERT_TRUE(screen_.Save(progress, picture));
    filled.push_back(BarFilled(picture));
  }
  EXPECT_GT(filled.back(), 0.0) << "the bar stayed empty";
  EXPECT_GT(filled.back(), filled.front()) << "the bar did not move";
  EXPECT_LE(filled[0], filled[1]);
  EXPECT_LE(filled[1], filled[2]);
  const unsigned long finish = screen_.WaitForWindow(kTitle, progress, std::chrono::seconds(40));
  ASSERT_NE(finish, 0u);
  screen_.Focus(finish);
  screen_.Click(finish, kNextX, kButtonY);
  EXPECT_EQ(Ended().exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, ComponentSetupOnScreen,
                         ::testing::Values(Road::Package, Road::Native), RoadName);

}  // namespace
}  // namespace qov::samples
