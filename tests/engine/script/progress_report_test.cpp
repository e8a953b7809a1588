#include "engine/script/progress_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "engine/script/engine_globals.h"
#include "engine/script/runtime_services.h"
#include "engine/ui/scripted_ui.h"
#include "engine/vars/VariableManager.h"
#include "engine/vars/hash_table.h"

namespace qov::engine {
namespace {

class ProgressReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    GlobalVariableManager->Clear();
    for (const char* name : {"TAVO_thProgress", "TAVO_thMax", "TAVO_thMin"}) Set(name, "0");
    Set("TAVO_thProgressText", "");
    Set("TAVO_LastDelegateTick", "0");
  }
  void TearDown() override {
    ResetEngineGlobals();
    GlobalVariableManager->Clear();
  }
  static void Set(const char* name, const char* value) {
    GlobalVariableManager->SetVariable(name, value);
  }
  static std::string Get(const char* name) { return GlobalVariableManager->GetValue(name); }
  // The four progress values: text | position | max | min.
  static std::string Progress() {
    return Get("TAVO_thProgressText") + "|" + Get("TAVO_thProgress") + "|" + Get("TAVO_thMax") +
           "|" + Get("TAVO_thMin");
  }

  std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
  ScopedUi scoped_{ui_};
};

TEST_F(ProgressReport, Report_WritesWhatItIsGivenAndStampsTheHeartbeat) {
  const struct {
    const char* why;
    const char* text;
    std::int64_t position;
    const char* expected;
  } cases[] = {
      {"numbers and text", "Copying", 5, "Copying|5|10|1"},
      {"-1 leaves the numbers", "Only text", -1, "Only text|5|10|1"},
      {"$IGNORE$ leaves the text", "$IGNORE$", 7, "Only text|7|10|1"},
      {"both: only the heartbeat", "$IGNORE$", -1, "Only text|7|10|1"},
      {"an empty text empties it", "", -1, "|7|10|1"},
      {"$TAVO$ writes back what is there", "$TAVO$", 0, "|7|10|1"},
      {"a 64-bit maximum", "big", 8589934592, "big|8589934592|10|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Set("TAVO_LastDelegateTick", "x");
    ReportProgress(c.text, c.position, 10, 1);
    EXPECT_EQ(Progress(), c.expected);
    EXPECT_NE(Get("TAVO_LastDelegateTick"), "x");
  }
}

TEST_F(ProgressReport, Report_FromManyWorkersKeepsEveryValueANumber) {
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([w] {
      for (int i = 0; i < 200; ++i) ReportProgress("w" + std::to_string(w), i, 200, 0);
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_NO_THROW(ReportProgress("$TAVO$", 0, 0, 0));
  EXPECT_EQ(Get("TAVO_thProgress"), "199");
}

TEST_F(ProgressReport, ReportFromVariables_ANonNumberIsAConversionError) {
  Set("TAVO_thMax", "lots");
  EXPECT_THROW(ReportProgress("$TAVO$", 0, 0, 0), EConvertError);
}

TEST_F(ProgressReport, Refresh_CopiesTheCancelRequestAndShowsTheProgress) {
  Set("TAVO_IsCancelled", "true");
  Set("TAVO_thProgressText", "Working");
  Set("TAVO_thProgress", "3");
  Set("TAVO_thMax", "9");
  EXPECT_TRUE(RefreshProgress("$TAVO$", true, 0, 0, 0));
  EXPECT_EQ(Get("TAVO_thCancelled"), "TRUE");
  EXPECT_EQ(ui_->CallsNamed("ShowProgress"),
            (std::vector<UiCall>{{"ShowProgress", {"Working", "3", "9", "0"}}}));

  Set("TAVO_IsCancelled", "FALSE");
  EXPECT_FALSE(RefreshProgress("Given", false, 1, 2, 0));
  EXPECT_EQ(Get("TAVO_thCancelled"), "TRUE");  // not synchronised this time
  EXPECT_EQ(ui_->CallsNamed("ShowProgress").back().Args,
            (std::vector<std::string>{"Given", "1", "2", "0"}));
}

TEST_F(ProgressReport, Refresh_InSilentModeCopiesTheCancelButShowsNothing) {
  SilentMode = true;
  Set("TAVO_IsCancelled", "TRUE");
  EXPECT_TRUE(RefreshProgress("$TAVO$", true, 0, 0, 0));
  EXPECT_EQ(Get("TAVO_thCancelled"), "TRUE");
  EXPECT_TRUE(ui_->CallsNamed("ShowProgress").empty());
}

}  // namespace
}  // namespace qov::engine
