// The start-up windows and the language dialog, built and photographed offscreen.

#include "wizard/qtui/startup_windows.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <filesystem>

#include "platform/files/file_io.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "wizard/qtui/language_dialog.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

TEST(PlaceStartupWindows, TheSplashCentredAndThePreparingWindowKeptOnTheScreen) {
  // A 600 x 400 splash on a 1024 x 768 screen.
  const TStartupPlacement small = PlaceStartupWindows(true, 600, 400, 200, 50, 1024, 768);
  EXPECT_EQ(small.SplashLeft, 212);
  EXPECT_EQ(small.SplashTop, 184);
  EXPECT_EQ(small.InitLeft, 562);
  EXPECT_EQ(small.InitTop, 609);
  // A window too tall and too wide for that place is pulled up and left.
  const TStartupPlacement large = PlaceStartupWindows(true, 600, 400, 500, 120, 1024, 768);
  EXPECT_EQ(large.InitTop, 768 - 120 - 45);
  EXPECT_EQ(large.InitLeft, 1024 - 500 - 25);
  // Without a splash the preparing window is centred.
  const TStartupPlacement alone = PlaceStartupWindows(false, 0, 0, 369, 89, 1024, 768);
  EXPECT_EQ(alone.InitLeft, 327);
  EXPECT_EQ(alone.InitTop, 339);
}

TEST(StartupWindows, PreparingWindowWithLogoMessageAndBar) {
  testing::TestApplication();
  qov::testing::TempDir dir;
  const std::string logo = (dir.Path() / "sorvanta.png").string();
  ASSERT_TRUE(WriteLogoResource(logo));
  TSetupInit window;
  window.LoadLogo(logo);
  window.ProgressBar().setRange(0, 4);
  window.ProgressBar().setValue(2);
  window.show();
  const QImage picture = window.grab().toImage();
  fs::create_directories(kPictures);
  picture.save(QString::fromStdString((kPictures / "SetupInit.png").string()));
  EXPECT_EQ(picture.size(), QSize(369, 89));
  EXPECT_EQ(picture.pixelColor(16 + 16, 16 + 6), QColor(0x1F, 0x5F, 0xA8));  // the logo
  EXPECT_NE(picture.pixel(16 + 80, 64), picture.pixel(16 + 300, 64));        // half the bar filled
}

TEST(LanguageDialog, ListsTheLanguagesWithThePreselectedOne) {
  testing::TestApplication();
  TSetLanguage dialog({"English", "German", "French"}, 1);
  dialog.show();
  EXPECT_EQ(dialog.size(), QSize(241, 127));
  EXPECT_EQ(dialog.LangCombo().count(), 3);
  EXPECT_EQ(dialog.LangCombo().currentText(), "German");
  EXPECT_EQ(dialog.windowTitle(), "Select Setup Language");
  fs::create_directories(kPictures);
  dialog.grab().save(QString::fromStdString((kPictures / "SetLanguage.png").string()));
  dialog.reject();  // the close box and Cancel give the Cancel result
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace qov::wizard
