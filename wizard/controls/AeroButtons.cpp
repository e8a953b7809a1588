/*
 * Holds the glass and background-erase decisions, the PNG colour effects and the image buttons. A
 * TAeroPngButton stores up to four ARGB32 images. At each paint, PngButtonLook picks a slot from
 * the enabled, pressed and hot states and from which images exist. ApplyPngEffect then makes a
 * grayed, darker or lighter copy of the normal image when the state's own image is missing, and
 * the result is drawn 2 pixels in from each edge. The effects run through ForEachColor, which
 * changes palette entries or pixels but keeps alpha; the luminance shift goes to the 0–240 HLS
 * scale and back. TAeroBackButton fills all four slots with drawn arrows.
 */
#include "wizard/controls/AeroButtons.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"

namespace qov::wizard {

bool IsOnGlass(const TGlassFacts& f) {
  return f.ThemesEnabled && f.CompositionEnabled && !f.Designing && f.HasParentForm &&
         f.FrameExtended && f.FrameIntersects;
}

bool DesktopCompositionEnabled() { return false; }

bool IsWindowsVistaOrLater() {
  return platform::CurrentOsProfile(platform::MachineRegistry(),
                                    platform::Prefix::Current().UserName())
             .majorVersion > 5;
}

// Example: a 400 by 300 client area with margins of 10 leaves the inner area 10–390 across and
// 10–290 down. A control at (5, 20) sized 50 by 20 starts left of 10, so it reaches the glass; the
// same control at (20, 20) is inside, so the result is false.
bool IsOnGlassMargin(const TGlassFrame& glass, int clientWidth, int clientHeight, int left, int top,
                     int width, int height) {
  if (!glass.Enabled) return false;
  if (glass.SheetOfGlass) return true;
  const int innerLeft = glass.Left, innerTop = glass.Top;
  const int innerRight = clientWidth - glass.Right, innerBottom = clientHeight - glass.Bottom;
  const bool inside = left >= innerLeft && top >= innerTop && left + width <= innerRight &&
                      top + height <= innerBottom;
  return !inside;
}

// The checks run in order. Pre-Vista, unthemed, design-time or parentless buttons use the default
// erase. Without composition, caption colours are used only for a button on a form's margin whose
// active state is known. With composition, the parent's background is used only when the parent is
// double-buffered and the button is on glass.
TPngErase PngButtonErase(const TPngEraseFacts& f) {
  if (!f.VistaOrLater || !f.ThemesEnabled || f.Designing || !f.HasParent) {
    return TPngErase::Default;
  }
  if (!f.CompositionEnabled) {
    if (f.ParentIsForm && f.OnGlassMargin && f.FormHasWindowIsActive) {
      return f.WindowIsActive ? TPngErase::ActiveCaption : TPngErase::InactiveCaption;
    }
    return TPngErase::Default;
  }
  return f.ParentDoubleBuffered && f.OnGlass ? TPngErase::ParentBackground : TPngErase::Default;
}

// Examples: "&File" gives "File", "A&&B" gives "A&B", and "Save&" keeps its final "&".
std::string StripAccelChars(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      if (caption[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += caption[i];
  }
  return out;
}

namespace {

// nearbyint follows the current rounding mode; in the default mode halves go to even: 2.5 gives 2,
// 3.5 gives 4.
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

int Clamp255(int value) { return std::clamp(value, 0, 255); }

bool IsGrayscale(const QImage& image) {
  return image.format() == QImage::Format_Grayscale8 ||
         image.format() == QImage::Format_Grayscale16;
}

// Applies `change` to every colour of the image: the palette entries of an indexed image, else
// every pixel (alpha kept).
void ForEachColor(QImage& image, const std::function<QRgb(QRgb)>& change) {
  // For palette and one-bit formats, only the colour table changes: each entry keeps its own
  // alpha, and the pixel indices stay as they were.
  if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
      image.format() == QImage::Format_MonoLSB) {
    QList<QRgb> table = image.colorTable();
    for (QRgb& entry : table) entry = (change(entry) & 0x00FFFFFF) | (entry & 0xFF000000);
    image.setColorTable(table);
    return;
  }
  // Any other format is first converted to ARGB32, so the caller's image changes format; this is
  // why callers skip grayscale images beforehand.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      line[x] = (change(line[x]) & 0x00FFFFFF) | (line[x] & 0xFF000000);
    }
  }
}

}  // namespace

void BlendPngAlpha(QImage& image, int amount) {
  // Palette and grayscale images become colour images with alpha first.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Example: alpha 255 with amount 127 gives 255 / 256 × 128 = 127.5, which rounds to 128, so
      // the alpha is about half.
      const int alpha = RoundHalfEven(qAlpha(line[x]) / 256.0 * (amount + 1));
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), Clamp255(alpha));
    }
  }
}

