// The port qovstub installs until its Qt side is needed, with a scripted port as that side.

#include "wizard/startup/qt_ui_module.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/ui/scripted_ui.h"

namespace qov::wizard {
namespace {

class LazyQtUiTest : public ::testing::Test {
 protected:
  void SetUp() override { wasSilent_ = engine::SilentMode.load(); }
  void TearDown() override { engine::SilentMode = wasSilent_; }

  engine::ScriptedUi real_;
  std::vector<std::string> events_;
  std::vector<std::string> failing_;  // dialog files whose check throws
  TLazyQtUi lazy_{
      [this](const char* dialogFolder) {
        events_.push_back(std::string("open ") + (dialogFolder != nullptr ? dialogFolder : "-"));
        return &real_;
      },
      [this] { events_.push_back("close"); },
      [this](std::string_view dialogFile) {
        events_.push_back("check " + std::string(dialogFile));
        for (const std::string& file : failing_) {
          if (file == dialogFile) throw std::runtime_error("Cannot open file");
        }
      }};

 private:
  bool wasSilent_ = false;
};

// A silent run reads its pages at start-up and opens no window: a run that never shows a page
// never loads the Qt side.
TEST_F(LazyQtUiTest, SilentPreloadChecksEveryPageAndOpensNothing) {
  engine::SilentMode = true;
  lazy_.ExpectDialogs();
  lazy_.InitDialogs("C:\\Temp\\qov1\\");
  EXPECT_EQ(lazy_.LoadDialog("1", "C:\\Temp\\qov1\\Welcome.dfm"), 0u);
  lazy_.LoadDialog("3", "C:\\Temp\\qov1\\License.dfm");
  lazy_.FreeDialogs();
  lazy_.Close();
  EXPECT_EQ(events_, (std::vector<std::string>{"check C:\\Temp\\qov1\\Welcome.dfm",
                                               "check C:\\Temp\\qov1\\License.dfm"}));
  EXPECT_TRUE(real_.Calls().empty());
}

// The first call that needs a window opens the Qt side, which learns that pages come and loads
// the kept ones in their order before it answers.
TEST_F(LazyQtUiTest, FirstWindowCallLoadsTheKeptPagesInOrder) {
  engine::SilentMode = true;
  lazy_.ExpectDialogs();
  lazy_.InitDialogs("C:\\Temp\\qov1\\");
  lazy_.LoadDialog("1", "C:\\Temp\\qov1\\Welcome.dfm");
  lazy_.LoadDialog("3", "C:\\Temp\\qov1\\License.dfm");
  lazy_.ShowDialog("1", true);
  EXPECT_EQ(events_.back(), "open C:\\Temp\\qov1\\");
  EXPECT_EQ(real_.CallNames(),
            (std::vector<std::string>{"ExpectDialogs", "LoadDialog", "LoadDialog", "ShowDialog"}));
  EXPECT_EQ(real_.CallsNamed("LoadDialog")[1].Args,
            (std::vector<std::string>{"3", "C:\\Temp\\qov1\\License.dfm"}));
}

// A page that cannot be read fails its preload as loading it would, and is not kept; pages
// freed before the Qt side opened are not loaded by it.
TEST_F(LazyQtUiTest, FailedAndFreedPagesAreNotLoadedLater) {
  engine::SilentMode = true;
  failing_ = {"C:\\Temp\\qov1\\Broken.dfm"};
  lazy_.InitDialogs("C:\\Temp\\qov1\\");
  EXPECT_THROW(lazy_.LoadDialog("2", "C:\\Temp\\qov1\\Broken.dfm"), std::runtime_error);
  lazy_.LoadDialog("1", "C:\\Temp\\qov1\\Welcome.dfm");
  lazy_.FreeDialogs();
  lazy_.ShowDialog("1", true);
  EXPECT_TRUE(real_.CallsNamed("LoadDialog").empty());
}

// A shown run loads its pages on the Qt side at once, unchecked here.
TEST_F(LazyQtUiTest, ShownRunLoadsPagesOnTheQtSideAtOnce) {
  engine::SilentMode = false;
  lazy_.ExpectDialogs();
  lazy_.LoadDialog("1", "C:\\Temp\\qov1\\Welcome.dfm");
  EXPECT_EQ(events_, (std::vector<std::string>{"open -"}));
  EXPECT_EQ(real_.CallNames(), (std::vector<std::string>{"ExpectDialogs", "LoadDialog"}));
}

}  // namespace
}  // namespace qov::wizard
