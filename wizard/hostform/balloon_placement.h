#pragma once
// Where the self-drawn balloon goes and how it is shaped, as plain functions: the side it takes
// from the taskbar's edge or the screen quadrant, its size from the measured title and text,
// the place of its parts, its position kept on the screen, and its outline with the pointer.
// Rectangles are Windows rectangles: right and bottom lie just outside.

#include <array>

namespace qov::wizard {

struct TBalloonRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TBalloonRect&) const = default;
};

struct TBalloonPoint {
  int X = 0, Y = 0;
  bool operator==(const TBalloonPoint&) const = default;
};

// The taskbar's edges, as the shell's application-bar call numbers them.
enum TTaskbarEdge { kEdgeLeft = 0, kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 3 };

// The centre: each coordinate the lower bound plus half the extent, the half truncated toward
// zero.
TBalloonPoint CenterOf(const TBalloonRect& rect);

// The work area as the balloon sees it: unless the taskbar is always on top and does not hide
// itself, the side at the taskbar's edge moves onto the taskbar's inner side.
TBalloonRect BalloonWorkArea(const TBalloonRect& work, const TBalloonRect& taskbar, int edge,
                             bool alwaysOnTop, bool autoHide);

// The rectangle taken for a tray icon that cannot be found: a 17 x 16 slot at the left of the
// notification area of a top or bottom taskbar, a 16 x 16 square at the top of that of a left or
// right one.
TBalloonRect FallbackTrayIconRect(const TBalloonRect& notifyArea, int edge);

// The width the text label wraps at: at least the title's right edge less the text's left, at
// least 350.
int BalloonTextWrapWidth(bool hasIcon, int titleWidth);

// What the layout starts from: the measured parts and where the balloon points.
struct TBalloonRequest {
  bool HasIcon = false;
  int TitleWidth = 0, TitleHeight = 0;
  bool TextVisible = false;
  int TextWidth = 0, TextHeight = 0;  // measured at BalloonTextWrapWidth
  int CloseWidth = 16;
  bool HasClient = false;
  int ClientWidth = 0, ClientHeight = 0;
  TBalloonRect Anchor;        // empty: no anchor
  bool PointsAtTray = false;  // the anchor is a tray icon (or none at all)
  int TaskbarEdge = kEdgeBottom;
  TBalloonRect WorkArea;
  int ScreenWidth = 0, ScreenHeight = 0;
};

struct TBalloonLayout {
  int Side = -1;  // 0, 1 above the point (pointer bottom left, right), 2, 3 below; -1 none
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int TitleLeft = 0, TitleTop = 0;
  int TextLeft = 10, TextTop = 0;
  int ClientTop = 0, ClientWidth = 0;
  int IconTop = 10, CloseLeft = 0, CloseTop = 0;
  // The outline: a rounded rectangle (corner ellipse 7 x 7) from BodyTop to BodyBottom over the
  // whole width, joined with the pointer triangle when there is a side.
  int BodyTop = 0, BodyBottom = 0;
  std::array<TBalloonPoint, 3> Pointer{};
};

TBalloonLayout LayoutBalloon(const TBalloonRequest& request);

}  // namespace qov::wizard
