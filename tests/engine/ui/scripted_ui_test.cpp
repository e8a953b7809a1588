#include "engine/ui/scripted_ui.h"

#include <gtest/gtest.h>

namespace qov::engine {
namespace {

TEST(ScriptedUi, AnswersInOrderThenDefaults) {
  ScriptedUi ui;
  ui.AnswerMessageBox(kIdRetry);
  ui.AnswerMessageBox(kIdCancel);
  EXPECT_EQ(ui.MessageBox("c", "one", kMbRetryCancel), kIdRetry);
  EXPECT_EQ(ui.MessageBox("c", "two", kMbRetryCancel), kIdCancel);
  EXPECT_EQ(ui.MessageBox("c", "three", kMbYesNo | kMbDefButton2), kIdNo);

  ui.AnswerBrowseForFolder("C:\\Chosen");
  ui.AnswerBrowseForFolder(std::nullopt);
  std::string folder;
  EXPECT_TRUE(ui.BrowseForFolder("t", "C:\\", folder));
  EXPECT_EQ(folder, "C:\\Chosen");
  EXPECT_FALSE(ui.BrowseForFolder("t", "C:\\", folder));
  EXPECT_EQ(folder, "");
  EXPECT_FALSE(ui.BrowseForFolder("t", "C:\\", folder));  // none left: cancelled
}

TEST(ScriptedUi, PagesAndQuestionsAnswerInOrderThenDefaults) {
  ScriptedUi ui;
  ui.AnswerShowDialog({TDialogOutcome::Custom, "btnRepair", 0});
  ui.AnswerQuestion(TQuestionAnswer::YesToAll);
  EXPECT_EQ(ui.ShowDialog("2", true).CustomResult, "btnRepair");
  EXPECT_EQ(ui.ShowDialog("2", true).Outcome, TDialogOutcome::Next);  // none left
  EXPECT_EQ(ui.LoadDialog("5", "C:\\A.dfm"), 1u);
  const TShowDialogResult modeless = ui.ShowDialog("5", false);
  EXPECT_EQ(modeless.Outcome, TDialogOutcome::Modeless);
  EXPECT_EQ(modeless.Window, 2u);  // numbered on from the loaded pages
  EXPECT_EQ(ui.AskRetry("Error", "text"), TQuestionAnswer::YesToAll);
  EXPECT_EQ(ui.AskRetry("Error", "text"), TQuestionAnswer::No);
  EXPECT_EQ(ui.AskOverwrite("Overwrite", "text"), TQuestionAnswer::Yes);
  ui.SetTaskbarProgress(TTaskbarState::Paused, 3, 9);
  EXPECT_EQ(ui.CallsNamed("SetTaskbarProgress")[0].Args, (std::vector<std::string>{"8", "3", "9"}));
  EXPECT_EQ(ui.CallsNamed("ShowDialog")[2].Args, (std::vector<std::string>{"5", "modeless"}));
}

TEST(ScriptedUi, RecordsEveryCallWithItsArguments) {
  ScriptedUi ui;
  ui.SetStartupWindowsAvailable(false);
  EXPECT_FALSE(ui.ShowStartupWindows({"/p/setup.bmp", "C:\\T\\qov1\\"}));
  ui.MessageBox("Cap", "Text", kMbOk | kMbIconError, MessageBoxOwner::StartupWindow);
  ui.InitDialogs("C:\\T\\qov1\\");
  EXPECT_EQ(ui.LoadDialog("0", "C:\\T\\qov1\\A.dfm"), 1u);
  EXPECT_EQ(ui.LoadDialog("4", "C:\\T\\qov1\\B.dfm"), 2u);
  ui.SetStartupProgress(0, 2, 1);
  ui.FreeDialogs();

  const std::vector<UiCall> expected = {
      {"ShowStartupWindows", {"/p/setup.bmp", "C:\\T\\qov1\\"}},
      {"MessageBox", {"Cap", "Text", "16", "StartupWindow"}},
      {"InitDialogs", {"C:\\T\\qov1\\"}},
      {"LoadDialog", {"0", "C:\\T\\qov1\\A.dfm"}},
      {"LoadDialog", {"4", "C:\\T\\qov1\\B.dfm"}},
      {"SetStartupProgress", {"0", "2", "1"}},
      {"FreeDialogs", {}},
  };
  EXPECT_EQ(ui.Calls(), expected);
  EXPECT_EQ(ui.CallsNamed("LoadDialog").size(), 2u);
}

}  // namespace
}  // namespace qov::engine
