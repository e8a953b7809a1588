// "System Tray", "MessageBox" and "MessageBalloon": their decisions as tables, and the commands
// run by the interpreter, silent and shown, against a scripted UI port.

#include "commands/commands_tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/engine_globals.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/engine/script/interpreter_fixture.h"

namespace qov::engine {
namespace {

using testing::InterpreterTest;

// MessageBoxStyle ORs the flag picked by the icon number with the flag picked by the button
// number. A number missing from either table adds zero, so (7, 4) yields kMbYesNo alone and (1, 9)
// yields kMbIconQuestion alone.
TEST(MessageBoxStyle, IconPlusButtons) {
  const struct {
    int icon, buttons;
    std::uint32_t style;
  } cases[] = {
      {0, 1, kMbIconInformation | kMbOk},
      {1, 4, kMbIconQuestion | kMbYesNo},
      {2, 0, kMbIconWarning | kMbAbortRetryIgnore},
      {3, 2, kMbIconError | kMbOkCancel},
      {3, 3, kMbIconError | kMbRetryCancel},
      {0, 5, kMbIconInformation | kMbYesNoCancel},
      {1, 9, kMbIconQuestion | kMbOk},  // an unknown button number adds nothing
      {7, 4, kMbYesNo},                 // an unknown icon number gives no icon
  };
  for (const auto& c : cases) {
    // The icon/buttons pair is printed with a failing row, since several rows share an icon or a
    // button number.
    EXPECT_EQ(MessageBoxStyle(c.icon, c.buttons), c.style) << c.icon << "/" << c.buttons;
  }
}

// MessageBoxResultWord turns each button id into its word. A result of 0 reads as "CANCEL", the
// same as declining.
TEST(MessageBoxResultWord, EveryButtonHasItsWord) {
  const struct {
    int result;
    const char* word;
  } cases[] = {{kIdOk, "OK"},
               {kIdCancel, "CANCEL"},
               {kIdAbort, "ABORT"},
               {kIdRetry, "RETRY"},
               {kIdIgnore, "IGNORE"},
               {kIdYes, "YES"},
               {kIdNo, "NO"},
               // no box at all: as if nobody answered
               {0, "CANCEL"}};
  for (const auto& c : cases) EXPECT_EQ(MessageBoxResultWord(c.result), c.word) << c.result;
}

// BalloonSeconds reads the text as a number and keeps it within 10 to 30 seconds: "45" becomes 30,
// "17" stays 17, "5" and "-3" are raised to 10, and text that is no number ("", "soon") also gives
// 10.
TEST(MessageBalloonDecisions, SecondsAreBoundedAndIconsMapped) {
  const struct {
    const char* text;
    int seconds;
  } times[] = {{"5", 10},  {"10", 10}, {"17", 17}, {"30", 30},
               {"45", 30}, {"-3", 10}, {"", 10},   {"soon", 10}};
  // The failing text is printed with each row, so an empty string shows up as a blank after the
  // message.
  for (const auto& t : times) EXPECT_EQ(BalloonSeconds(t.text), t.seconds) << t.text;

  // Native flags 1, 2, 3; the self-drawn balloon's info flags 1, 3, 0; else no icon.
  const struct {
    int icon;
    std::uint32_t flags;
    int info;
  } icons[] = {{0, 1, 1}, {1, 2, 3}, {2, 3, 0}, {5, 0, 2}};
  // Icon 5 is outside both tables: its native flag is 0, while the self-drawn balloon still gets
  // info flag 2.
  for (const auto& i : icons) {
    EXPECT_EQ(BalloonIconOf(i.icon).BalloonFlags, i.flags) << i.icon;
    EXPECT_EQ(BalloonIconOf(i.icon).InfoFlags, i.info) << i.icon;
  }

  // The check takes the major and minor version: under major 4 only minor 90 passes, and the major
  // 5 and 6 cases pass whatever their minor number.
  EXPECT_FALSE(IsWindowsMeOr2000OrLater(4, 0));   // NT 4
  EXPECT_FALSE(IsWindowsMeOr2000OrLater(4, 10));  // 98
  EXPECT_TRUE(IsWindowsMeOr2000OrLater(4, 90));   // Me
  EXPECT_TRUE(IsWindowsMeOr2000OrLater(5, 0));
  EXPECT_TRUE(IsWindowsMeOr2000OrLater(6, 1));
}

// TrayCalls flattens the scripted UI's recorded calls into "Name arg arg" lines in call order, so
// each expected list can be written as plain strings.
class TrayCommands : public InterpreterTest {
 protected:
  // The calls of the tray's and the page's members, in order, with their arguments.
  std::vector<std::string> TrayCalls() const {
    std::vector<std::string> calls;
    for (const UiCall& call : ui_->Calls()) {
      // These two calls are dropped, so the expected lists hold only the tray, taskbar and page
      // actions the commands decide on.
      if (call.Name == "ProcessMessages" || call.Name == "FreeDialogs") continue;
      std::string line = call.Name;
      for (const std::string& arg : call.Args) line += " " + arg;
      calls.push_back(line);
    }
    return calls;
  }
  // Shown turns silent mode off and sets TITLE, which the tray icon carries as its text, as in
  // "SetTrayIcon visible My Setup".
  void Shown() {
    SilentMode = false;
    Add("Set Variable", {"TITLE", "My Setup"});
  }
};

// Parameter one hides the page into the tray, adding icon and overlay when shown. Two shows the
// icon alone. Three restores the page. Four hides the icon, removes the overlay and restores the
// page. Several TRUEs act in that order.
TEST_F(TrayCommands, SystemTray_EachParameterOnItsOwn) {
  const struct {
    bool silent;
    std::vector<std::string> params;
    std::vector<std::string> calls;
  } cases[] = {
      {false,
       {"TRUE"},
       {"SetTrayIcon visible My Setup", "SetTaskbarOverlay shown", "HideDialogToTray"}},
      // silent: no icon, yet the page still goes into the tray
      {true, {"TRUE"}, {"HideDialogToTray"}},
      {false, {"", "TRUE"}, {"SetTrayIcon visible My Setup", "SetTaskbarOverlay shown"}},
      {true, {"", "TRUE"}, {}},
      {true, {"", "", "TRUE"}, {"RestoreDialogFromTray"}},
      {false,
       {"", "", "", "TRUE"},
       {"SetTrayIcon hidden My Setup", "SetTaskbarOverlay removed", "RestoreDialogFromTray"}},
      // hidden and at once brought back; the icon stays
      {false,
       {"TRUE", "", "TRUE"},
       {"SetTrayIcon visible My Setup", "SetTaskbarOverlay shown", "HideDialogToTray",
        "RestoreDialogFromTray"}},
      // only "TRUE" in capitals counts
      {false, {"true", "True", "-1", "yes"}, {}},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh ScriptedUi installed for its scope and a new script, so calls recorded
    // by one row never reach the next.
    ui_ = std::make_shared<ScriptedUi>();
    ScopedUi scoped(ui_);
    NewScript();
    Add("Set Variable", {"TITLE", "My Setup"});
    SilentMode = c.silent;
    Add("System Tray", c.params);
    Run();
    std::string params;
    // Each parameter is bracketed ("[][TRUE]"), so empty parameters stay visible in the failure
    // message.
    for (const std::string& p : c.params) params += "[" + p + "]";
    EXPECT_EQ(TrayCalls(), c.calls) << (c.silent ? "silent " : "shown ") << params;
  }
}

TEST_F(TrayCommands, SystemTray_WithoutNotificationArea_KeepsThePageShownAndGoesOn) {
  // Hidden with no icon to bring it back, the page would be lost and the setup would wait.
  ui_->SetTrayAvailable(false);
  // The command runs shown, where hiding would normally also put up the tray icon.
  Shown();
  Add("System Tray", {"TRUE"});
  Add("Set Variable", {"AFTER", "reached"});
  Run();
  EXPECT_EQ(Var("AFTER"), "reached");
  // The run reaches AFTER, no hide was ever asked of the UI, and the trace says why.
  EXPECT_EQ(ui_->CallsNamed("HideDialogToTray").size(), 0u);
  EXPECT_TRUE(TraceHas("No notification area"));
  EXPECT_TRUE(TraceHas("The page stays shown"));
}

// MessageBox expands $WHO$ in its caption and text and stores the pressed button's word under the
// result name. That name is given as "answer" and read back as "ANSWER". While the box is up, the
// taskbar progress is paused.
TEST_F(TrayCommands, MessageBox_StoresTheWordOfTheButton) {
  const struct {
    const char* icon;
    const char* buttons;
    std::vector<int> answers;  // the box's results, in order
    const char* word;
    TTaskbarState pause;
  } cases[] = {
      {"1", "4", {kIdYes}, "YES", TTaskbarState::Paused},
      {"1", "4", {kIdNo}, "NO", TTaskbarState::Paused},
      {"0", "2", {kIdCancel}, "CANCEL", TTaskbarState::Paused},
      {"2", "0", {kIdIgnore}, "IGNORE", TTaskbarState::Paused},
      {"2", "3", {kIdRetry}, "RETRY", TTaskbarState::Paused},
      // the error icon with OK alone pauses the taskbar in its error form
      {"3", "1", {kIdOk}, "OK", TTaskbarState::Error},
      {"3", "2", {kIdOk}, "OK", TTaskbarState::Paused},
      // no box with the page as owner: asked again without one
      {"0", "5", {0, kIdNo}, "NO", TTaskbarState::Paused},
      {"0", "5", {0, 0}, "CANCEL", TTaskbarState::Paused},
  };
  for (const auto& c : cases) {
    ui_ = std::make_shared<ScriptedUi>();
    ScopedUi scoped(ui_);
    // Answers are queued before the run. A 0 answer makes the command ask again without an owner,
    // so one box is recorded per queued answer. Two zeros leave result 0, which reads as "CANCEL".
    for (const int answer : c.answers) ui_->AnswerMessageBox(answer);
    NewScript();
    Shown();
    Add("Set Variable", {"WHO", "world"});
    Add("MessageBox", {"Hello $WHO$", "Go on, $WHO$?", c.icon, c.buttons, "answer"});
    Run();
    const std::string label = std::string(c.icon) + "/" + c.buttons;
    EXPECT_EQ(Var("ANSWER"), c.word) << label;
    const std::vector<UiCall> boxes = ui_->CallsNamed("MessageBox");
    // ASSERT rather than EXPECT, because boxes[0] is indexed next.
    ASSERT_EQ(boxes.size(), c.answers.size()) << label;
    EXPECT_EQ(boxes[0].Args[0], "Hello world");
    EXPECT_EQ(boxes[0].Args[1], "Go on, world?");
    // The style argument must equal MessageBoxStyle of the same numbers, e.g. "1", "4" gives
    // kMbIconQuestion | kMbYesNo.
    EXPECT_EQ(boxes[0].Args[2],
              std::to_string(MessageBoxStyle(std::stoi(c.icon), std::stoi(c.buttons))));
    const std::vector<UiCall> taskbar = ui_->CallsNamed("SetTaskbarProgress");
    // There are exactly two progress calls: the pause state first, then Normal once the box is
    // answered. The pause state is Error only for icon 3 with button 1.
    ASSERT_EQ(taskbar.size(), 2u) << label;
    EXPECT_EQ(taskbar[0].Args[0], std::to_string(static_cast<int>(c.pause))) << label;
    EXPECT_EQ(taskbar[1].Args[0], std::to_string(static_cast<int>(TTaskbarState::Normal)));
  }
}

// The fixture runs silent unless a test turns it off. The queued answer is never consumed, the
// taskbar is untouched, and the target is not even created.
TEST_F(TrayCommands, MessageBox_SilentShowsNothingAndCreatesNoVariable) {
  ui_->AnswerMessageBox(kIdYes);
  Add("MessageBox", {"Caption", "Text", "1", "4", "ANSWER"});
  Run();
  EXPECT_TRUE(ui_->CallsNamed("MessageBox").empty());
  EXPECT_TRUE(ui_->CallsNamed("SetTaskbarProgress").empty());
  EXPECT_FALSE(GlobalVariableManager->Exists("ANSWER"));
}

// With an empty result name the box is still shown once, and no variable is written.
TEST_F(TrayCommands, MessageBox_WithoutResultName_StoresNothing) {
  Shown();
  ui_->AnswerMessageBox(kIdOk);
  Add("MessageBox", {"Caption", "Text", "0", "1", ""});
  Run();
  EXPECT_EQ(ui_->CallsNamed("MessageBox").size(), 1u);
  EXPECT_FALSE(GlobalVariableManager->Exists("ANSWER"));
}

// A non-numeric icon or button number stops the run at that statement, silent or shown. AFTER is
// never created, the trace holds the conversion error, and no balloon is shown.
TEST_F(TrayCommands, NumberThatIsNoNumber_EndsTheRunWithTheConversionError) {
  const struct {
    const char* command;
    std::vector<std::string> params;
  } cases[] = {
      {"MessageBox", {"C", "T", "info", "1", "R"}},
      {"MessageBox", {"C", "T", "0", "ok", "R"}},
      {"MessageBalloon", {"T", "X", "warning", "10"}},
  };
  for (const auto& c : cases) {
    // Both modes are run, because a silent MessageBox shows nothing, yet its numbers are still
    // converted and can fail.
    for (const bool silent : {true, false}) {
      ui_ = std::make_shared<ScriptedUi>();
      ScopedUi scoped(ui_);
      NewScript();
      SilentMode = silent;
      Add(c.command, c.params);
      Add("Set Variable", {"AFTER", "reached"});
      Run();
      EXPECT_FALSE(GlobalVariableManager->Exists("AFTER")) << c.command;
      EXPECT_TRUE(TraceHas("is not a valid integer value")) << c.command;
      EXPECT_TRUE(ui_->CallsNamed("ShowTrayBalloon").empty());
    }
  }
}

// "Done $TITLE$" expands to "Done My Setup", "45" is capped to 30 s and passed as 30000 ms, and
// icon 1 gives native flag 2. The tray icon is made visible before the balloon.
TEST_F(TrayCommands, MessageBalloon_ShowsTheTrayBalloonForItsBoundedTime) {
  Shown();
  Add("MessageBalloon", {"Done $TITLE$", "Installed", "1", "45"});
  Run();
  EXPECT_EQ(TrayCalls(),
            (std::vector<std::string>{"SetTrayIcon visible My Setup", "SetTaskbarProgress 8 0 0",
                                      "ShowTrayBalloon Done My Setup Installed 2 30000"}));
}

// With the OS profile set to version 4.0, IsWindowsMeOr2000OrLater fails and the command draws its
// own balloon. Icon 2 gives info flag 0, and "later" is no number, so 10 s become 10000 ms.
TEST_F(TrayCommands, MessageBalloon_WithoutShellBalloons_DrawsItsOwn) {
  platform::OsProfile nt4 = platform::DefaultOsProfile(platform::Prefix::Current().UserName());
  nt4.majorVersion = 4;
  nt4.minorVersion = 0;
  platform::SetOsProfile(platform::MachineRegistry(), nt4);
  Shown();
  Add("MessageBalloon", {"Title", "Text", "2", "later"});
  Run();
  EXPECT_TRUE(ui_->CallsNamed("ShowTrayBalloon").empty());
  const std::vector<UiCall> own = ui_->CallsNamed("ShowOwnBalloon");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].Args, (std::vector<std::string>{"Title", "Text", "0", "10000"}));
}

// In the default silent run the balloon makes no tray, taskbar or page call at all.
TEST_F(TrayCommands, MessageBalloon_SilentShowsNothing) {
  Add("MessageBalloon", {"Title", "Text", "0", "10"});
  Run();
  EXPECT_TRUE(TrayCalls().empty());
}

}  // namespace
}  // namespace qov::engine
