// "System Tray", "MessageBox" and "MessageBalloon": hide the page shown now into the tray and
// bring it back, ask the user a question in a message box, and show a balloon at the tray icon.
// They act through the UI port; a desktop without a notification area shows no icon and the
// run goes on.

#include "commands/commands_tray.h"

#include <algorithm>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/hash_table.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"

namespace qov::engine {

std::uint32_t MessageBoxStyle(int icon, int buttons) {
  std::uint32_t style = 0;
  switch (icon) {
    case 0:
      style = kMbIconInformation;
      break;
    case 1:
      style = kMbIconQuestion;
      break;
    case 2:
      style = kMbIconWarning;
      break;
    case 3:
      style = kMbIconError;
      break;
    default:
      break;
  }
  switch (buttons) {
    case 0:
      return style + kMbAbortRetryIgnore;
    case 2:
      return style + kMbOkCancel;
    case 3:
      return style + kMbRetryCancel;
    case 4:
      return style + kMbYesNo;
    case 5:
      return style + kMbYesNoCancel;
    default:
      return style + kMbOk;
  }
}

std::string_view MessageBoxResultWord(int result) {
  switch (result) {
    case kIdOk:
      return "OK";
    case kIdAbort:
      return "ABORT";
    case kIdRetry:
      return "RETRY";
    case kIdIgnore:
      return "IGNORE";
    case kIdYes:
      return "YES";
    case kIdNo:
      return "NO";
    default:
      return "CANCEL";
  }
}

int BalloonSeconds(std::string_view text) {
  constexpr int kShortest = 10, kLongest = 30;
  const std::optional<std::int32_t> seconds = ParseScriptInt32(text);
  if (!seconds) return kShortest;
  return std::clamp<int>(*seconds, kShortest, kLongest);
}

TBalloonIcon BalloonIconOf(int icon) {
  switch (icon) {
    case 0:
      return {1, 1};
    case 1:
      return {2, 3};
    case 2:
      return {3, 0};
    default:
      return {};
  }
}

bool IsWindowsMeOr2000OrLater(std::uint32_t majorVersion, std::uint32_t minorVersion) {
  return majorVersion >= 5 || (majorVersion == 4 && minorVersion >= 90);
}

namespace {

constexpr std::string_view kTrueWord = "TRUE";  // exactly, in capitals
constexpr std::string_view kTitleVariable = "TITLE";

bool Exactly(const TCommandContext& context, int n) { return context.Param(n) == kTrueWord; }

int IntegerParam(const TCommandContext& context, int n) {
  const std::optional<std::int32_t> value = ParseScriptInt32(context.Param(n));
  if (!value) throw EConvertError(NotAnIntegerText(context.Param(n)));
  return *value;
}

// The tray icon with the script's title as its hint; whether the desktop shows it.
bool ShowTrayIcon(UiPort& ui) {
  if (ui.SetTrayIcon(true, GetScriptVariable(kTitleVariable))) return true;
  WriteTraceDetail(3, "No notification area on this desktop: the tray icon is not shown");
  return false;
}

// The tray icon, and the overlay on the taskbar button; whether the icon is shown.
bool ShowTray(UiPort& ui) {
  const bool shown = ShowTrayIcon(ui);
  ui.SetTaskbarOverlay(true);
  return shown;
}

void DoSystemTray(TCommandContext& context) {
  UiPort& ui = CurrentUi();
  const bool silent = SilentMode.load();
  if (Exactly(context, 1)) {
    // Without an icon to click, a hidden page could never come back and the setup would wait
    // for ever: the page stays on the screen. A silent run shows no page to lose.
    if (silent || ShowTray(ui)) {
      ui.HideDialogToTray();
    } else {
      WriteTraceDetail(3, "The page stays shown: without a tray icon it could not be brought back");
    }
  }
  if (Exactly(context, 2) && !silent) ShowTray(ui);
  if (Exactly(context, 3)) ui.RestoreDialogFromTray();
  if (Exactly(context, 4)) {
    // The icon may be gone already; the page comes back all the same.
    try {
      ui.SetTrayIcon(false, GetScriptVariable(kTitleVariable));
    } catch (const std::exception& e) {
      WriteTraceDetail(3, std::string("The tray icon was not removed: ") + e.what());
    }
    ui.SetTaskbarOverlay(false);
    ui.RestoreDialogFromTray();
  }
}

void DoMessageBox(TCommandContext& context) {
  const std::string caption = context.Localized(1, 1);
  const std::string text = context.Localized(2, 2);
  const std::uint32_t style = MessageBoxStyle(IntegerParam(context, 3), IntegerParam(context, 4));
  if (NobodyToAsk()) return;
  UiPort& ui = CurrentUi();
  const bool asError = style == (kMbIconError | kMbOk);
  ui.SetTaskbarProgress(asError ? TTaskbarState::Error : TTaskbarState::Paused, 0, 0);
  int result = ui.MessageBox(caption, text, style);
  // No box with the page as owner (the page is gone): once more without one.
  if (result == 0) result = ui.MessageBox(caption, text, style, MessageBoxOwner::None);
  ui.SetTaskbarProgress(TTaskbarState::Normal, 0, 0);
  if (!context.Param(5).empty())
    context.StoreResult(context.Param(5), MessageBoxResultWord(result));
}

bool ShellShowsBalloons() {
  const platform::OsProfile os = platform::CurrentOsProfile(platform::MachineRegistry(),
                                                            platform::Prefix::Current().UserName());
  return IsWindowsMeOr2000OrLater(os.majorVersion, os.minorVersion);
}

void DoMessageBalloon(TCommandContext& context) {
  const std::string title = context.Localized(1, 1);
  const std::string text = context.Localized(2, 2);
  const TBalloonIcon icon = BalloonIconOf(IntegerParam(context, 3));
  const int timeoutMs = BalloonSeconds(context.Param(4)) * 1000;
  if (SilentMode.load()) return;
  UiPort& ui = CurrentUi();
  ShowTrayIcon(ui);
  ui.SetTaskbarProgress(TTaskbarState::Paused, 0, 0);
  if (ShellShowsBalloons()) {
    ui.ShowTrayBalloon(title, text, icon.BalloonFlags, timeoutMs);
  } else {
    ui.ShowOwnBalloon(title, text, icon.InfoFlags, timeoutMs);
  }
}

constexpr TParamSpec kFlag(std::string_view name) { return {name, kParamFlag}; }

// In the order of MessageBoxStyle and BalloonIconOf.
constexpr TParamValue kBoxIcons[] = {
    {"0", "information"}, {"1", "question"}, {"2", "warning"}, {"3", "error"}};
constexpr TParamValue kBoxButtons[] = {
    {"0", "Abort, Retry, Ignore"}, {"1", "OK"},      {"2", "OK, Cancel"},
    {"3", "Retry, Cancel"},        {"4", "Yes, No"}, {"5", "Yes, No, Cancel"}};
constexpr TParamValue kBalloonIcons[] = {{"0", "information"}, {"1", "warning"}, {"2", "error"}};

const TCommandSpec kTrayCommands[] = {
    {.Name = "System Tray",
     .Params = {kFlag("hide into the tray"), kFlag("show the tray icon"),
                kFlag("bring the window back"), kFlag("remove the tray icon")},
     .Run = DoSystemTray,
     .Traits = kCommandKeepsEngineCache},
    {.Name = "MessageBox",
     .Params = {{"caption"},
                {"text"},
                {"icon", kParamNumber, kParamDefault, kBoxIcons},
                {"buttons", kParamNumber, kParamDefault, kBoxButtons},
                {"result", kParamOptionalResult}},
     .Run = DoMessageBox,
     .Traits = kCommandKeepsEngineCache},
    {.Name = "MessageBalloon",
     .Params = {{"title"},
                {"text"},
                {"icon", kParamNumber, kParamDefault, kBalloonIcons},
                {"seconds", kParamNumber}},
     .Run = DoMessageBalloon,
     .Traits = kCommandKeepsEngineCache},
};

}  // namespace

std::span<const TCommandSpec> TrayCommands() { return kTrayCommands; }

}  // namespace qov::engine
