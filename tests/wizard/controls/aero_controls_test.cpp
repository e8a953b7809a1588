// The glass-aware controls: the glass rule, the PNG helpers and PNG buttons checked by pixels on
// small images, the glow margin, the glass switch of TVistaGlass, and a page using them
// (build/test-pages/AeroControls.png).

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/wizard/forms/form_fixture.h"
#include "wizard/controls/AeroButtons.h"
#include "wizard/controls/AeroPngImage.h"
#include "wizard/controls/GlowLabel.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/controls/uVistaGlass.h"
#include "wizard/controls/widget_factory.h"

namespace qov::wizard {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Builds a square ARGB32 image with every pixel set to one colour. Because the image is uniform,
// one sampled pixel shows the result of a per-pixel helper.
QImage Filled(int size, QColor color) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(color);
  return image;
}

// Samples (1, 1). Every image passed here is at least 2 pixels wide, and all of them are uniform,
// so this one pixel stands for the whole image.
QRgb Pixel(const QImage& image) { return image.pixel(1, 1); }

// The test needs all six facts to be in their glass state for IsOnGlass to hold. Designing must be
// false and the rest true; flipping any one of them must lose the glass.
TEST(GlassRule, AllConditionsOrNoGlass) {
  const TGlassFacts all{true, true, false, true, true, true};
  EXPECT_TRUE(IsOnGlass(all));
  // Each pass flips exactly one field in a fresh copy of all. The streamed index names which field
  // broke the rule.
  for (int i = 0; i < 6; ++i) {
    TGlassFacts one = all;
    // Holds member pointers into the copy, so the loop index picks the field to flip without a
    // switch.
    bool* fields[] = {&one.ThemesEnabled, &one.CompositionEnabled, &one.Designing,
                      &one.HasParentForm, &one.FrameExtended,      &one.FrameIntersects};
    *fields[i] = !*fields[i];
    EXPECT_FALSE(IsOnGlass(one)) << i;
  }
  // No desktop composition on this platform: nothing is ever on glass.
  EXPECT_FALSE(DesktopCompositionEnabled());
}

// The frame fields read as enabled, left, top, right, bottom, sheet. The form is 300 × 200.
// Example: top 30 with height 30 covers rows 30–59 and overlaps the 0–39 glass band. Top 40 starts
// just past it. A right margin of 10 covers x 290–299, which a control at 295 with width 10
// enters. A sheet covers everything, but only while the frame is enabled.
TEST(GlassRule, GlassMarginOfTheForm) {
  const TGlassFrame top{true, 0, 40, 0, 0, false};  // 40 pixels of glass at the top
  const struct {
    TGlassFrame glass;
    int left, top, width, height;
    bool onMargin;
  } cases[] = {
      {top, 10, 5, 30, 30, true},                            // wholly on the margin
      {top, 10, 30, 30, 30, true},                           // reaching onto it
      {top, 10, 40, 30, 30, false},                          // just below it
      {{true, 10, 0, 10, 0, false}, 295, 50, 10, 10, true},  // into the right margin
      {{true, 0, 0, 0, 0, true}, 100, 100, 10, 10, true},    // a sheet of glass
      {{false, 0, 40, 0, 0, true}, 10, 5, 30, 30, false},    // a frame not enabled
  };
  // The form's client size, 300 × 200, is passed with every case.
  for (const auto& c : cases) {
    EXPECT_EQ(IsOnGlassMargin(c.glass, 300, 200, c.left, c.top, c.width, c.height), c.onMargin)
        << c.left << "," << c.top;
  }
}

