// The self-drawn balloon's side, size, place and outline, for the four taskbar edges, the four
// quadrants of the screen and the screen's edges.

#include "wizard/hostform/balloon_placement.h"

#include <gtest/gtest.h>

namespace qov::wizard {
namespace {

constexpr TBalloonRect kScreen{0, 0, 1024, 768};

// A title of 120 x 13 after an icon, a text measured at 350 x 26.
TBalloonRequest Request(TBalloonRect anchor, bool pointsAtTray, int edge,
                        TBalloonRect work = kScreen) {
  TBalloonRequest q;
  q.HasIcon = true;
  q.TitleWidth = 120;
  q.TitleHeight = 13;
  q.TextVisible = true;
  q.TextWidth = 350;
  q.TextHeight = 26;
  q.Anchor = anchor;
  q.PointsAtTray = pointsAtTray;
  q.TaskbarEdge = edge;
  q.WorkArea = work;
  q.ScreenWidth = kScreen.Right;
  q.ScreenHeight = kScreen.Bottom;
  return q;
}

TEST(BalloonPlacement, SizeAndPartsFollowTheMeasuredTexts) {
  const TBalloonLayout l = LayoutBalloon(Request({}, true, kEdgeBottom));
  EXPECT_EQ(l.TitleLeft, 34);
  // max(10 + 350, 34 + 120) + 10, and at least the title's right + close + 11.
  EXPECT_EQ(l.Width, 370);
  EXPECT_EQ(l.CloseLeft, 370 - 16 - 6);
  EXPECT_EQ(BalloonTextWrapWidth(true, 120), 350);
  EXPECT_EQ(BalloonTextWrapWidth(true, 500), 524);  // a long title widens the text
  EXPECT_EQ(BalloonTextWrapWidth(false, 500), 500);

  // A long title without a text: the close image still fits after it.
  TBalloonRequest titleOnly = Request({}, true, kEdgeBottom);
  titleOnly.HasIcon = false;
  titleOnly.TextVisible = false;
  titleOnly.TitleWidth = 400;
  const TBalloonLayout t = LayoutBalloon(titleOnly);
  EXPECT_EQ(t.TitleLeft, 10);
  EXPECT_EQ(t.Width, 410 + 16 + 11);
  EXPECT_EQ(t.Height, 11 + 13 + 8 + 0 + 10);
}

TEST(BalloonPlacement, WithoutAnchor_SitsInTheWorkAreasLowerRightCornerWithoutPointer) {
  const TBalloonRect work{0, 0, 1024, 728};  // a taskbar of 40 at the bottom
  const TBalloonLayout l = LayoutBalloon(Request({}, true, kEdgeBottom, work));
  EXPECT_EQ(l.Side, -1);
  EXPECT_EQ(l.TitleTop, 11);
  EXPECT_EQ(l.TextTop, 11 + 13 + 8);
  EXPECT_EQ(l.Height, 32 + 26 + 10);
  EXPECT_EQ(l.Left, 1024 - 370);
  EXPECT_EQ(l.Top, 728 - 68);
  EXPECT_EQ(l.BodyTop, 0);
  EXPECT_EQ(l.BodyBottom, l.Height);
}

// With the request above the balloon is 370 wide and 89 high (above or below).
TEST(BalloonPlacement, AtATrayIcon_TheTaskbarsEdgePicksTheSide) {
  const struct {
    int edge;
    TBalloonRect icon;
    int side;
    int left, top;
  } cases[] = {
      // bottom: above the icon, pointer at the bottom right
      {kEdgeBottom, {900, 740, 916, 756}, 1, 908 - 370 + 21, 748 - 89 - 1},
      // right: the same side; pulled back to the screen's right edge
      {kEdgeRight, {1000, 600, 1016, 616}, 1, 1024 - 370, 608 - 89 - 1},
      // left: above the icon, pointer at the bottom left; not left of the screen
      {kEdgeLeft, {8, 600, 24, 616}, 0, 0, 608 - 89 - 2},
      // top: below the icon, pointer at the top right
      {kEdgeTop, {900, 8, 916, 24}, 3, 908 - 370 + 21, 24 - 12},
  };
  for (const auto& c : cases) {
    const TBalloonLayout l = LayoutBalloon(Request(c.icon, true, c.edge));
    EXPECT_EQ(l.Side, c.side) << c.edge;
    EXPECT_EQ(l.Width, 370);
    EXPECT_EQ(l.Height, 89) << c.edge;
    EXPECT_EQ(l.Left, c.left) << c.edge;
    EXPECT_EQ(l.Top, c.top) << c.edge;
  }
}

TEST(BalloonPlacement, AtAControl_TheScreenQuadrantPicksTheSide) {
  const struct {
    TBalloonRect control;
    int side;
    int left, top;
  } cases[] = {
      // lower left: above, reaching right from the control's right edge
      {{100, 500, 180, 525}, 0, 180 - 23, 500 - 89 + 3},
      // lower right: above, reaching left from the control's left edge
      {{800, 500, 880, 525}, 1, 800 - 370 + 23, 500 - 89 + 4},
      // upper left: below
      {{100, 100, 180, 125}, 2, 180 - 23, 125 - 6},
      // upper right: below
      {{800, 100, 880, 125}, 3, 800 - 370 + 23, 125 - 7},
  };
  for (const auto& c : cases) {
    const TBalloonLayout l = LayoutBalloon(Request(c.control, false, kEdgeBottom));
    EXPECT_EQ(l.Side, c.side) << c.control.Left << "," << c.control.Top;
    EXPECT_EQ(l.Left, c.left) << c.side;
    EXPECT_EQ(l.Top, c.top) << c.side;
    EXPECT_EQ(l.TitleTop, c.side < 2 ? 11 : 32);
    EXPECT_EQ(l.TextTop, l.TitleTop + 13 + 8);
    EXPECT_EQ(l.IconTop, c.side < 2 ? 10 : 31);
    EXPECT_EQ(l.CloseTop, l.TitleTop - 5);
  }
}

TEST(BalloonPlacement, ScreenEdgesKeepTheBalloonOnTheScreen) {
  const struct {
    const char* why;
    TBalloonRect anchor;
    bool tray;
    int edge;
    TBalloonRect work;
    int left, top;
  } cases[] = {
      {"a tray icon at the far right is pulled back to the screen's right edge",
       {1010, 740, 1026, 756},
       true,
       kEdgeLeft,
       kScreen,
       1024 - 370,
       748 - 89 - 2},
      {"a tray icon at the left of a bottom taskbar cannot push it past the left edge",
       {2, 740, 18, 756},
       true,
       kEdgeBottom,
       kScreen,
       0,
       748 - 89 - 1},
      {"a tray icon at the top left of a top taskbar",
       {2, 2, 18, 18},
       true,
       kEdgeTop,
       kScreen,
       0,
       18 - 12},
      {"a tray icon low on a left taskbar is pulled up to the screen's bottom",
       {8, 770, 24, 790},
       true,
       kEdgeLeft,
       kScreen,
       0,
       768 - 89},
      {"a control in a narrow work area stays inside its right edge",
       {250, 690, 290, 700},
       false,
       kEdgeBottom,
       {0, 0, 600, 728},
       600 - 370,
       690 - 89 + 3},
      {"a balloon below a tall control in a short work area stays inside its bottom",
       {100, 40, 180, 150},
       false,
       kEdgeBottom,
       {0, 0, 1024, 200},
       180 - 23,
       200 - 89},
      {"a control at the top right of the work area",
       {1000, 5, 1023, 20},
       false,
       kEdgeBottom,
       {0, 0, 1024, 728},
       1000 - 370 + 23,
       20 - 7},
      {"a control at the top left: never left of the screen",
       {0, 0, 10, 10},
       false,
       kEdgeBottom,
       kScreen,
       0,
       10 - 6},
  };
  for (const auto& c : cases) {
    const TBalloonLayout l = LayoutBalloon(Request(c.anchor, c.tray, c.edge, c.work));
    EXPECT_EQ(l.Left, c.left) << c.why;
    EXPECT_EQ(l.Top, c.top) << c.why;
  }
}

TEST(BalloonPlacement, OutlineAndPointerFollowTheSide) {
  const struct {
    TBalloonRect control;
    int side;
    int bodyTop, bodyBottom;
    std::array<TBalloonPoint, 3> pointer;
  } cases[] = {
      {{100, 500, 180, 525}, 0, 0, 70, {{{20, 68}, {20, 89}, {40, 68}}}},
      {{800, 500, 880, 525}, 1, 0, 70, {{{330, 68}, {350, 89}, {350, 68}}}},
      {{100, 100, 180, 125}, 2, 23, 89, {{{20, 2}, {20, 23}, {40, 23}}}},
      {{800, 100, 880, 125}, 3, 23, 89, {{{350, 2}, {350, 23}, {330, 23}}}},
  };
  for (const auto& c : cases) {
    const TBalloonLayout l = LayoutBalloon(Request(c.control, false, kEdgeBottom));
    ASSERT_EQ(l.Side, c.side);
    EXPECT_EQ(l.BodyTop, c.bodyTop) << c.side;
    EXPECT_EQ(l.BodyBottom, c.bodyBottom) << c.side;
    EXPECT_EQ(l.Pointer, c.pointer) << c.side;
  }
}

TEST(BalloonPlacement, WorkAreaAndFallbackIconRect) {
  const TBalloonRect work{0, 0, 1024, 768};
  const struct {
    int edge;
    TBalloonRect taskbar;
    TBalloonRect expected;
  } edges[] = {
      {kEdgeBottom, {0, 728, 1024, 768}, {0, 0, 1024, 728}},
      {kEdgeTop, {0, 0, 1024, 30}, {0, 30, 1024, 768}},
      {kEdgeLeft, {0, 0, 60, 768}, {60, 0, 1024, 768}},
      {kEdgeRight, {964, 0, 1024, 768}, {0, 0, 964, 768}},
  };
  for (const auto& e : edges) {
    EXPECT_EQ(BalloonWorkArea(work, e.taskbar, e.edge, false, false), e.expected) << e.edge;
    EXPECT_EQ(BalloonWorkArea(work, e.taskbar, e.edge, true, true), e.expected) << e.edge;
    // An always-on-top bar that stays leaves the system's work area as it is.
    EXPECT_EQ(BalloonWorkArea(work, e.taskbar, e.edge, true, false), work) << e.edge;
  }

  // A bottom notification area 100 x 30: a 17 x 16 slot at its left, centred vertically.
  EXPECT_EQ(FallbackTrayIconRect({900, 734, 1000, 764}, kEdgeBottom),
            (TBalloonRect{901, 742, 918, 758}));
  // A right one 50 x 120: a 16 x 16 square at its top, centred horizontally.
  EXPECT_EQ(FallbackTrayIconRect({970, 600, 1020, 720}, kEdgeRight),
            (TBalloonRect{987, 602, 1003, 618}));
  // The centre truncates toward zero.
  EXPECT_EQ(CenterOf({-5, -5, 0, 0}), (TBalloonPoint{-3, -3}));
  EXPECT_EQ(CenterOf({10, 20, 15, 27}), (TBalloonPoint{12, 23}));
}

}  // namespace
}  // namespace qov::wizard
