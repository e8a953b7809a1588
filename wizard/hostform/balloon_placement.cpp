/*
 * Places and shapes the self-drawn balloon with integer arithmetic only. LayoutBalloon takes the
 * measured sizes, the anchor and the screen data in a TBalloonRequest and returns every offset the
 * balloon form needs. BalloonTextWrapWidth is meant to come first, because the text is measured at
 * the width it returns. BalloonWorkArea and FallbackTrayIconRect prepare the work area and the
 * anchor that the request carries.
 */
#include "wizard/hostform/balloon_placement.h"

#include <algorithm>

namespace qov::wizard {

namespace {

constexpr int kTextLeft = 10;
constexpr int kIconLeft = 10;
constexpr int kTitleLeftWithIcon = 34;
constexpr int kMinTextWidth = 350;

}  // namespace

TBalloonPoint CenterOf(const TBalloonRect& rect) {
  return {rect.Left + (rect.Right - rect.Left) / 2, rect.Top + (rect.Bottom - rect.Top) / 2};
}

TBalloonRect BalloonWorkArea(const TBalloonRect& work, const TBalloonRect& taskbar, int edge,
                             bool alwaysOnTop, bool autoHide) {
  TBalloonRect area = work;
  if (alwaysOnTop && !autoHide) return area;
  // A bottom taskbar and any value outside the four edges both end up in the default case, which
  // lowers Bottom to the taskbar's top.
  switch (edge) {
    case kEdgeLeft:
      area.Left = taskbar.Right;
      break;
    case kEdgeTop:
      area.Top = taskbar.Bottom;
      break;
    case kEdgeRight:
      area.Right = taskbar.Left;
      break;
    default:
      area.Bottom = taskbar.Top;
      break;
  }
  return area;
}

TBalloonRect FallbackTrayIconRect(const TBalloonRect& notifyArea, int edge) {
  TBalloonRect r = notifyArea;
  // Bottom edge, notify area (100,1000)-(200,1030): Left 101, Right 118, Top 1000+1+(30-16)/2 =
  // 1008, Bottom 1024. Right is taken from the Left that was just moved.
  if (edge == kEdgeTop || edge == kEdgeBottom) {
    r.Left = r.Left + 1;
    r.Right = r.Left + 17;
    r.Top = r.Top + 1 + (notifyArea.Height() - 16) / 2;
    r.Bottom = r.Top + 16;
  } else {
    r.Top = r.Top + 2;
    r.Bottom = r.Top + 16;
    r.Left = r.Left + (notifyArea.Width() - 16) / 2;
    r.Right = r.Left + 16;
  }
  return r;
}

int BalloonTextWrapWidth(bool hasIcon, int titleWidth) {
  // With an icon and a title 400 wide: 34+400-10 = 424, above the 350 floor, so the text wraps at
  // 424.
  const int titleRight = (hasIcon ? kTitleLeftWithIcon : kIconLeft) + titleWidth;
  return std::max(titleRight - kTextLeft, kMinTextWidth);
}

TBalloonLayout LayoutBalloon(const TBalloonRequest& q) {
  TBalloonLayout l;
  l.TitleLeft = q.HasIcon ? kTitleLeftWithIcon : kIconLeft;
  const int titleRight = l.TitleLeft + q.TitleWidth;

  int w = q.TextVisible ? q.TextWidth : 0;
  int h = q.TextVisible ? q.TextHeight : 0;
  if (q.HasClient) {
    w = std::max(w, q.ClientWidth);
    h = q.ClientHeight + (q.TextVisible ? q.TextHeight + 4 : 0);
  }
  // No icon, title 100, text 300, close 16: titleRight 110, max(310,110)+10 = 320 against
  // 110+16+11 = 137, so Width 320, CloseLeft 298, ClientWidth 300.
  l.Width = std::max(std::max(kTextLeft + w, titleRight) + 10, titleRight + q.CloseWidth + 11);
  l.CloseLeft = l.Width - q.CloseWidth - 6;
  l.ClientWidth = l.Width - 2 * kTextLeft;

  // Without an anchor the balloon sits at the bottom right of the work area. Side stays -1 and
  // Pointer stays all zero, so there is no pointer.
  if (q.Anchor.Empty()) {
    l.TitleTop = 11;
    l.TextTop = l.TitleTop + q.TitleHeight + 8;
    l.ClientTop = q.TextVisible ? l.TextTop + q.TextHeight + 5 : l.TextTop;
    l.IconTop = 10;
    l.CloseTop = 6;
    l.Height = l.TextTop + h + 10;
    l.Left = q.WorkArea.Right - l.Width;
    l.Top = q.WorkArea.Bottom - l.Height;
    l.BodyTop = 0;
    l.BodyBottom = l.Height;
    return l;
  }

  const TBalloonPoint p = CenterOf(q.Anchor);
  if (q.PointsAtTray) {
    // A tray anchor takes its side from the taskbar: a left edge gives 0, a top edge 3, and a
    // right or bottom edge 1. Any other anchor takes its side from the quadrant of the work area
    // its centre falls in.
    l.Side = q.TaskbarEdge == kEdgeLeft ? 0 : q.TaskbarEdge == kEdgeTop ? 3 : 1;
  } else {
    const TBalloonPoint middle = CenterOf(q.WorkArea);
    const bool leftHalf = p.X < middle.X;
    l.Side = leftHalf ? 0 : 1;
    if (p.Y < middle.Y) l.Side = leftHalf ? 2 : 3;
  }
  const bool above = l.Side < 2;
  l.TitleTop = above ? 11 : 32;
  l.TextTop = l.TitleTop + q.TitleHeight + 8;
  l.ClientTop = q.TextVisible ? l.TextTop + q.TextHeight + 4 : l.TextTop;
  l.IconTop = above ? 10 : 31;
  l.CloseTop = l.TitleTop - 5;
  // Sides 0 and 1 add 21 rows below the text for the pointer. Sides 2 and 3 push the title, icon
  // and close button down by 21 instead.
  l.Height = above ? l.TextTop + h + 31 : l.TextTop + h + 10;

  if (q.PointsAtTray) {
    switch (l.Side) {
      case 0:
        l.Left = p.X - 21;
        l.Top = p.Y - l.Height - 2;
        break;
      case 1:
        l.Left = p.X - l.Width + 21;
        l.Top = p.Y - l.Height - 1;
        break;
      default:
        l.Left = p.X - l.Width + 21;
        l.Top = q.Anchor.Bottom - 12;
        break;
    }
    // A balloon at the tray is kept inside the whole screen, while any other balloon is kept
    // inside the work area. The max with 0 below comes last, so a balloon larger than the screen
    // is pinned to the top left.
    l.Left = std::min(l.Left, q.ScreenWidth - l.Width);
    l.Top = std::min(l.Top, q.ScreenHeight - l.Height);
  } else {
    switch (l.Side) {
      case 0:
        l.Left = q.Anchor.Right - 23;
        l.Top = q.Anchor.Top - l.Height + 3;
        break;
      case 1:
        l.Left = q.Anchor.Left - l.Width + 23;
        l.Top = q.Anchor.Top - l.Height + 4;
        break;
      case 2:
        l.Left = q.Anchor.Right - 23;
        l.Top = q.Anchor.Bottom - 6;
        break;
      default:
        l.Left = q.Anchor.Left - l.Width + 23;
        l.Top = q.Anchor.Bottom - 7;
        break;
    }
    l.Left = std::min(l.Left, q.WorkArea.Right - l.Width);
    l.Top = std::min(l.Top, q.WorkArea.Bottom - l.Height);
  }
  l.Left = std::max(l.Left, 0);
  l.Top = std::max(l.Top, 0);

  const int wd = l.Width, ht = l.Height;
  // The pointer's tip is at the bottom (ht) for sides 0 and 1 and at y 2 for sides 2 and 3. Its
  // base overlaps the rounded body by 2 rows.
  if (above) {
    l.BodyTop = 0;
    l.BodyBottom = ht - 19;
  } else {
    l.BodyTop = 23;
    l.BodyBottom = ht;
  }
  switch (l.Side) {
    case 0:
      l.Pointer = {{{20, ht - 21}, {20, ht}, {40, ht - 21}}};
      break;
    case 1:
      l.Pointer = {{{wd - 40, ht - 21}, {wd - 20, ht}, {wd - 20, ht - 21}}};
      break;
    case 2:
      l.Pointer = {{{20, 2}, {20, 23}, {40, 23}}};
      break;
    default:
      l.Pointer = {{{wd - 20, 2}, {wd - 20, 23}, {wd - 40, 23}}};
      break;
  }
  return l;
}

}  // namespace qov::wizard
