// The tray icon against a recording notification area: what each property puts into the
// notification data, when the icon is added and removed, the mouse messages as events, and the
// animation.

#include "wizard/hostform/utrayicon.h"

#include <gtest/gtest.h>

#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

class RecordingTray : public TTrayBackend {
 public:
  bool available = true;
  bool refuse = false;  // every call fails
  struct Call {
    int message;
    TNotifyIconData data;
  };
  std::vector<Call> calls;

  bool Available() const override { return available; }
  bool Notify(int message, const TNotifyIconData& data) override {
    calls.push_back({message, data});
    return !refuse;
  }
  int Count(int message) const {
    int n = 0;
    for (const Call& c : calls) n += c.message == message ? 1 : 0;
    return n;
  }
  void Send(std::intptr_t lParam) { Callback(kTrayCallbackMessage, lParam); }
};

QIcon Colored(Qt::GlobalColor color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(color);
  return QIcon(pixmap);
}

class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest() { testing::TestApplication(); }
  std::shared_ptr<RecordingTray> shell_ = std::make_shared<RecordingTray>();
};

TEST_F(TrayIconTest, TextsAreCutToTheirFields) {
  TTrayIcon tray(shell_, "Setup", Colored(Qt::red));
  EXPECT_EQ(tray.Data().Tip, "Setup");  // the application's title at first
  EXPECT_TRUE(tray.Data().Flags & kNifTip);
  tray.SetHint(std::string(200, 'h'));
  EXPECT_EQ(tray.Data().Tip, std::string(127, 'h'));
  tray.SetHint("");
  EXPECT_FALSE(tray.Data().Flags & kNifTip);  // an empty hint removes the tip
  tray.SetBalloonTitle(std::string(100, 't'));
  EXPECT_EQ(tray.Data().BalloonTitle, std::string(63, 't'));
  tray.SetBalloonHint(std::string(300, 'b'));
  EXPECT_EQ(tray.Data().BalloonText, std::string(255, 'b'));
  // A character is never cut in two: 127 characters of two bytes each.
  std::string umlauts;
  for (int i = 0; i < 130; ++i) umlauts += "\xC3\xA4";
  tray.SetHint(umlauts);
  EXPECT_EQ(tray.Data().Tip.size(), 254u);
  EXPECT_EQ(tray.BalloonTimeout(), 3000);
}

TEST_F(TrayIconTest, VisibleAddsOnceAndHiddenRemoves) {
  {
    TTrayIcon tray(shell_, "", Colored(Qt::red));
    tray.SetVisible(true);
    tray.SetVisible(true);
    EXPECT_EQ(shell_->Count(kNimAdd), 1);
    EXPECT_FALSE(shell_->calls.back().data.Icon.isNull());  // the application's icon
    // The taskbar made anew: a visible icon comes back.
    tray.WindowProc(kWmTaskbarCreated, 0, 0);
    EXPECT_EQ(shell_->Count(kNimAdd), 2);
    tray.SetVisible(false);
    EXPECT_EQ(shell_->Count(kNimDelete), 1);
    // ... a hidden one does not.
    tray.WindowProc(kWmTaskbarCreated, 0, 0);
    EXPECT_EQ(shell_->Count(kNimAdd), 2);
  }
  // Freed: removed once more, its result ignored.
  EXPECT_EQ(shell_->Count(kNimDelete), 2);
}

