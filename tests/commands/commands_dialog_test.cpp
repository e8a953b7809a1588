// "Display Dialog" and "Hide Dialog", run by the interpreter with a scripted UI port that ends
// each showing as the test says.

#include "commands/commands_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/mscriptexec.h"
#include "engine/ui/headless_ui.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

using testing::InterpreterTest;

TShowDialogResult Ended(TDialogOutcome outcome, std::string custom = "") {
  return {outcome, std::move(custom), 0};
}

TEST(DialogResultWord, EveryOutcomeHasItsWord) {
  std::string scratch;
  EXPECT_EQ(DialogResultWord(TDialogOutcome::Modeless, "", scratch), "NOTMODAL");
  EXPECT_EQ(DialogResultWord(TDialogOutcome::Cancel, "", scratch), "CANCEL");
  EXPECT_EQ(DialogResultWord(TDialogOutcome::Next, "", scratch), "NEXT");
  EXPECT_EQ(DialogResultWord(TDialogOutcome::Back, "", scratch), "BACK");
  EXPECT_EQ(DialogResultWord(TDialogOutcome::Custom, "btnRepair", scratch), "BTNREPAIR");
  // A custom result keeps the loop's direction; the others set it.
  EXPECT_EQ(WizardStepFor(TDialogOutcome::Custom, -1), -1);
  EXPECT_EQ(WizardStepFor(TDialogOutcome::Cancel, 1), 0);
  EXPECT_EQ(WizardStepFor(TDialogOutcome::Back, 1), -1);
  EXPECT_EQ(WizardStepFor(TDialogOutcome::Next, -1), 1);
}

class DialogCommands : public InterpreterTest {};

TEST_F(DialogCommands, ModalPage_WritesTheResultWordIntoANewVariable) {
  ui_->AnswerShowDialog(Ended(TDialogOutcome::Custom, "btnCustom"));
  Add("Display Dialog", {"Welcome", "RESULT", "TRUE"});
  Run();
  EXPECT_EQ(Var("RESULT"), "BTNCUSTOM");
  EXPECT_EQ(Var("WINDOWHANDLE"), "0");
  const std::vector<std::string> calls = {"PrepareDialog", "ShowDialog", "FreeDialogs"};
  std::vector<std::string> names;
  for (const UiCall& call : ui_->Calls()) {
    if (call.Name != "ProcessMessages") names.push_back(call.Name);
  }
  EXPECT_EQ(names, calls);
  EXPECT_EQ(ui_->CallsNamed("ShowDialog")[0].Args, (std::vector<std::string>{"0", "modal"}));
}

TEST_F(DialogCommands, ModelessPage_KeepsItsWindowUntilHideDialog) {
  ui_->AnswerShowDialog({TDialogOutcome::Modeless, "", 4242});
  Add("Display Dialog", {"Progress", "RESULT", "FALSE"});
  Add("Set Variable", {"SEEN", "$WINDOWHANDLE$"});
  Add("Hide Dialog");
  Run();
  EXPECT_EQ(Var("RESULT"), "NOTMODAL");
  EXPECT_EQ(Var("SEEN"), "4242");
  EXPECT_EQ(Var("WINDOWHANDLE"), "0");
  EXPECT_EQ(ActiveDialogHandle, 0u);
  EXPECT_EQ(ui_->CallsNamed("HideDialog").size(), 1u);
}

TEST_F(DialogCommands, SilentModelessPage_StoresNoMadeUpHandle) {
  // The headless side shows nothing: no window, so the handle stays 0.
  ScopedUi headless(std::make_shared<HeadlessUi>());
  Add("Display Dialog", {"Progress", "RESULT", "FALSE"});
  Run();
  EXPECT_EQ(Var("RESULT"), "NOTMODAL");
  EXPECT_EQ(Var("WINDOWHANDLE"), "0");
}