TEST(GlassRule, PngButtonBackgroundOnAndOffTheGlass) {
  TPngEraseFacts margin;
  // A form parent with the button on its glass margin and an active-window flag. WindowIsActive
  // then chooses between the two caption colours.
  margin.ParentIsForm = margin.OnGlassMargin = margin.FormHasWindowIsActive = true;
  margin.WindowIsActive = true;
  EXPECT_EQ(PngButtonErase(margin), TPngErase::ActiveCaption);
  TPngEraseFacts inactive = margin;
  inactive.WindowIsActive = false;
  EXPECT_EQ(PngButtonErase(inactive), TPngErase::InactiveCaption);
  // Each of these six facts, turned off alone, drops the result to Default. VistaOrLater and
  // ThemesEnabled are never set above, so the test relies on a default TPngEraseFacts holding them
  // true. WindowIsActive is absent from the list because it only picks between the two caption
  // results.
  for (bool TPngEraseFacts::*off :
       {&TPngEraseFacts::VistaOrLater, &TPngEraseFacts::ThemesEnabled, &TPngEraseFacts::HasParent,
        &TPngEraseFacts::ParentIsForm, &TPngEraseFacts::OnGlassMargin,
        &TPngEraseFacts::FormHasWindowIsActive}) {
    TPngEraseFacts facts = margin;
    facts.*off = false;
    EXPECT_EQ(PngButtonErase(facts), TPngErase::Default);
  }
  // With composition the parent's background shows through on glass.
  TPngEraseFacts composited;
  // None of the caption-margin facts are set. Composition with a double-buffered parent takes a
  // separate path to ParentBackground.
  composited.CompositionEnabled = composited.ParentDoubleBuffered = composited.OnGlass = true;
  EXPECT_EQ(PngButtonErase(composited), TPngErase::ParentBackground);
  // Leaving the glass alone returns this path to Default.
  composited.OnGlass = false;
  EXPECT_EQ(PngButtonErase(composited), TPngErase::Default);
}

// A lone & before a character is dropped, and && becomes one literal &. In "a&&&b", the pair gives
// "&" and the third & is dropped before b. A trailing or lone & has nothing to mark, so it stays.
// An empty caption stays empty.
TEST(PngHelpers, StripAccelChars) {
  const struct {
    const char* caption;
    const char* stripped;
  } cases[] = {{"&Next", "Next"}, {"Save && Exit", "Save & Exit"},
               {"a&&&b", "a&b"},  {"End&", "End&"},
               {"&", "&"},        {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(StripAccelChars(c.caption), c.stripped) << c.caption;
}

// Every expected alpha equals alpha × (amount + 1) / 256 with halves rounded to even. For example,
// 255 × 128 / 256 = 127.5 → 128, 1 × 128 / 256 = 0.5 → 0, and 200 × 1 / 256 ≈ 0.78 → 1. Amount 255
// keeps the alpha.
TEST(PngHelpers, BlendAndGrayByPixels) {
  const struct {
    int alpha, amount, blended;
  } alphas[] = {
      {255, 127, 128},               // 127.5, halves to even
      {100, 127, 50},  {1, 127, 0},  // 0.5 to even
      {255, 255, 255}, {200, 0, 1},
  };
  for (const auto& a : alphas) {
    QImage image = Filled(2, QColor(10, 20, 30, a.alpha));
    BlendPngAlpha(image, a.amount);
    EXPECT_EQ(qAlpha(Pixel(image)), a.blended) << a.alpha << "/" << a.amount;
    // Only alpha changes; the colour channels stay as filled.
    EXPECT_EQ(qRed(Pixel(image)), 10);
  }
  // An image without alpha gets one.
  QImage opaque(2, 2, QImage::Format_RGB32);
  opaque.fill(QColor(1, 2, 3));
  // The RGB32 image gains an alpha channel, taken as 255 before blending, so it ends at 128 like
  // the opaque ARGB case.
  BlendPngAlpha(opaque, 127);
  EXPECT_TRUE(opaque.hasAlphaChannel());
  EXPECT_EQ(qAlpha(Pixel(opaque)), 128);

  // Y of (200, 100, 50) is 124.5, to even 124.
  const struct {
    int amount;
    QRgb gray;
  } grays[] = {{255, qRgb(124, 124, 124)}, {0, qRgb(199, 100, 50)}, {127, qRgb(162, 112, 87)}};
  // Amount 255 gives full gray and amount 0 leaves the colour almost untouched (red 199). At 127
  // each channel lands about halfway: (200 + 124.5) / 2 = 162.25 → 162.
  for (const auto& g : grays) {
    QImage image = Filled(2, QColor(200, 100, 50, 90));
    GrayscalePng(image, g.amount);
    EXPECT_EQ(Pixel(image) & 0xFFFFFF, g.gray & 0xFFFFFF) << g.amount;
    EXPECT_EQ(qAlpha(Pixel(image)), 90);  // alpha kept
  }
  // A palette image changes its palette; a grayscale image is left as it is.
  QImage indexed(2, 2, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(200, 100, 50)});
  indexed.fill(0);
  GrayscalePng(indexed, 255);
  EXPECT_EQ(indexed.colorTable()[0] & 0xFFFFFF, 0x7C7C7Cu);
  // A Grayscale8 image is left alone, so its value 77 reads back unchanged.
  QImage gray(2, 2, QImage::Format_Grayscale8);
  gray.fill(77);
  GrayscalePng(gray, 255);
  EXPECT_EQ(qRed(gray.pixel(0, 0)), 77);
}

// The case comments put mid-gray 128 at L 120, so a shift of 20 moves L to 140 or 100. The results
// clamp at the ends: white cannot get lighter and black cannot get darker.
TEST(PngHelpers, LuminanceShiftsByPixels) {
  const struct {
    QRgb from;
    bool lighter;
    QRgb to;
  } cases[] = {
      {qRgb(128, 128, 128), true, qRgb(148, 148, 148)},   // L 120 -> 140
      {qRgb(128, 128, 128), false, qRgb(106, 106, 106)},  // L 120 -> 100
      {qRgb(255, 0, 0), true, qRgb(255, 43, 43)},
      {qRgb(255, 255, 255), true, qRgb(255, 255, 255)},  // past the scale: stays white
      {qRgb(0, 0, 0), false, qRgb(0, 0, 0)},
  };
  for (const auto& c : cases) {
    QImage image = Filled(2, QColor::fromRgb(c.from));
    ShiftPngLuminance(image, c.lighter, 20);
    EXPECT_EQ(Pixel(image) & 0xFFFFFF, c.to & 0xFFFFFF) << std::hex << c.from;
  }
  // The conversion gives back the colour it started from.
  for (const QRgb rgb : {qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(185, 209, 234)}) {
    const THls hls = ColorRgbToHls(rgb);
    const QRgb back = ColorHlsToRgb(hls.H, hls.L, hls.S);
    EXPECT_NEAR(qRed(back), qRed(rgb), 3);
    EXPECT_NEAR(qGreen(back), qGreen(rgb), 3);
    EXPECT_NEAR(qBlue(back), qBlue(rgb), 3);
  }
}

// With only the normal image, the state is drawn as an effect on it: Gray when disabled, Darker
// when pressed, Lighter when hot. When every image exists, the first matching state in the order
// disabled, pressed, hot picks its own slot with no effect. With no images, the look is default.
TEST(PngButton, LookByStateAndImages) {
  const std::array<bool, 4> onlyNormal{true, false, false, false};
  const std::array<bool, 4> all{true, true, true, true};
  const std::array<bool, 4> none{false, false, false, false};
  const struct {
    bool enabled, pressed, hot;
    std::array<bool, 4> has;
    TPngButtonLook look;
  } cases[] = {
      {true, false, false, onlyNormal, {kPngNormal, TPngEffect::None}},
      {false, false, false, onlyNormal, {kPngNormal, TPngEffect::Gray}},
      {true, true, false, onlyNormal, {kPngNormal, TPngEffect::Darker}},
      {true, false, true, onlyNormal, {kPngNormal, TPngEffect::Lighter}},
      {false, true, true, all, {kPngDisabled, TPngEffect::None}},  // disabled comes first
      {true, true, true, all, {kPngDown, TPngEffect::None}},       // then pressed
      {true, false, true, all, {kPngHot, TPngEffect::None}},
      {false, false, false, none, {}},  // nothing to draw
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PngButtonLook(c.enabled, c.pressed, c.hot, c.has), c.look)
        << c.enabled << c.pressed << c.hot;
  }
}

