// The worker's questions outside silent mode: the retry question's answers and the bound on
// automatic retries, and the overwrite question.

#include "actions/native/native_thread.h"

#include <gtest/gtest.h>

#include <memory>

#include "actions/native/native_engine.h"
#include "engine/script/engine_globals.h"
#include "engine/ui/scripted_ui.h"
#include "engine/vars/VariableManager.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using engine::TQuestionAnswer;

class Questions : public NativeFixture {
 protected:
  Questions() : ui_(std::make_shared<engine::ScriptedUi>()), scope_(ui_) {
    engine::SilentMode = false;
  }
  // A write that is refused: each try asks, or retries by itself.
  int RefusedWrite() {
    const ScopedFaults faults("HKCU\\Software\\Locked=access_denied");
    return RunAction("Write Registry", {"FALSE", "1", "Software\\Locked", "V", "1", "STRING"});
  }
  int Asked() const { return static_cast<int>(ui_->CallsNamed("AskRetry").size()); }
  std::string Var(const char* name) { return engine::GlobalVariableManager->GetValue(name); }

  std::shared_ptr<engine::ScriptedUi> ui_;
  engine::ScopedUi scope_;
};

TEST_F(Questions, RetryAnswers) {
  struct Case {
    const char* why;
    std::vector<TQuestionAnswer> answers;
    int result;
    int asked;
    const char* nativeError;
    const char* cancelled;
  };
  const Case cases[] = {
      {"No skips the step", {TQuestionAnswer::No}, 1, 1, "", ""},
      {"No to All skips it and every later failure",
       {TQuestionAnswer::NoToAll},
       1,
       1,
       "IGNORE",
       ""},
      {"Cancel ends the action cancelled", {TQuestionAnswer::Cancel}, 0, 1, "", "TRUE"},
      {"Yes asks again after the next failure",
       {TQuestionAnswer::Yes, TQuestionAnswer::No},
       1,
       2,
       "",
       ""},
      // Yes to All retries by itself, but only so often: then it asks after all.
      {"Yes to All retries a bounded number of times",
       {TQuestionAnswer::YesToAll, TQuestionAnswer::No},
       1,
       2,
       "RETRY",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "");
    engine::GlobalVariableManager->SetValue("TAVO_IsCancelled", "");
    const int askedBefore = Asked();
    for (const TQuestionAnswer answer : c.answers) ui_->AnswerQuestion(answer);
    EXPECT_EQ(RefusedWrite(), c.result);
    EXPECT_EQ(Asked() - askedBefore, c.asked);
    EXPECT_EQ(Var("NATIVE_ERROR"), c.nativeError);
    EXPECT_EQ(Var("TAVO_IsCancelled"), c.cancelled);
  }
}

TEST_F(Questions, OverwriteIsAskedOnlyWhenTheRulesLeaveItOpen) {
  // Source and target without version: the newer modification time decides, then the question.
  testing::WriteFile(Host("C:\\src.txt"), "new");
  testing::WriteFile(Host("C:\\dst.txt"), "old");
  std::filesystem::last_write_time(
      Host("C:\\dst.txt"),
      std::filesystem::last_write_time(Host("C:\\src.txt")) - std::chrono::hours(1));
  TNativeThread worker("Install Files", "", 1);
  bool overwrite = false;
  ui_->AnswerQuestion(TQuestionAnswer::No);
  EXPECT_FALSE(worker.AskOverwrite("C:\\src.txt", "C:\\dst.txt", overwrite));
  EXPECT_FALSE(overwrite);
  EXPECT_FALSE(worker.AskOverwrite("C:\\src.txt", "C:\\missing.txt", overwrite));
  EXPECT_TRUE(overwrite) << "a missing target is never asked about";
  engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
  EXPECT_FALSE(worker.AskOverwrite("C:\\src.txt", "C:\\dst.txt", overwrite));
  EXPECT_TRUE(overwrite) << "ALWAYS and a newer source";
  EXPECT_FALSE(worker.AskOverwrite("C:\\dst.txt", "C:\\src.txt", overwrite));
  EXPECT_FALSE(overwrite) << "ALWAYS keeps a newer target without asking";
  EXPECT_EQ(ui_->CallsNamed("AskOverwrite").size(), 1u);
}

}  // namespace
}  // namespace qov::actions
