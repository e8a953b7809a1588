// "Terminate Program" against the windows of the scripted UI port (setups run as their own
// process have no windows to close).
#include <gtest/gtest.h>

#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

class TerminateProgram : public testing::InterpreterTest {
 protected:
  // Three windows; each Close counts on its own counter.
  void SetWindows() {
    ui_->SetTopLevelWindows({
        {"Notepad", "notes.txt - Notepad", [this] { ++closed_[0]; }},
        {"AcmeMain", "Acme Setup", [this] { ++closed_[1]; }},
        {"AcmeMain", "Acme Monitor", [this] { ++closed_[2]; }},
    });
  }
  int closed_[3] = {0, 0, 0};
};

TEST_F(TerminateProgram, ClosesTheFirstMatchingWindowTenTimes) {
  const struct {
    const char* title;
    const char* windowClass;
    int notepad, setup, monitor;
  } cases[] = {
      {"Acme", "", 0, 10, 0},      // a title part only: the first window that holds it
      {"", "AcmeMain", 0, 10, 0},  // a class part only
      {"Monitor", "AcmeMain", 0, 0, 10},
      {"acme", "", 0, 0, 0},  // case counts
      {"", "", 0, 0, 0},      // both empty: nothing happens
  };
  for (const auto& c : cases) {
    closed_[0] = closed_[1] = closed_[2] = 0;
    NewScript();
    SetWindows();
    Add("Terminate Program", {c.title, c.windowClass});
    Run();
    EXPECT_EQ(closed_[0], c.notepad) << c.title << "/" << c.windowClass;
    EXPECT_EQ(closed_[1], c.setup) << c.title << "/" << c.windowClass;
    EXPECT_EQ(closed_[2], c.monitor) << c.title << "/" << c.windowClass;
  }
}

}  // namespace
}  // namespace qov::engine