class PngButtonWidget : public ::testing::Test {
 protected:
  // TestApplication is called in the fixture's constructor, so it runs before any widget in a test
  // body is made.
  PngButtonWidget() { TestApplication(); }
  static QRgb Centre(QWidget& widget) {
    // Grabs the rendered widget and reads its centre, masking off alpha so results compare as
    // plain RGB.
    return widget.grab().toImage().pixel(widget.width() / 2, widget.height() / 2) & 0xFFFFFF;
  }
};

TEST_F(PngButtonWidget, StatesDrawTheirImages) {
  TAeroPngButton button;
  const QColor red(200, 40, 40);
  button.SetPngImage(kPngNormal, Filled(48, red));
  // 48 + 2 × 2 = 52.
  EXPECT_EQ(button.size(), QSize(52, 52));  // the image and 2 pixels each side
  button.show();
  EXPECT_EQ(Centre(button), red.rgb() & 0xFFFFFF);
  // The expected colours come from running the same effect on a 2-pixel image of the same red.
  // This ties the button's drawing to ApplyPngEffect rather than to fixed numbers.
  QImage expected = Filled(2, red);
  button.setDown(true);
  EXPECT_EQ(Centre(button), Pixel(ApplyPngEffect(expected, TPngEffect::Darker)) & 0xFFFFFF);
  EXPECT_NE(Centre(button), red.rgb() & 0xFFFFFF);
  button.setDown(false);
  // An enter event sent straight to the button sets Hot without moving a real cursor.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.Hot());
  EXPECT_EQ(Centre(button), Pixel(ApplyPngEffect(expected, TPngEffect::Lighter)) & 0xFFFFFF);
  QEvent leave(QEvent::Leave);
  // Leave clears Hot before disabling, so the next check sees the disabled state alone.
  QApplication::sendEvent(&button, &leave);
  button.setEnabled(false);
  const QRgb gray = Centre(button);
  // Equal channels show the normal image was drawn gray.
  EXPECT_EQ(qRed(gray), qGreen(gray));
  EXPECT_EQ(qGreen(gray), qBlue(gray));
  // A disabled image of its own is shown as it is.
  button.SetPngImage(kPngDisabled, Filled(48, QColor(0, 0, 255)));
  // Once a disabled image exists, it is shown as is, so the centre is pure blue with no gray
  // effect.
  EXPECT_EQ(Centre(button), 0x0000FFu);
}