TEST_F(DialogCommands, EveryShowing_StartsUncancelledWithAndWithoutADisplay) {
  // A cancel left from before the page (ABORT set by the script) is cleared by the showing in a
  // silent run as with a display, so the script goes the same way in both.
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "headless" : "with a display");
    NewScript();
    ScopedUi headless(silent ? std::shared_ptr<UiPort>(std::make_shared<HeadlessUi>())
                             : std::shared_ptr<UiPort>(ui_));
    Add("Set Variable", {"ABORT", "TRUE"});
    Add("Set Variable", {"BEFORE", "$TAVO_IsCancelled$"});
    Add("Display Dialog", {"Welcome", "RESULT", "TRUE"});
    Add("Set Variable", {"AFTER", "$TAVO_IsCancelled$"});
    Run();
    EXPECT_EQ(Var("BEFORE"), "TRUE");
    EXPECT_EQ(Var("AFTER"), "FALSE");
    EXPECT_EQ(Var("RESULT"), "NEXT");
  }
}

TEST_F(DialogCommands, Condition_SkipsThePageWhileTheVariableHasTheValue) {
  const struct {
    const char* skip;
    const char* condition;
    bool shown;
  } cases[] = {{"true", "$SKIPWELCOME$", false},
               {"TRUE", "SKIPWELCOME", false},
               {"FALSE", "$SKIPWELCOME$", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skip);
    NewScript();
    ui_ = std::make_shared<ScriptedUi>();
    ScopedUi scoped(ui_);
    Add("Set Variable", {"SKIPWELCOME", c.skip});
    Add("Set Variable", {"RESULT", "old"});
    Add("Display Dialog", {"Welcome", "RESULT", "TRUE", c.condition, "", "TRUE"});
    Run();
    EXPECT_EQ(Var("RESULT"), c.shown ? "NEXT" : "old");
    EXPECT_EQ(ui_->CallsNamed("ShowDialog").size(), c.shown ? 1u : 0u);
  }
}

TEST_F(DialogCommands, WizardLoop_NextBackAndCancelMoveBetweenPages) {
  // Welcome -> Next -> Licence -> Back -> Welcome -> Next -> Licence -> Next -> Folder -> Cancel.
  for (const TDialogOutcome outcome :
       {TDialogOutcome::Next, TDialogOutcome::Back, TDialogOutcome::Next, TDialogOutcome::Next,
        TDialogOutcome::Cancel}) {
    ui_->AnswerShowDialog(Ended(outcome));
  }
  Add("Set Variable", {"PAGES", ""});
  Add("Wizard Loop");
  Add("Display Dialog", {"Welcome", "R1"});
  Add("Display Dialog", {"License", "R2"});
  Add("Display Dialog", {"Folder", "R3"});
  Add("End");
  Add("Set Variable", {"AFTER", "yes"});
  Run();
  std::vector<std::string> shown;
  for (const UiCall& call : ui_->CallsNamed("ShowDialog")) shown.push_back(call.Args[0]);
  EXPECT_EQ(shown, (std::vector<std::string>{"2", "3", "2", "3", "4"}));
  EXPECT_EQ(Var("R1"), "NEXT");
  EXPECT_EQ(Var("R2"), "NEXT");
  EXPECT_EQ(Var("R3"), "CANCEL");
  EXPECT_EQ(Var("AFTER"), "yes");
  // Each page is detached before the next one is prepared.
  std::vector<std::string> order;
  for (const UiCall& call : ui_->Calls()) {
    if (call.Name == "DetachDialog" || call.Name == "PrepareDialog") {
      order.push_back(call.Name.substr(0, 1) + call.Args[0]);
    }
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"P2", "D2", "P3", "D3", "P2", "D2", "P3", "D3", "P4"}));
}

TEST_F(DialogCommands, HideDialog_HandsTheLastPageToTheNextPreparation) {
  ui_->AnswerShowDialog({TDialogOutcome::Modeless, "", 7});
  Add("Display Dialog", {"Progress", "", "FALSE"});
  Add("Hide Dialog");
  Add("Display Dialog", {"Finish", "R", "TRUE"});
  Run();
  EXPECT_EQ(ui_->CallsNamed("DetachDialog"), (std::vector<UiCall>{{"DetachDialog", {"0"}}}));
  EXPECT_EQ(Var("R"), "NEXT");
}

}  // namespace
}  // namespace qov::engine
