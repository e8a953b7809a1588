#include "engine/ui/headless_ui.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/tracelog/tracelog.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

TEST(HeadlessUi, MessageBoxGoesToStderrAndTheTraceAndAnswersItsDefault) {
  qov::testing::ScopedPrefix prefix;
  qov::testing::TempDir dir;
  const auto log = dir.Path() / "trace.log";
  ResetTraceLog();
  SetLogFileName(platform::ToWindowsPath(log));

  std::ostringstream errors;
  HeadlessUi ui(errors);
  EXPECT_EQ(ui.MessageBox("Caption", "First line\r\nsecond\nthird", kMbYesNo | kMbDefButton2),
            kIdNo);
  EXPECT_EQ(ui.MessageBox("Caption", "Done", kMbOk | kMbIconInformation), kIdOk);

  EXPECT_EQ(errors.str(), "Caption: First line second third\nCaption: Done\n");
  EXPECT_EQ(platform::Utf16LeToUtf8(qov::testing::ReadFile(log)),
            "  < MessageBox Caption: First line second third >\r\n"
            "  < MessageBox Caption: Done >\r\n");
  SetLogFileName("");
  ResetTraceLog();
}

// Nobody clicks, so an answer that brings the same question back would loop for ever.
TEST(HeadlessUi, AnUnattendedBoxIsNeverAnsweredRetry) {
  struct Case {
    std::uint32_t style;
    int answer;
  };
  const Case cases[] = {
      {kMbRetryCancel, kIdCancel},
      {kMbAbortRetryIgnore | kMbDefButton2, kIdAbort},
      {kMbAbortRetryIgnore | kMbDefButton3, kIdIgnore},
      {kMbYesNoCancel, kIdYes},
      {kMbOkCancel | kMbDefButton2, kIdCancel},
  };
  std::ostringstream errors;
  HeadlessUi ui(errors);
  EXPECT_FALSE(ui.HasUser());
  for (const Case& c : cases) {
    EXPECT_EQ(UnattendedMessageBoxResult(c.style), c.answer) << c.style;
    EXPECT_EQ(ui.MessageBox("Caption", "Text", c.style), c.answer) << c.style;
  }
}

TEST(HeadlessUi, ShowsNothingAndCancelsFolderBrowsing) {
  std::ostringstream errors;
  HeadlessUi ui(errors);
  EXPECT_FALSE(ui.ShowStartupWindows({"/x/setup.bmp", "C:\\Temp\\qov1\\"}));
  std::string folder = "previous";
  EXPECT_FALSE(ui.BrowseForFolder("Pick", "C:\\", folder));
  EXPECT_EQ(folder, "");
  EXPECT_EQ(errors.str(), "");
}

TEST(HeadlessUi, PagesEndWithNextAndQuestionsAnswerAsNobodyClicking) {
  std::ostringstream errors;
  HeadlessUi ui(errors);
  EXPECT_EQ(ui.ShowDialog("3", true).Outcome, TDialogOutcome::Next);
  const TShowDialogResult modeless = ui.ShowDialog("3", false);
  EXPECT_EQ(modeless.Outcome, TDialogOutcome::Modeless);
  EXPECT_EQ(modeless.Window, 0u);  // no window was made
  // A retry question gets No, as a silent run answers; an overwrite question its default, Yes.
  EXPECT_EQ(ui.AskRetry("Error", "Cannot write"), TQuestionAnswer::No);
  EXPECT_EQ(ui.AskOverwrite("Overwrite", "C:\\a.dll"), TQuestionAnswer::Yes);
  EXPECT_EQ(errors.str(), "Error: Cannot write\nOverwrite: C:\\a.dll\n");
  EXPECT_EQ(ui.ScreenDpi(), -1);
  EXPECT_TRUE(ui.TopLevelWindows().empty());
  int selected = 2;
  EXPECT_TRUE(ui.ChooseLanguage({"English", "German", "French"}, selected));
  EXPECT_EQ(selected, 2);
}

}  // namespace
}  // namespace qov::engine
