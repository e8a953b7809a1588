#include "actions/msi/msi_ui_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "engine/script/main_thread_queue.h"
#include "engine/script/runtime_services.h"
#include "engine/ui/scripted_ui.h"
#include "engine/vars/VariableManager.h"
#include "platform/msi/msi_service.h"

namespace qov::actions {
namespace {

namespace msi = platform::msi;

TEST(ParseProgressRecord, ReadsFieldsInTheirOrderUntilTheFirstBadPlace) {
  const struct {
    const char* text;
    std::int64_t expected[4];
  } kCases[] = {
      {"1: 0 2: 1500 3: 0 4: 1", {0, 1500, 0, 1}},
      {"1: 2 2: 25", {2, 25, 0, 0}},
      {"2: 7 1: 3", {7, 3, 0, 0}},        // by position, not by digit
      {"1: 2 2: -5 3: 1", {2, 0, 0, 0}},  // a sign ends the parse
      {"1:2", {0, 0, 0, 0}},              // no blank after the colon
      {"5: 1", {0, 0, 0, 0}},             // not a field digit
      {"", {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    std::int64_t fields[4];
    ParseProgressRecord(c.text, fields);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fields[i], c.expected[i]) << c.text << " slot " << i;
  }
}

TEST(ApplyProgressRecord, ResetsAddsAndRunsBackwards) {
  TMsiPhaseState state;
  auto apply = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
    const std::int64_t fields[4] = {a, b, c, 0};
    ApplyProgressRecord(state, fields);
  };
  apply(0, 1000, 0);  // reset, forward
  EXPECT_EQ(state.ProgressMax, 1000);
  apply(2, 300, 0);
  EXPECT_EQ(state.ProgressPosition, 300);
  apply(3, 200, 0);  // total addition
  EXPECT_EQ(state.ProgressMax, 1200);
  apply(1, 40, 1);  // ticks per action data
  EXPECT_EQ(state.TicksPerActionData, 40);
  apply(0, 0, 1);  // a reset with total 0 keeps the total; rollback runs backwards
  EXPECT_EQ(state.ProgressMax, 1200);
  EXPECT_EQ(state.ProgressPosition, 0);
  EXPECT_EQ(state.ProgressDirection, -1);
  apply(2, 50, 0);
  EXPECT_EQ(state.ProgressPosition, -50);
}

TEST(ActionStartText, KeepsTheDescriptionAfterTheFirstPeriod) {
  EXPECT_EQ(ActionStartText("Action 12:00:00: InstallFiles. Copying new files"),
            "Copying new files");
  EXPECT_EQ(ActionStartText("No period here"), "No period here");
  EXPECT_EQ(ActionStartText("Ends."), "");
}

class HandlerTest : public ::testing::Test {
 protected:
  HandlerTest() {
    engine::GlobalVariableManager->Clear();
    engine::SetScriptVariable("TAVO_thCancelled", "FALSE", "test");
    MsiPhaseState() = TMsiPhaseState();
    MsiPhaseState().UiSilent = true;
  }
  ~HandlerTest() override { engine::GlobalVariableManager->Clear(); }
};

TEST_F(HandlerTest, SilentRunAnswersWithoutBoxesAndKeepsTheLastError) {
  EXPECT_EQ(MsiExternalUIHandler(nullptr, msi::kInstallMessageError | 5, "Error 1310. Disk."), 1);
  EXPECT_EQ(MsiExternalUIHandler(nullptr, msi::kInstallMessageFatalExit, "Fatal."), 0);
  EXPECT_EQ(MsiPhaseState().LastInstallerMessage, "Fatal.");
  EXPECT_EQ(MsiExternalUIHandler(nullptr, msi::kInstallMessageResolveSource, ""), 0);
  EXPECT_EQ(MsiExternalUIHandler(nullptr, 0x20000000u, "unknown kind"), 0);
}

TEST_F(HandlerTest, ProgressReachesTheVariablesAndACancelIsAnswered) {
  MsiExternalUIHandler(nullptr, msi::kInstallMessageProgress, "1: 0 2: 800 3: 0 4: 1");
  MsiExternalUIHandler(nullptr, msi::kInstallMessageActionStart,
                       "Action 10:00:00: InstallFiles. Copying new files");
  EXPECT_EQ(MsiExternalUIHandler(nullptr, msi::kInstallMessageProgress, "1: 2 2: 200"), 1);
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thProgress"), "200");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thMax"), "800");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thProgressText"), "Copying new files");
  engine::SetScriptVariable("TAVO_thCancelled", "TRUE", "test");
  EXPECT_EQ(MsiExternalUIHandler(nullptr, msi::kInstallMessageActionData, "File: a"),
            msi::kIdCancel);
}

// A value the handler wrote is not written again while it stays, but each call of the installer
// starts over: what wrote the variables between calls (the wait for another installation) is
// overwritten by the next message even where the installer's value did not change.
TEST_F(HandlerTest, EachInstallerCallWritesEveryProgressValueAgain) {
  MsiExternalUIHandler(nullptr, msi::kInstallMessageProgress, "1: 0 2: 800 3: 0 4: 1");
  MsiExternalUIHandler(nullptr, msi::kInstallMessageActionData, "File: a");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thProgressText"), "File: a");
  engine::SetScriptVariable("TAVO_thMax", "100", "test");
  engine::SetScriptVariable("TAVO_thProgress", "100", "test");
  MsiPhaseState().Published = {};
  MsiExternalUIHandler(nullptr, msi::kInstallMessageActionData, "File: b");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thMax"), "800");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thProgress"), "0");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thProgressText"), "File: b");
}

// The installer asks from its own thread; its box is made on the main thread, where every window is
// made, while the main thread waits for the installer (a box drawn on another thread crashed).
TEST_F(HandlerTest, AQuestionFromTheInstallersThreadIsAskedOnTheMainThread) {
  class ThreadNotingUi : public engine::ScriptedUi {
   public:
    int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                   engine::MessageBoxOwner owner) override {
      AskedOn = std::this_thread::get_id();
      return ScriptedUi::MessageBox(caption, text, style, owner);
    }
    std::thread::id AskedOn;
  };
  auto ui = std::make_shared<ThreadNotingUi>();
  ui->AnswerMessageBox(engine::kIdCancel);
  const engine::ScopedUi scoped(ui);
  engine::SetMainThread();
  MsiPhaseState().UiSilent = false;
  std::atomic<bool> done = false;
  int answer = 0;
  std::thread installer([&] {
    answer = MsiExternalUIHandler(nullptr, msi::kInstallMessageError | engine::kMbRetryCancel,
                                  "Error 1310. Denied.");
    done = true;
    engine::WakeMainThread();
  });
  while (!done) {
    engine::WaitForMainThreadWork(std::chrono::milliseconds(100));
    engine::DrainMainThreadQueue();
  }
  installer.join();
  EXPECT_EQ(ui->AskedOn, std::this_thread::get_id());
  EXPECT_EQ(answer, engine::kIdCancel);
}

}  // namespace
}  // namespace qov::actions