TEST_F(PngButtonWidget, ClicksByMouseSpaceAndEnter) {
  TAeroPngButton button;
  button.SetPngImage(kPngNormal, Filled(16, Qt::green));
  button.show();
  // Activating the window and draining the event queue lets the focus change from the mouse press
  // take effect.
  button.activateWindow();
  QCoreApplication::processEvents();
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  const QPoint inside(10, 10), outside(100, 100);
  // Pressed, moved off and released: no click.
  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(button.hasFocus());  // the button takes the focus
  QTest::mouseMove(&button, outside);
  // This hand-built move carries LeftButton as held. Moving off the button while held must lift
  // its pressed state.
  QMouseEvent moveOff(QEvent::MouseMove, outside, button.mapToGlobal(outside), Qt::NoButton,
                      Qt::LeftButton, {});
  QApplication::sendEvent(&button, &moveOff);
  EXPECT_FALSE(button.isDown());
  // Released off the button after it lost its pressed state, so no click fires.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, outside);
  EXPECT_EQ(clicks, 0);
  // Moved back before the release: one click.
  QTest::mousePress(&button, Qt::LeftButton, {}, inside);
  // The same drag away and back restores the pressed state, so the release inside clicks.
  QApplication::sendEvent(&button, &moveOff);
  QMouseEvent moveBack(QEvent::MouseMove, inside, button.mapToGlobal(inside), Qt::NoButton,
                       Qt::LeftButton, {});
  QApplication::sendEvent(&button, &moveBack);
  EXPECT_TRUE(button.isDown());
  QTest::mouseRelease(&button, Qt::LeftButton, {}, inside);
  EXPECT_EQ(clicks, 1);
  // Space: pressed, then a click on its release.
  QTest::keyPress(&button, Qt::Key_Space);
  EXPECT_TRUE(button.isDown());
  EXPECT_EQ(clicks, 1);
  QTest::keyRelease(&button, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  // Enter clicks at once, without a pressed look.
  bool downAtClick = true;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { downAtClick = button.isDown(); });
  // Return clicks on the press alone, and the button is not down when clicked.
  QTest::keyPress(&button, Qt::Key_Return);
  EXPECT_EQ(clicks, 3);
  EXPECT_FALSE(downAtClick);
}

TEST_F(PngButtonWidget, BackButtonAndImageFollowTheirRules) {
  TAeroBackButton normal(96);
  // The constructor argument scales the button from 34 pixels at 96. For example, 34 × 120 / 96 =
  // 42.5, shown as 42.
  EXPECT_EQ(normal.size(), QSize(34, 34));
  TAeroBackButton large(120);
  EXPECT_EQ(large.size(), QSize(42, 42));
  for (const TPngSlot slot : {kPngNormal, kPngDisabled, kPngDown, kPngHot}) {
    // Each state image is 38 pixels, that is 42 less the same 2-pixel border per side as
    // TAeroPngButton.
    EXPECT_EQ(large.PngImage(slot).size(), QSize(38, 38));
  }

  // A disabled picture shows at half its alpha.
  TAeroPngImage picture;
  picture.SetPngImage(Filled(10, QColor(0, 0, 0, 200)));
  EXPECT_EQ(picture.size(), QSize(10, 10));
  // Renders onto a fully transparent target, so the target's alpha is exactly the alpha the
  // picture draws.
  const auto alphaShown = [&] {
    QImage target(picture.size(), QImage::Format_ARGB32);
    target.fill(Qt::transparent);
    picture.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    return qAlpha(target.pixel(5, 5));
  };
  EXPECT_EQ(alphaShown(), 200);
  picture.setEnabled(false);
  // Disabling halves the drawn alpha: 200 → 100.
  EXPECT_EQ(alphaShown(), 100);
}

