// The self-drawn balloon on the offscreen platform: which balloon TVqTrayIcon picks, where the
// window goes, what closes it, and a picture of it (build/test-pages/Balloon.png).

#include "wizard/hostform/VqTrayIcon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;

class BalloonTest : public ::testing::Test {
 protected:
  BalloonTest() { testing::TestApplication(); }
  ~BalloonTest() override {
    CloseBalloon(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST(VqTrayIconDecisions, OwnBalloonOrTheNotificationAreas) {
  const struct {
    bool useOwn;
    std::uint32_t major;
    std::size_t textLength;
    bool own;
  } cases[] = {
      {false, 6, 20, false},  // a later system shows its own balloon
      {true, 6, 20, true},    // unless asked not to
      {false, 4, 20, true},   // Windows 98 and NT 4 have none
      {false, 5, 300, true},  // too long for the notification area
      {false, 5, 255, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsesOwnBalloon(c.useOwn, c.major, std::string(c.textLength, 'x'), false), c.own)
        << c.major << "/" << c.textLength;
  }
  EXPECT_TRUE(UsesOwnBalloon(false, 6, "x", true));  // a client form of the caller's
  EXPECT_EQ(NativeBalloonFlags(niifError), 3);
  EXPECT_EQ(NativeBalloonFlags(niifInfo), 1);
  EXPECT_EQ(NativeBalloonFlags(niifNone), 0);
  EXPECT_EQ(NativeBalloonFlags(niifWarning), 2);
  EXPECT_EQ(NativeBalloonFlags(niifApplication), 1);  // shown with the information icon
}

TEST_F(BalloonTest, WithoutAnchor_OpensInTheLowerRightCornerAndDropsASecondOne) {
  std::vector<std::string> events;
  TBalloonEvents record{[&] { events.push_back("show"); }, [&] { events.push_back("hide"); },
                        [&] { events.push_back("timeout"); }, [&] { events.push_back("click"); }};
  ASSERT_TRUE(ShowBalloonWindow("Setup & more", "Files were copied & registered.", niifInfo, false,
                                255, 0, {}, true, record));
  TVqBalloonForm* balloon = OpenBalloon();
  ASSERT_NE(balloon, nullptr);
  EXPECT_FALSE(ShowBalloonWindow("Second", "dropped", niifError, false, 255, 0, {}, true));
  EXPECT_EQ(OpenBalloon(), balloon);
  EXPECT_EQ(balloon->TitleLabel().text().toStdString(), "Setup & more");  // & as it stands
  EXPECT_EQ(balloon->Layout().Side, -1);
  const TBalloonRect work = GetWorkArea();
  EXPECT_EQ(balloon->geometry().right() + 1, work.Right);
  EXPECT_EQ(balloon->geometry().bottom() + 1, work.Bottom);
  EXPECT_EQ(events, std::vector<std::string>{"show"});

  // The picture: a tooltip-coloured body framed in the tooltip text colour.
  const QImage picture = balloon->grab().toImage();
  const fs::path pictures = fs::path(QOV_BUILD_DIR) / "test-pages";
  fs::create_directories(pictures);
  picture.save(QString::fromStdString((pictures / "Balloon.png").string()));
  const QPalette palette = balloon->palette();
  EXPECT_EQ(picture.pixelColor(picture.width() / 2, 0).rgb(),
            palette.color(QPalette::ToolTipText).rgb());
  EXPECT_EQ(picture.pixelColor(picture.width() - 3, picture.height() - 3).rgb(),
            palette.color(QPalette::ToolTipBase).rgb());

  // A time of 0 seconds never closes it; a click on the body does, as the user's click.
  QTest::qWait(50);
  EXPECT_EQ(OpenBalloon(), balloon);
  QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(200, balloon->height() - 8));
  EXPECT_EQ(OpenBalloon(), nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"show", "click", "hide"}));
}