void GrayscalePng(QImage& image, int amount) {
  if (IsGrayscale(image)) return;
  ForEachColor(image, [amount](QRgb c) {
    // Example with amount 255, the value ApplyPngEffect uses: pure red gives Y = 76.5, which
    // rounds to 76. gray is then 76 / 256 × 256 = 76, and each channel's own share is × 0, so the
    // pixel becomes (76, 76, 76).
    const int y = RoundHalfEven(0.3 * qRed(c) + 0.59 * qGreen(c) + 0.11 * qBlue(c));
    const int gray = RoundHalfEven(y / 256.0 * (amount + 1));
    const auto channel = [&](int v) {
      return Clamp255(RoundHalfEven(v / 256.0 * (255 - amount)) + gray);
    };
    return qRgb(channel(qRed(c)), channel(qGreen(c)), channel(qBlue(c)));
  });
}

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// The hue wraps once into 0–240. The value ramps from n1 to n2 over the first sixth (40 units),
// holds n2 until half, ramps back until two thirds and is n1 after that. Adding 20 rounds the
// division by 40.
int HueToRgb(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) {
    return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
  }
  return n1;
}

}  // namespace

THls ColorRgbToHls(QRgb rgb) {
  const int r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
  const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
  THls hls;
  // Example for pure red: (255 × 240 + 255) / 510 = 120. The +255 rounds the division by 510.
  hls.L = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  // Black, white and grays have no hue: S is 0, and H is set to kUndefinedHue (160).
  if (cMax == cMin) {
    hls.S = 0;
    hls.H = kUndefinedHue;
    return hls;
  }
  const int span = cMax - cMin;
  if (hls.L <= kHlsMax / 2) {
    hls.S = (span * kHlsMax + (cMax + cMin) / 2) / (cMax + cMin);
  } else {
    hls.S = (span * kHlsMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
  }
  // Each delta is the channel's distance below the maximum, scaled to sixths of the hue circle and
  // rounded. For pure red, gDelta = bDelta = 40, so H = 0 and S = 240.
  const int rDelta = ((cMax - r) * (kHlsMax / 6) + span / 2) / span;
  const int gDelta = ((cMax - g) * (kHlsMax / 6) + span / 2) / span;
  const int bDelta = ((cMax - b) * (kHlsMax / 6) + span / 2) / span;
  if (r == cMax) {
    hls.H = bDelta - gDelta;
  } else if (g == cMax) {
    hls.H = kHlsMax / 3 + rDelta - bDelta;
  } else {
    hls.H = 2 * kHlsMax / 3 + gDelta - rDelta;
  }
  if (hls.H < 0) hls.H += kHlsMax;
  if (hls.H > kHlsMax) hls.H -= kHlsMax;
  return hls;
}

QRgb ColorHlsToRgb(int h, int l, int s) {
  if (s == 0) {
    const int v = Clamp255(l * kRgbMax / kHlsMax);
    return qRgb(v, v, v);
  }
  // Continuing the red example: h 0, l 120, s 240 gives magic2 240 and magic1 0. The hues 80, 0
  // and 160 then map to channels 255, 0 and 0, which is red again.
  const int magic2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                      : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  const int magic1 = 2 * l - magic2;
  // A luminance above the scale (the shift may reach 255) gives channels above 255: kept at 255.
  const auto channel = [&](int hue) {
    return Clamp255((HueToRgb(magic1, magic2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax);
  };
  return qRgb(channel(h + kHlsMax / 3), channel(h), channel(h - kHlsMax / 3));
}

void ShiftPngLuminance(QImage& image, bool lighter, int amount) {
  if (IsGrayscale(image)) return;
  ForEachColor(image, [lighter, amount](QRgb c) {
    const THls hls = ColorRgbToHls(c);
    const int l = lighter ? std::min(hls.L + amount, 255) : std::max(hls.L - amount, 0);
    return ColorHlsToRgb(hls.H, l, hls.S);
  });
}

// The checks run in priority order: disabled, then pressed, then hot, then normal. Each state
// prefers its own image, falls back to the normal image with an effect, and with no normal image
// returns Slot -1.
TPngButtonLook PngButtonLook(bool enabled, bool pressed, bool hot,
                             const std::array<bool, 4>& hasImage) {
  const bool normal = hasImage[kPngNormal];
  if (!enabled) {
    if (hasImage[kPngDisabled]) return {kPngDisabled, TPngEffect::None};
    return normal ? TPngButtonLook{kPngNormal, TPngEffect::Gray} : TPngButtonLook{};
  }
  if (pressed) {
    if (hasImage[kPngDown]) return {kPngDown, TPngEffect::None};
    return normal ? TPngButtonLook{kPngNormal, TPngEffect::Darker} : TPngButtonLook{};
  }
  if (hot) {
    if (hasImage[kPngHot]) return {kPngHot, TPngEffect::None};
    return normal ? TPngButtonLook{kPngNormal, TPngEffect::Lighter} : TPngButtonLook{};
  }
  return normal ? TPngButtonLook{kPngNormal, TPngEffect::None} : TPngButtonLook{};
}

QImage ApplyPngEffect(const QImage& image, TPngEffect effect) {
  constexpr int kShift = 20;
  // QImage shares its data implicitly, so the effect functions detach the copy on write, and the
  // stored image stays unchanged.
  QImage copy = image;
  switch (effect) {
    case TPngEffect::Gray:
      GrayscalePng(copy, 255);
      break;
    case TPngEffect::Darker:
      ShiftPngLuminance(copy, false, kShift);
      break;
    case TPngEffect::Lighter:
      ShiftPngLuminance(copy, true, kShift);
      break;
    case TPngEffect::None:
      break;
  }
  return copy;
}

TAeroPngButton::TAeroPngButton(QWidget* parent) : QAbstractButton(parent) {
  // 36 is a 32-pixel image plus the 2-pixel border on each side that SetPngImage and paintEvent
  // keep.
  resize(36, 36);
  // WA_Hover makes Qt repaint the button as the mouse enters and leaves.
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void TAeroPngButton::SetPngImage(TPngSlot slot, const QImage& image) {
  // Stored as ARGB32, even a grayscale source takes the pixel path of the effects, so the gray,
  // darker and lighter effects do change it.
  images_[slot] = image.convertToFormat(QImage::Format_ARGB32);
  if (slot == kPngNormal && image.width() > 0 && image.height() > 0) {
    resize(image.width() + 4, image.height() + 4);
  }
  update();
}

void TAeroPngButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // GlassBackground may be unset, and a set one may return no colour; either way nothing is
  // filled.
  if (GlassBackground) {
    if (const std::optional<QColor> color = GlassBackground()) painter.fillRect(rect(), *color);
  }
  std::array<bool, 4> has{};
  for (int i = 0; i < 4; ++i) has[i] = !images_[i].isNull();
  const TPngButtonLook look = PngButtonLook(isEnabled(), isDown(), hot_, has);
  if (look.Slot >= 0) {
    painter.drawImage(rect().adjusted(2, 2, -2, -2),
                      ApplyPngEffect(images_[look.Slot], look.Effect));
  }
  // The focus frame is drawn last, over the image.
  if (hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = rect();
    option.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
}

void TAeroPngButton::keyPressEvent(QKeyEvent* event) {
  // Enter clicks at once, without a pressed look.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void TAeroPngButton::enterEvent(QEnterEvent* event) {
  // hot_ selects the hot image or the Lighter effect at the next paint; update() schedules that
  // repaint.
  hot_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TAeroPngButton::leaveEvent(QEvent* event) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

QImage BackArrowImage(int size, TPngSlot slot) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = slot == kPngDisabled ? QColor(0xC8, 0xC8, 0xC8)
                      : slot == kPngDown   ? QColor(0x1E, 0x5A, 0x9E)
                      : slot == kPngHot    ? QColor(0x4A, 0x9A, 0xE8)
                                           : QColor(0x2F, 0x78, 0xC8);
  // The pen is size/15 wide, and the ellipse is inset by that width so the outline stays inside
  // the image: at size 30 the pen is 2 wide and the ellipse is (2, 2, 26, 26).
  const double edge = size / 15.0;
  p.setPen(QPen(fill.darker(130), edge));
  p.setBrush(fill);
  p.drawEllipse(QRectF(edge, edge, size - 2 * edge, size - 2 * edge));
  // The arrow: a shaft and a head pointing left.
  const double mid = size / 2.0, unit = size / 30.0;
  QPainterPath arrow;
  arrow.moveTo(7 * unit, mid);
  arrow.lineTo(14 * unit, mid - 7 * unit);
  arrow.lineTo(14 * unit, mid - 3 * unit);
  arrow.lineTo(22 * unit, mid - 3 * unit);
  arrow.lineTo(22 * unit, mid + 3 * unit);
  arrow.lineTo(14 * unit, mid + 3 * unit);
  arrow.lineTo(14 * unit, mid + 7 * unit);
  arrow.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(slot == kPngDisabled ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
  p.drawPath(arrow);
  return image;
}

TAeroBackButton::TAeroBackButton(int dpi, QWidget* parent) : TAeroPngButton(parent) {
  const int size = dpi >= 120 ? 38 : 30;
  // Only the normal image resizes the button: size 30 gives 34 by 34, and size 38 gives 42 by 42.
  for (const TPngSlot slot : {kPngDisabled, kPngDown, kPngHot, kPngNormal}) {
    SetPngImage(slot, BackArrowImage(size, slot));
  }
}

}  // namespace qov::wizard