TEST(GlowLabel, MarginAndTextOffset) {
  // The three pairs fit (size + 1) / 2 + 1 in integer division: 10 → 6, 1 → 2, 7 → 5.
  EXPECT_EQ(GlowMargin(10), 6);
  EXPECT_EQ(GlowMargin(1), 2);
  EXPECT_EQ(GlowMargin(7), 5);
  const struct {
    bool glow;
    int size;
    TGlowAlign align;
    TGlowLayout layout;
    // The offset reads left, top, right, bottom. The margin goes on the sides the text is aligned
    // and laid out toward, and centring adds none.
    TGlowOffset offset;
  } cases[] = {
      {true, 10, TGlowAlign::Left, TGlowLayout::Top, {6, 6, 0, 0}},
      {true, 10, TGlowAlign::Right, TGlowLayout::Bottom, {0, 0, 6, 6}},
      {true, 10, TGlowAlign::Center, TGlowLayout::Center, {0, 0, 0, 0}},
      {false, 10, TGlowAlign::Left, TGlowLayout::Top, {}},
      {true, 0, TGlowAlign::Left, TGlowLayout::Top, {}},  // GlowSize 0: no glow, no margin
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GlowTextOffset(c.glow, c.size, c.align, c.layout), c.offset) << c.size;
  }
}

TFormObject GlassPage(bool tag1, bool glassEnabled) {
  // Tag 1 on the form is the case in which ApplyVistaGlass leaves the form's frame alone.
  return Obj("TPoolTemplate", "Glass",
             {P("ClientWidth", 300), P("ClientHeight", 200), P("Tag", tag1 ? 1 : 0)},
             {Obj("TEdit", "Edit1", Bounds(10, 60, 100, 21)),
              Obj("TButton", "Button1", Bounds(10, 90, 75, 25)),
              Obj("TAeroButton", "Aero1", Bounds(100, 90, 75, 25)),
              Obj("TLabel", "Label1", Bounds(10, 120, 75, 13)),
              Obj("TPanel", "Panel1", Bounds(10, 140, 75, 25)),
              Obj("TVistaGlass", "Glass1", {B("GlassEnabled", glassEnabled)})});
}

TEST(VistaGlass, GlassEnabledSwitchesTheFrameAndDoubleBuffering) {
  const auto model = TFormModel::Build(GlassPage(false, true), {});
  // The glass component turns on the form's frame and double buffering for edit, button and panel.
  // The aero button is stored false, and the label gets no stored value at all.
  ApplyVistaGlass(*model);
  EXPECT_TRUE(model->Form().BooleanValue("GlassFrame.Enabled"));
  for (const char* name : {"Edit1", "Button1", "Panel1"}) {
    EXPECT_TRUE(model->FindComponent(name)->BooleanValue("DoubleBuffered")) << name;
  }
  EXPECT_FALSE(model->FindComponent("Aero1")->BooleanValue("DoubleBuffered"));
  EXPECT_EQ(model->FindComponent("Label1")->Stored("DoubleBuffered"), nullptr);
  // Switching the component off clears both the frame and the double buffering again.
  SetGlassEnabled(*model, *model->FindComponent("Glass1"), false);
  EXPECT_FALSE(model->Form().BooleanValue("GlassFrame.Enabled"));
  EXPECT_FALSE(model->FindComponent("Edit1")->BooleanValue("DoubleBuffered"));

  // A form whose Tag is 1 keeps its frame whatever the component says.
  const auto kept = TFormModel::Build(GlassPage(true, true), {});
  // With Tag 1 nothing is stored on the form or the edit, while the component itself still reads
  // as enabled.
  ApplyVistaGlass(*kept);
  EXPECT_EQ(kept->Form().Stored("GlassFrame.Enabled"), nullptr);
  EXPECT_EQ(kept->FindComponent("Edit1")->Stored("DoubleBuffered"), nullptr);
  EXPECT_TRUE(kept->FindComponent("Glass1")->BooleanValue("GlassEnabled"));
}

