// The Browse buttons' folder browser: the emulated machine's drives and folders from its root
// view, driven by keys, and never the run's support folder.

#include "wizard/qtui/folder_browser.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

class FolderBrowser : public ::testing::Test {
 protected:
  static constexpr const char* kTemp = "C:\\Users\\Public\\Temp\\";
  static constexpr const char* kSupport = "C:\\Users\\Public\\Temp\\qov1\\";

  FolderBrowser() {
    TestApplication();
    platform::CreateDirectories(std::string(kSupport) + "forms");
    platform::CreateDirectories(std::string(kTemp) + "keep");
    platform::CreateDirectories("C:\\Apps\\Demo");
    platform::ToHostPath(kSupport, support_);
  }

  qov::testing::ScopedPrefix prefix_;
  fs::path support_;
};

TEST_F(FolderBrowser, TheSupportFolderIsOfferedByNoDrive) {
  fs::path tempHost;
  ASSERT_EQ(platform::ToHostPath(kTemp, tempHost), platform::kErrorSuccess);
  // The same folder through Z:, the host's root.
  std::string throughZ = "Z:" + tempHost.string();
  for (char& c : throughZ) c = c == '/' ? '\\' : c;
  EXPECT_EQ(BrowsableFolders(kTemp, support_),
            (std::vector<std::string>{std::string(kTemp) + "keep"}));
  EXPECT_EQ(BrowsableFolders(throughZ, support_), (std::vector<std::string>{throughZ + "\\keep"}));
  // Without a folder to keep back, it is there.
  EXPECT_EQ(BrowsableFolders(kTemp, {}).size(), 2u);
}

TEST_F(FolderBrowser, OpensAtTheMachinesRootAndAnswersTheFolderChosenByKeys) {
  TFolderBrowser browser(nullptr, "Choose the destination folder", "", support_);
  QTreeWidget& tree = browser.Tree();
  QStringList drives;
  std::string startsAt;
  bool okAtStart = true;
  std::string chosen;
  QTimer::singleShot(20, [&] {
    startsAt = tree.currentItem()->text(0).toStdString();
    okAtStart = browser.findChild<QPushButton*>()->isEnabled();
    for (int i = 0; i < tree.topLevelItem(0)->childCount(); ++i) {
      drives << tree.topLevelItem(0)->child(i)->text(0);
    }
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_Down);   // the drive C:
    QTest::keyClick(&tree, Qt::Key_Right);  // opened
    QTest::keyClick(&tree, Qt::Key_Down);   // its first folder
    chosen = browser.Folder();
    fs::create_directories(kPictures);
    browser.grab().save(QString::fromStdString((kPictures / "FolderBrowser.png").string()));
    QTest::keyClick(&tree, Qt::Key_Return);
  });
  ASSERT_EQ(browser.exec(), QDialog::Accepted);
  EXPECT_EQ(startsAt, "Computer");
  EXPECT_FALSE(okAtStart);  // the root view is no folder
  EXPECT_EQ(drives.join(",").toStdString(), "C:\\,Z:\\");
  EXPECT_EQ(chosen, "C:\\Apps");
  EXPECT_EQ(browser.Folder(), "C:\\Apps");
}

TEST_F(FolderBrowser, AGivenFolderIsOpenedAndChosen) {
  TFolderBrowser browser(nullptr, "", "c:\\apps\\demo\\", support_);
  EXPECT_EQ(browser.Folder(), "C:\\Apps\\Demo");
  TFolderBrowser unknown(nullptr, "", "C:\\Apps\\Missing", support_);
  EXPECT_EQ(unknown.Folder(), "C:\\Apps");  // as far as the machine has it
}

}  // namespace
}  // namespace qov::wizard
