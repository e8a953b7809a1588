#pragma once
// The glass rule and the PNG drawing helpers of the glass-aware controls, and TAeroPngButton: a
// focusable button drawn from up to four PNG images (normal, disabled, pressed, hot) that derives
// the missing ones from the normal image. TAeroBackButton is the same button with a back-arrow
// image set chosen by the screen's DPI.
//
// No desktop of this platform blurs behind a window (there is no desktop composition through
// Qt): a control is never on glass, and on a form's glass margin it draws on the caption's
// gradient colour, as on a themed Windows desktop without composition.

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qov::wizard {

// What decides whether a control is on glass.
struct TGlassFacts {
  bool ThemesEnabled = false;
  bool CompositionEnabled = false;
  bool Designing = false;
  bool HasParentForm = false;
  bool FrameExtended = false;    // any margin, or a sheet of glass
  bool FrameIntersects = false;  // the glass frame covers part of the control
};
bool IsOnGlass(const TGlassFacts& facts);
// Whether the desktop composites windows: never through Qt on this platform.
bool DesktopCompositionEnabled();

// True on the NT platform with a major version above 5 (the emulated machine's).
bool IsWindowsVistaOrLater();

// A form's glass frame: margins from each side, or glass over the whole form.
struct TGlassFrame {
  bool Enabled = false;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool SheetOfGlass = false;
};
// Whether the control's rectangle (in the form's client coordinates) reaches onto the glass: a
// sheet of glass, or a rectangle not wholly inside the part of the client area the margins
// leave. A frame that is not enabled has no glass.
bool IsOnGlassMargin(const TGlassFrame& glass, int clientWidth, int clientHeight, int left, int top,
                     int width, int height);

// How a PNG button's background is erased.
enum class TPngErase { Default, ActiveCaption, InactiveCaption, ParentBackground };
struct TPngEraseFacts {
  bool VistaOrLater = true;
  bool ThemesEnabled = true;
  bool Designing = false;
  bool HasParent = true;
  bool CompositionEnabled = false;
  bool ParentIsForm = false;
  bool OnGlassMargin = false;
  bool FormHasWindowIsActive = false;
  bool WindowIsActive = false;
  bool ParentDoubleBuffered = false;
  bool OnGlass = false;
};
TPngErase PngButtonErase(const TPngEraseFacts& facts);

// Every "&" dropped unless a second one follows (then one stays); the last character stays.
std::string StripAccelChars(std::string_view caption);

// The PNG helpers; the image is changed in place (a copy is the caller's). Rounding is to the
// nearest integer, halves to even, as the platform's Round does.
// Alpha becomes a / 256 x (amount + 1); an image without alpha gets one first.
void BlendPngAlpha(QImage& image, int amount);
// Each channel c becomes c / 256 x (255 - amount) + Y / 256 x (amount + 1), Y the luminance
// 0.3 R + 0.59 G + 0.11 B; nothing for a grayscale image.
void GrayscalePng(QImage& image, int amount);
// The luminance (hue-luminance-saturation, 0 to 240) raised or lowered by amount; nothing for a
// grayscale image.
void ShiftPngLuminance(QImage& image, bool lighter, int amount);
// The platform's conversion between RGB and hue, luminance, saturation (0 to 240 each).
struct THls {
  int H = 0, L = 0, S = 0;
};
THls ColorRgbToHls(QRgb rgb);
QRgb ColorHlsToRgb(int h, int l, int s);

// The images of a PNG button and which one it shows, with what effect.
enum TPngSlot { kPngNormal = 0, kPngDisabled = 1, kPngDown = 2, kPngHot = 3 };
enum class TPngEffect { None, Gray, Darker, Lighter };
struct TPngButtonLook {
  int Slot = -1;  // -1: nothing is drawn
  TPngEffect Effect = TPngEffect::None;
  bool operator==(const TPngButtonLook&) const = default;
};
TPngButtonLook PngButtonLook(bool enabled, bool pressed, bool hot,
                             const std::array<bool, 4>& hasImage);
// The image as the look draws it (gray, or 20 darker or lighter).
QImage ApplyPngEffect(const QImage& image, TPngEffect effect);

class TAeroPngButton : public QAbstractButton {
 public:
  explicit TAeroPngButton(QWidget* parent = nullptr);

  // Copies the image into its slot; the normal image sizes the button (image + 4 each way).
  void SetPngImage(TPngSlot slot, const QImage& image);
  const QImage& PngImage(TPngSlot slot) const { return images_[slot]; }
  bool Hot() const { return hot_; }
  // The background on a form's glass margin (none elsewhere); asked at each painting.
  std::function<std::optional<QColor>()> GlassBackground;

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::array<QImage, 4> images_;
  bool hot_ = false;
};

// The back arrow of the given size (30 or 38 pixels) in the state of the slot.
QImage BackArrowImage(int size, TPngSlot slot);

class TAeroBackButton : public TAeroPngButton {
 public:
  // dpi: the screen's horizontal logical pixels per inch; 120 or more takes the 38-pixel set.
  explicit TAeroBackButton(int dpi, QWidget* parent = nullptr);
};

}  // namespace qov::wizard