TEST(AeroPage, PngButtonsOnAndBelowTheGlassMarginAndAGlowingLabel) {
  TestApplication();
  // A 24 × 24 uniform PNG. Its colour (40, 120, 200) is 0x2878C8 in hex, which is what the pixel
  // check below expects.
  const std::string arrow = EncodedImage("PNG", 24, 24, QColor(40, 120, 200));
  const auto button = [&](const char* name, int left, int top, std::vector<TFormProperty> more) {
    // 28 × 28 is the 24-pixel image plus 2 pixels on each side.
    Props props = Join(Bounds(left, top, 28, 28), {P("PngImage.Data", TFormValue::Binary(arrow))});
    return Obj("TAeroPngButton", name, Join(props, more));
  };
  const TFormObject page =
      Obj("TPoolTemplate", "Aero",
          {P("Caption", "Glass and PNG controls"), P("ClientWidth", 320), P("ClientHeight", 160),
           B("GlassFrame.Enabled", true), P("GlassFrame.Top", 48), B("WindowIsActive", true)},
          {button("OnGlass", 8, 10, {}), button("Below", 8, 80, {}),
           button("Disabled", 48, 80, {B("Enabled", false)}),
           Obj("TAeroBackButton", "Back", Bounds(88, 80, 34, 34)),
           Obj("TAeroPngImage", "Picture",
               Join(Bounds(140, 80, 24, 24), {P("PngImage.Data", TFormValue::Binary(arrow))})),
           Obj("TGlowLabel", "Title",
               Join(Bounds(60, 10, 200, 30),
                    {P("Caption", "Installing"), B("Glow", true), P("GlowSize", 10)})),
           Obj("TVistaGlass", "Glass1", {B("GlassEnabled", true)})});
  const auto model = TFormModel::Build(page, {});
  // Glass settings are applied to the model before the view is built, so the widgets start from
  // the settled values.
  ApplyVistaGlass(*model);
  TFormView view(*model);
  view.Window().show();
  QCoreApplication::processEvents();
  const QImage picture = view.Window().grab().toImage();
  const fs::path pictures = fs::path(QOV_BUILD_DIR) / "test-pages";
  fs::create_directories(pictures);
  // The grab is saved under the build directory as a picture of the page.
  picture.save(QString::fromStdString((pictures / "AeroControls.png").string()));

  // The button on the glass margin stands on the active caption's gradient colour; the one
  // below it on the page's own background.
  EXPECT_EQ(picture.pixel(9, 11) & 0xFFFFFF, 0xB9D1EAu);
  EXPECT_EQ(picture.pixel(9, 81) & 0xFFFFFF, picture.pixel(300, 150) & 0xFFFFFF);
  // (22, 24) falls inside OnGlass's image, which spans x 10–33 and y 12–35.
  EXPECT_EQ(picture.pixel(22, 24) & 0xFFFFFF, 0x2878C8u);  // the image itself
  const QRgb disabled = picture.pixel(62, 94);
  // (62, 94) is inside the disabled button's image. The source colour has red 40 and blue 200, so
  // equal values can only come from the gray effect.
  EXPECT_EQ(qRed(disabled), qBlue(disabled));  // drawn gray
  EXPECT_EQ(view.WidgetOf(*model->FindComponent("Back"))->size(), QSize(34, 34));
  const auto* title = qobject_cast<QLabel*>(view.WidgetOf(*model->FindComponent("Title")));
  // Glow with GlowSize 10 gives the margins (6, 6, 0, 0), matching GlowTextOffset for left and
  // top.
  EXPECT_EQ(title->contentsMargins(), QMargins(6, 6, 0, 0));
  // A model write reaches the live widget: size 0 removes the glow margin.
  model->SetValue(*model->FindComponent("Title"), "GlowSize", TFormValue::Integer(0));
  EXPECT_EQ(title->contentsMargins(), QMargins(0, 0, 0, 0));
  // An inactive window's caption colour.
  model->SetValue(model->Form(), "WindowIsActive", TFormValue::Boolean(false));
  // After the window turns inactive, a fresh grab of the on-glass button shows the inactive
  // caption colour in its border.
  const QImage inactive = view.WidgetOf(*model->FindComponent("OnGlass"))->grab().toImage();
  EXPECT_EQ(inactive.pixel(1, 1) & 0xFFFFFF, 0xD7E4F2u);
}

}  // namespace
}  // namespace qov::wizard