TEST_F(TrayIconTest, RefusedCalls_RaiseTheTrayIconsErrors) {
  const auto message = [](const std::function<void()>& code) {
    try {
      code();
    } catch (const EOutOfResources& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  TTrayIcon tray(shell_, "", {});
  shell_->refuse = true;
  EXPECT_EQ(message([&] { tray.SetVisible(true); }), kCannotCreateTrayIcon);
  TTrayIcon shown(shell_, "", {});
  shell_->refuse = false;
  shown.SetVisible(true);
  shell_->refuse = true;
  EXPECT_EQ(message([&] { shown.SetVisible(false); }), kCannotRemoveTrayIcon);
  // Other calls report nothing.
  EXPECT_NO_THROW(shown.SetHint("tip"));
  shell_->refuse = false;
}

TEST_F(TrayIconTest, BalloonFlagsTravelWithShowBalloonHintUntilItIsHidden) {
  TTrayIcon tray(shell_, "", {});
  tray.SetVisible(true);
  tray.SetBalloonHint("Installed");
  tray.SetBalloonTitle("Done");
  tray.BalloonFlags = bfWarning;
  tray.SetBalloonTimeout(20000);
  EXPECT_TRUE(tray.ShowBalloonHint());
  const TNotifyIconData& shown = shell_->calls.back().data;
  EXPECT_EQ(shell_->calls.back().message, kNimModify);
  EXPECT_TRUE(shown.Flags & kNifInfo);
  EXPECT_EQ(shown.BalloonFlags, bfWarning);
  EXPECT_EQ(shown.Timeout, 20000);
  EXPECT_EQ(shown.BalloonText, "Installed");
  EXPECT_TRUE(shown.ShowBalloon);
  // A change of the fields afterwards asks for no balloon; the same balloon again does.
  tray.SetBalloonHint("Installed again");
  EXPECT_FALSE(shell_->calls.back().data.ShowBalloon);
  tray.SetBalloonHint("Installed");
  tray.SetBalloonTimeout(10000);
  EXPECT_TRUE(tray.ShowBalloonHint());
  EXPECT_TRUE(shell_->calls.back().data.ShowBalloon);
  EXPECT_EQ(shell_->calls.back().data.Timeout, 10000);
  shell_->Send(kNinBalloonTimeout);
  EXPECT_FALSE(tray.Data().Flags & kNifInfo);
  shell_->refuse = true;
  EXPECT_FALSE(tray.ShowBalloonHint());
}

TEST_F(TrayIconTest, MouseMessagesBecomeEvents) {
  TTrayIcon tray(shell_, "", {});
  std::vector<std::string> events;
  tray.OnClick = [&] { events.push_back("click"); };
  tray.OnDblClick = [&] { events.push_back("dblclick"); };
  tray.OnMouseDown = [&](TMouseButton b) { events.push_back("down" + std::to_string(int(b))); };
  tray.OnMouseUp = [&](TMouseButton b) { events.push_back("up" + std::to_string(int(b))); };
  const struct {
    std::vector<std::intptr_t> messages;
    std::vector<std::string> events;
  } cases[] = {
      // a click fires once, on the button's release
      {{kWmLButtonDown, kWmLButtonUp}, {"down0", "click", "up0"}},
      // a release without a press is no click
      {{kWmLButtonUp}, {"up0"}},
      // a double click: the first click, then the double click
      {{kWmLButtonDown, kWmLButtonUp, kWmLButtonDblClk, kWmLButtonUp},
       {"down0", "click", "up0", "dblclick", "up0"}},
      {{kWmRButtonDown, kWmRButtonUp, kWmRButtonDblClk}, {"down1", "up1", "dblclick"}},
      {{kWmMButtonDown, kWmMButtonUp, kWmMButtonDblClk}, {"down2", "up2", "dblclick"}},
  };
  for (const auto& c : cases) {
    events.clear();
    for (const std::intptr_t m : c.messages) shell_->Send(m);
    EXPECT_EQ(events, c.events) << c.messages.size();
  }
  EXPECT_EQ(tray.WindowProc(kWmQueryEndSession, 0, 0), 1);
  tray.SetVisible(true);
  tray.WindowProc(kWmEndSession, 1, 0);
  EXPECT_EQ(shell_->calls.back().message, kNimDelete);
}

TEST_F(TrayIconTest, AnimationCyclesThroughTheIcons) {
  TTrayIcon tray(shell_, "", Colored(Qt::red));
  const std::vector<QIcon> frames = {Colored(Qt::green), Colored(Qt::blue), Colored(Qt::yellow)};
  tray.SetIcons(frames);
  tray.SetAnimateInterval(250);
  tray.SetVisible(true);
  tray.SetAnimate(true);
  EXPECT_TRUE(tray.AnimationTimer().isActive());
  EXPECT_EQ(tray.AnimationTimer().interval(), 250);
  int ticks = 0;
  tray.OnAnimate = [&] { ++ticks; };
  std::vector<int> shown;
  for (int i = 0; i < 5; ++i) {
    tray.DoOnAnimate();
    shown.push_back(tray.IconIndex());
    EXPECT_EQ(shell_->calls.back().data.Icon.cacheKey(),
              frames[static_cast<std::size_t>(tray.IconIndex())].cacheKey());
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_EQ(ticks, 5);
  // Stopping keeps the last frame as the icon.
  tray.SetAnimate(false);
  EXPECT_FALSE(tray.AnimationTimer().isActive());
  tray.SetVisible(false);
  tray.SetVisible(true);
  EXPECT_EQ(shell_->calls.back().data.Icon.cacheKey(), frames[2].cacheKey());
}

}  // namespace
}  // namespace qov::wizard