TEST_F(BalloonTest, TimeAndCloseImageEndTheBalloon) {
  std::vector<std::string> events;
  TBalloonEvents record{nullptr, [&] { events.push_back("hide"); },
                        [&] { events.push_back("timeout"); }, [&] { events.push_back("click"); }};
  ASSERT_TRUE(ShowBalloonWindow("Title", "Text", niifWarning, true, 255, 1, {}, true, record));
  EXPECT_NEAR(OpenBalloon()->windowOpacity(), 1.0, 0.01);  // faded in to its alpha
  // Its one second runs out (a loaded machine may fire the timer late).
  EXPECT_TRUE(QTest::qWaitFor([] { return OpenBalloon() == nullptr; }, 10000));
  EXPECT_EQ(events, (std::vector<std::string>{"timeout", "hide"}));

  events.clear();
  ASSERT_TRUE(ShowBalloonWindow("Title", "", niifNone, false, 255, 0, {}, true, record));
  TVqBalloonForm* balloon = OpenBalloon();
  EXPECT_TRUE(balloon->TextLabel().isHidden());  // no text: only the title
  const QPoint close(balloon->Layout().CloseLeft + 8, balloon->Layout().CloseTop + 8);
  QTest::mouseMove(balloon, close);
  EXPECT_EQ(balloon->CloseState(), TCloseState::Active);
  QTest::mousePress(balloon, Qt::LeftButton, {}, close);
  EXPECT_EQ(balloon->CloseState(), TCloseState::Pushed);
  // Released off the image: nothing closes.
  QTest::mouseRelease(balloon, Qt::LeftButton, {}, QPoint(2, balloon->height() / 2));
  EXPECT_EQ(balloon->CloseState(), TCloseState::Inactive);
  EXPECT_EQ(OpenBalloon(), balloon);
  QTest::mousePress(balloon, Qt::LeftButton, {}, close);
  QTest::mouseRelease(balloon, Qt::LeftButton, {}, close);
  EXPECT_EQ(OpenBalloon(), nullptr);
  EXPECT_EQ(events, std::vector<std::string>{"hide"});  // no user click
}

TEST_F(BalloonTest, TheWatchedWindowMovingClosingOrLosingTheActivationClosesIt) {
  const struct {
    const char* what;
    std::function<void(QWidget&)> act;
  } cases[] = {
      {"moved", [](QWidget& w) { w.move(w.x() + 30, w.y()); }},
      {"resized", [](QWidget& w) { w.resize(w.width() + 30, w.height()); }},
      {"closed", [](QWidget& w) { w.close(); }},
      {"minimised", [](QWidget& w) { w.showMinimized(); }},
  };
  for (const auto& c : cases) {
    QWidget page;
    page.setGeometry(100, 100, 300, 200);
    page.show();
    QCoreApplication::processEvents();
    const TBalloonRect anchor{150, 150, 200, 170};
    ASSERT_TRUE(ShowBalloonWindow("Title", "Text", niifInfo, false, 255, 0, anchor, false))
        << c.what;
    EXPECT_EQ(OpenBalloon()->Layout().Side, 2) << c.what;  // upper left quadrant: below
    c.act(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenBalloon(), nullptr) << c.what;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Another window takes the activation from the watched window: the balloon closes when that
// window covers part of it, and stays when it lies elsewhere.
TEST_F(BalloonTest, AWindowTakingTheActivationClosesItOnlyWhereItCoversTheBalloon) {
  const struct {
    const char* what;
    QRect other;
    bool closes;
  } cases[] = {
      {"over the balloon", QRect(200, 180, 100, 100), true},
      {"elsewhere", QRect(700, 500, 100, 100), false},
  };
  for (const auto& c : cases) {
    QWidget page;
    page.setGeometry(100, 100, 300, 200);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page)) << c.what;
    ASSERT_TRUE(
        ShowBalloonWindow("Title", "Text", niifInfo, false, 255, 0, {150, 150, 200, 170}, false))
        << c.what;
    TVqBalloonForm* balloon = OpenBalloon();
    EXPECT_EQ(balloon->geometry().intersects(c.other), c.closes) << c.what;
    QWidget other;
    other.setGeometry(c.other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << c.what;
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenBalloon() == nullptr, c.closes) << c.what;
    CloseBalloon(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The program loses the activation (the user went to another program): a balloon pointing
// into its windows closes, one pointing at the notification area stays. The offscreen platform
// never deactivates the program, so the test announces it as the desktop would.
TEST_F(BalloonTest, TheProgramLosingTheActivationClosesOnlyABalloonOffTheTray) {
  for (const bool pointsAtTray : {false, true}) {
    QWidget page;
    page.setGeometry(100, 100, 300, 200);
    page.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(ShowBalloonWindow("Title", "Text", niifInfo, false, 255, 0, {150, 150, 200, 170},
                                  pointsAtTray));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenBalloon() != nullptr, pointsAtTray) << pointsAtTray;
    CloseBalloon(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace
}  // namespace qov::wizard
