// "System Tray", "MessageBox" and "MessageBalloon" run by the interpreter with the Qt side of
// the UI port on the offscreen platform, which has no notification area of its own: with one
// given by the test the page goes into the tray and a click on the icon brings it back; without
// one the page stays shown. The box's answer is stored, and on a system whose shell shows no
// balloons the self-drawn balloon opens.

#include <gtest/gtest.h>

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "platform/files/file_io.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/engine/script/interpreter_fixture.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/hostform/VqTrayIcon.h"

namespace qov::wizard {
namespace {

using testing::DrivenQtUi;

// A notification area that takes every icon; its clicks are sent by the test.
class AcceptingTray : public TTrayBackend {
 public:
  bool Available() const override { return true; }
  bool Notify(int message, const TNotifyIconData&) override {
    if (message == kNimAdd) shown = true;
    if (message == kNimDelete) shown = false;
    return true;
  }
  void Click() {
    Callback(kTrayCallbackMessage, kWmLButtonDown);
    Callback(kTrayCallbackMessage, kWmLButtonUp);
  }
  bool shown = false;
};

class TrayOnQt : public engine::testing::InterpreterTest {
 protected:
  TrayOnQt() {
    testing::TestApplication();
    engine::SilentMode = false;
  }
  ~TrayOnQt() override {
    CloseBalloon(true);
    ui_->FreeDialogs();
  }

  // A modeless page under the key of statement 1, then the statements given; the page's
  // visibility and HiddenInTray are noted before each statement.
  // `before`, when given, acts before each statement (by its index) while the page lives.
  void RunWithPage(const std::vector<std::pair<std::string, std::vector<std::string>>>& rest,
                   std::function<void(int)> before = nullptr) {
    const std::string file = engine::SupportFolder + "Welcome.dfm";
    platform::WriteWholeFile(file, WriteFormFile(testing::WizardPage("Welcome", {})));
    platform::WriteWholeFile(file + ".qovf", "");
    ui_->InitDialogs(engine::SupportFolder);
    ui_->LoadDialog("1", file);
    Add("Set Variable", {"TITLE", "Tray Test"});
    Add("Display Dialog", {"Welcome", "SHOWN", "FALSE"});
    for (const auto& [command, params] : rest) Add(command, params);
    hook_ = [this, before](int index) {
      if (before) before(index);
      QWidget* window = FindDialog("1")->Window();
      states_.push_back(std::string(window->isVisible() ? "shown" : "off") +
                        (HiddenInTray ? "+tray" : ""));
      return true;
    };
    Run();
  }

  std::shared_ptr<DrivenQtUi> ui_ = std::make_shared<DrivenQtUi>();
  engine::ScopedUi qt_{ui_};
  std::vector<std::string> states_;
};

TEST_F(TrayOnQt, SystemTray_HidesThePageAndBringsItBack) {
  auto tray = std::make_shared<AcceptingTray>();
  ui_->SetTrayBackend(tray);
  RunWithPage({{"System Tray", {"TRUE"}},
               {"Set Variable", {"X", "1"}},
               {"System Tray", {"", "", "", "TRUE"}},
               {"Set Variable", {"X", "2"}}});
  EXPECT_EQ(Var("SHOWN"), "NOTMODAL");
  EXPECT_EQ(states_,
            (std::vector<std::string>{"off", "off", "shown", "off+tray", "off+tray", "shown"}));
  EXPECT_FALSE(tray->shown);
  EXPECT_FALSE(ui_->OverlayShown());
}

TEST_F(TrayOnQt, SystemTray_AClickOnTheIconBringsThePageBack) {
  auto tray = std::make_shared<AcceptingTray>();
  ui_->SetTrayBackend(tray);
  bool iconShown = false;
  RunWithPage({{"System Tray", {"TRUE"}}, {"Set Variable", {"X", "1"}}, {"Set Variable", {"X", "2"}}},
              [&](int index) {
                if (index != 5) return;  // before the last statement (numbers count from 1)
                iconShown = tray->shown;
                tray->Click();
              });
  EXPECT_TRUE(iconShown);
  // Before "System Tray", then hidden, then back after the click.
  EXPECT_EQ(states_, (std::vector<std::string>{"off", "off", "shown", "off+tray", "shown"}));
}

TEST_F(TrayOnQt, SystemTray_WithoutANotificationArea_ThePageStaysShown) {
  // Hidden with no icon to click, the page could never come back: the setup would wait for
  // ever on a page nobody sees.
  RunWithPage({{"System Tray", {"TRUE"}}, {"Set Variable", {"X", "1"}}});
  EXPECT_EQ(states_, (std::vector<std::string>{"off", "off", "shown", "shown"}));
  EXPECT_TRUE(TraceHas("No notification area"));
  EXPECT_TRUE(TraceHas("The page stays shown"));
}

TEST_F(TrayOnQt, MessageBox_StoresTheAnswerAndMessageBalloonPausesTheTaskbar) {
  ui_->MessageBoxAnswers = {engine::kIdNo};
  RunWithPage({{"MessageBox", {"Question", "Go on?", "1", "4", "ANSWER"}},
               {"MessageBalloon", {"Done", "Installed", "0", "10"}}});
  EXPECT_EQ(Var("ANSWER"), "NO");
  EXPECT_EQ(ui_->MessageTexts, std::vector<std::string>{"Go on?"});
  // Paused until the balloon's time has passed. Without a notification area the balloon is
  // the self-drawn one, pointing at nothing.
  EXPECT_EQ(ui_->TaskbarState(), engine::TTaskbarState::Paused);
  TVqBalloonForm* balloon = OpenBalloon();
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->TitleLabel().text().toStdString(), "Done");
  EXPECT_EQ(balloon->Layout().Side, -1);
}

TEST_F(TrayOnQt, MessageBalloon_WithoutShellBalloons_OpensTheSelfDrawnOne) {
  platform::OsProfile nt4 = platform::DefaultOsProfile(platform::Prefix::Current().UserName());
  nt4.majorVersion = 4;
  nt4.minorVersion = 0;
  platform::SetOsProfile(platform::MachineRegistry(), nt4);
  RunWithPage({{"MessageBalloon", {"Done $TITLE$", "Installed & ready", "1", "10"}}});
  TVqBalloonForm* balloon = OpenBalloon();
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(balloon->TitleLabel().text().toStdString(), "Done Tray Test");
  EXPECT_EQ(balloon->TextLabel().text().toStdString(), "Installed & ready");
  EXPECT_EQ(balloon->Layout().Side, -1);  // no icon to point at
}

}  // namespace
}  // namespace qov::wizard
