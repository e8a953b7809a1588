// A loaded page as the user sees it: its picture on the offscreen platform, and its events.

#include "wizard/dialogs/uPool.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/dialog_rules.h"

namespace qov::wizard {
namespace {

using namespace testing;

// The page file the tests load. SetUp writes ShotPage() to it before each test.
constexpr const char* kFile = "C:\\setup\\Shot.dfm";

// The page is 320 by 200 client pixels. It holds a navy panel at 10,10 (100 by 60), a red shape at
// 150,20 (60 by 40), a 20 by 20 green PNG at 150,100, a check box and a Next button wired to
// Button1Click. The pixel checks below depend on these bounds.
std::string ShotPage() {
  // The picture's colour (0,160,0) is the exact value the screenshot test expects inside the
  // image.
  const std::string green = EncodedImage("PNG", 20, 20, QColor(0, 160, 0));
  return WriteFormFile(
      Obj("TPoolTemplate", "Shot",
          {P("ClientWidth", 320), P("ClientHeight", 200), P("Caption", "Shot")},
          {Obj("TPanel", "Panel1",
               Join(Bounds(10, 10, 100, 60), {I("Color", "clNavy"), I("BevelOuter", "bvNone")})),
           Obj("TShape", "Shape1",
               Join(Bounds(150, 20, 60, 40), {I("Brush.Color", "clRed"), I("Pen.Color", "clRed")})),
           Obj("TImage", "Image1",
               Join(Bounds(150, 100, 20, 20),
                    {P("Picture.Data", TFormValue::Binary(MakePictureData("TPngImage", green)))})),
           Obj("TRzCheckBox", "CheckBox1", Join(Bounds(10, 120, 120, 17), {P("Caption", "Agree")})),
           Obj("TButton", "Button1",
               Join(Bounds(230, 165, 75, 25),
                    {P("Caption", "Next"), P("Tag", 1), I("OnClick", "Button1Click")}))}));
}

class PoolTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared QApplication must exist before any widget is built from the file.
    TestApplication();
    ASSERT_EQ(platform::CreateDirectories("C:\\setup"), platform::kErrorSuccess);
    ASSERT_EQ(platform::WriteWholeFile(kFile, ShotPage()), platform::kErrorSuccess);
  }
  qov::testing::ScopedPrefix prefix_;
};

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST_F(PoolTemplateTest, Screenshot_ShowsTheControlsWhereTheFilePutsThem) {
  // CreateFromFile builds the window without showing it, yet grab() still renders it.
  const auto form = TPoolTemplate::CreateFromFile(kFile);
  ASSERT_NE(form->Window(), nullptr);
  EXPECT_FALSE(form->Window()->isVisible());  // loaded hidden
  EXPECT_EQ(form->Window()->windowTitle(), "Shot");
  const QImage shot = form->Window()->grab().toImage();
  // The picture is saved under the build folder for a person to look at; no assertion reads the
  // saved file.
  QDir().mkpath(QOV_BUILD_DIR "/screenshots");
  shot.save(QOV_BUILD_DIR "/screenshots/dialog_page.png");

  // The grab matches ClientWidth by ClientHeight, so pixel coordinates are client coordinates.
  ASSERT_EQ(shot.size(), QSize(320, 200));
  EXPECT_EQ(At(shot, 300, 150), QColor(0xF0, 0xF0, 0xF0));  // the form's button face
  // The panel covers x 10 to 109 and y 10 to 69 (Left 10 plus Width 100). So 12,12 and 108,68 are
  // inside it, and 111,71 falls just past its far corner.
  EXPECT_EQ(At(shot, 12, 12), QColor(0, 0, 0x80));          // panel corner
  EXPECT_EQ(At(shot, 108, 68), QColor(0, 0, 0x80));         // and its far corner
  EXPECT_EQ(At(shot, 111, 71), QColor(0xF0, 0xF0, 0xF0));   // just outside it
  // The shape spans x 150 to 209 and y 20 to 59, so 180,40 is red. The image spans 150 to 169 by
  // 100 to 119, so 160,110 is green and 175,110 is form face.
  EXPECT_EQ(At(shot, 180, 40), QColor(0xFF, 0, 0));         // shape
  EXPECT_EQ(At(shot, 160, 110), QColor(0, 160, 0));         // picture
  EXPECT_EQ(At(shot, 175, 110), QColor(0xF0, 0xF0, 0xF0));  // beside the picture

  // A rule hides the panel: the next picture shows the form behind it.
  ApplyRules(form->Model(), {"IF (CheckBox1.Checked = False)  THEN  Panel1.Visible := False;"});
  const QImage after = form->Window()->grab().toImage();
  EXPECT_EQ(At(after, 50, 40), QColor(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(At(after, 180, 40), QColor(0xFF, 0, 0));
}

TEST_F(PoolTemplateTest, EventProperties_RunTheHandlerTheyName) {
  const auto form = TPoolTemplate::CreateFromFile(kFile);
  form->Window()->show();
  int clicks = 0;
  std::string sender;
  // The handler is registered as BUTTON1CLICK while the file names Button1Click, so the lookup
  // ignores case. The handler receives the form and the sending component and may set
  // DialogResult.
  form->SetHandler("BUTTON1CLICK", [&](TPoolTemplate& f, TDialogComponent& c) {
    ++clicks;
    sender = c.Name();
    f.DialogResult = 6;
  });
  // WidgetOf maps a model component to the widget that stands for it, so the test can click the
  // real control.
  QWidget* button = form->View()->WidgetOf(*form->Model().FindComponent("Button1"));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, "Button1");
  EXPECT_EQ(form->DialogResult, 6);
  // The check box names no handler: clicking it runs nothing.
  QTest::mouseClick(form->View()->WidgetOf(*form->Model().FindComponent("CheckBox1")),
                    Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(form->Model().FindComponent("CheckBox1")->TextValue("Checked"), "True");
}

}  // namespace
}  // namespace qov::wizard
