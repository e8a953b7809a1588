// "Delete Scheduled Task", "Schedule Task", "Set 64 Bit Mode", "Transform Instance" and "Is MSI
// Setup Installed": commands that act at once on either installation road. The task commands
// report nothing: a scheduler that cannot be used, a bad target computer or an error while the
// task is built ends the statement quietly (the trace log says why) and the script goes on.

#include "commands/commands_schedule.h"

#include <array>
#include <ctime>
#include <filesystem>
#include <string>

#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_run.h"
#include "engine/script/system_helpers.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "platform/tasks/job_file.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

using actions::TaskFlag;

constexpr int kInteractive = 0;
constexpr int kRunOnlyIfLoggedOn = 4;
constexpr int kRunIfConnectedToInternet = 11;

struct TDayName {
  std::string_view Name;
  std::uint16_t Bit;
};
constexpr std::array<TDayName, 7> kDayNames = {{
    {"monday", 0x2},
    {"tuesday", 0x4},
    {"wednesday", 0x8},
    {"thursday", 0x10},
    {"friday", 0x20},
    {"saturday", 0x40},
    {"sunday", 0x1},
}};

void Trace(std::string_view command, std::string_view why) {
  WriteTraceDetail(3, "\"" + std::string(command) + "\": " + std::string(why));
}

// Opens the scheduler and sets the target computer; false (the scheduler released) when either
// fails.
bool OpenForTarget(actions::TTaskScheduler& scheduler, std::string_view command,
                   const std::string& target) {
  // The service is started before anything is opened, so when it cannot start there is nothing to
  // release.
  if (!actions::TTaskScheduler::StartSchedulerService()) {
    Trace(command, "the task scheduler is not available");
    return false;
  }
  try {
    scheduler.OpenScheduler();
  } catch (const std::exception& error) {
    Trace(command, error.what());
    return false;
  }
  try {
    scheduler.SetTargetComputer(target);
    // The name read back from the scheduler is the one checked, so "server1" is stored again as
    // "\\server1". A name that already starts with two backslashes is left as it is.
    if (scheduler.GetTargetComputer().rfind("\\\\", 0) != 0) {
      scheduler.SetTargetComputer("\\\\" + scheduler.GetTargetComputer());
    }
  } catch (const std::exception& error) {
    Trace(command, error.what());
    // After a successful open the caller returns at once on false, so the scheduler has to be
    // released here.
    scheduler.ReleaseScheduler();
    return false;
  }
  return true;
}

void DoDeleteScheduledTask(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  actions::TTaskScheduler& scheduler = actions::TaskScheduler();
  // A failed open ends the command quietly, because OpenForTarget has already traced the reason.
  if (!OpenForTarget(scheduler, context.Command(), context.Normalized(2))) return;
  try {
    // A delete error is only traced, and the release below still runs on both paths.
    scheduler.DeleteTask(NormalizePath(name));
  } catch (const std::exception& error) {
    Trace(context.Command(), error.what());
  }
  scheduler.ReleaseScheduler();
}

// The one trigger of "Schedule Task" from parameters 3 to 7; false when the start time is not
// a valid time.
bool FillTrigger(const TCommandContext& context, actions::TTrigger& trigger) {
  // The type data stays {0, 0, 0} unless parameter 5 is TRUE.
  std::array<std::uint16_t, 3> typeData{};
  // The checks run as schedule, then logon, then system start, and each later SetTriggerType
  // overrides the type set before it. With parameters 3 and 5 both TRUE, the type is at system
  // start, but the start time and the type data {1, day, 0} from the schedule branch stay.
  if (context.Normalized(5) == kTrueText) {
    const std::optional<TStartTime> start = ParseUsTime(context.Normalized(7));
    if (!start) {
      // A time that is not one is refused rather than read as midnight.
      Trace(context.Command(), "\"" + context.Normalized(7) + "\" is not a valid start time");
      return false;
    }
    trigger.SetTriggerType(platform::kTaskTimeTriggerWeekly);
    trigger.SetStartTime(start->Hour, start->Minute);
    // Parameter 6 is reduced to a single day bit. When it names no day, the mask is 0, the type
    // data becomes {1, 0, 0} and the weekly type gives way to daily.
    const std::uint16_t day = WeekDayMask(context.Normalized(6));
    typeData = {1, day, 0};
    if (day == 0) trigger.SetTriggerType(platform::kTaskTimeTriggerDaily);
  }
  if (context.Normalized(4) == kTrueText) {
    trigger.SetTriggerType(platform::kTaskEventTriggerAtLogon);
  }
  if (context.Normalized(3) == kTrueText) {
    trigger.SetTriggerType(platform::kTaskEventTriggerAtSystemStart);
  }
  // The begin date is today in local time. tm_year counts years since 1900 and tm_mon counts
  // months from 0, hence the +1900 and the +1.
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  trigger.SetBeginDate(static_cast<std::uint16_t>(today.tm_year + 1900),
                       static_cast<std::uint16_t>(today.tm_mon + 1),
                       static_cast<std::uint16_t>(today.tm_mday));
  // The type data is set for logon and system-start triggers too.
  trigger.SetTypeData(typeData);
  // False is returned only for a bad start time, and parameter 7 is parsed only when parameter 5
  // is TRUE.
  return true;
}

void DoScheduleTask(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  actions::TTaskScheduler& scheduler = actions::TaskScheduler();
  if (!OpenForTarget(scheduler, context.Command(), context.Normalized(2))) return;
  try {
    // An existing task of that name is reused and activated; otherwise a new one is made. Both
    // paths then edit the same task through this pointer.
    actions::TTaskItem* task = scheduler.ActivateTask(NormalizePath(name));
    if (task) {
      task->Activate();
    } else {
      task = &scheduler.NewTask(NormalizePath(name));
    }
    task->SetWorkingDirectory(context.Normalized(11));
    task->SetParameters(context.Normalized(12));
    task->SetApplicationName(context.Normalized(10));
    // Parameter 9 goes first because ScheduleTaskFlags takes the interactive choice before the
    // Internet flag.
    task->SetFlags(ScheduleTaskFlags(context.Normalized(9), context.Normalized(8)));
    actions::TTriggers& triggers = task->GetTriggers();
    // Clearing before adding leaves the task with exactly one trigger, which replaces any that an
    // existing task had.
    triggers.Clear();
    actions::TTrigger& trigger = triggers.Add();
    bool saved = false;
    // When the start time is refused, nothing is applied or saved, and saved stays false so the
    // list is refreshed.
    if (FillTrigger(context, trigger)) {
      // The new trigger is applied before the whole list, and the account is set before Save.
      trigger.Apply();
      triggers.ApplyAll();
      task->SetAccountInformation(context.Normalized(13), context.Normalized(14));
      try {
        // The save has its own try so that a save error still reaches the refresh below. The outer
        // catch would skip it.
        task->Save();
        saved = true;
      } catch (const std::exception& error) {
        Trace(context.Command(), error.what());
      }
    }
    // A task made here but never saved must not stay listed: a later statement would find it
    // and fail to activate it.
    if (!saved) scheduler.Refresh();
  } catch (const std::exception& error) {
    // Errors thrown before Save, such as from activation or a setter, land here and skip the
    // refresh.
    Trace(context.Command(), error.what());
  }
  // The scheduler is released on every path once it was opened.
  scheduler.ReleaseScheduler();
}

void DoSet64BitMode(TCommandContext& context) {
  // The flags are checked in order, so a later TRUE wins: all three TRUE gives "x64". When none is
  // TRUE, TargetPlatform keeps its earlier value.
  if (context.Param(1) == kTrueText) TargetPlatform = "Win32";
  if (context.Param(2) == kTrueText) TargetPlatform = "ia64";
  if (context.Param(3) == kTrueText) TargetPlatform = "x64";
}

void DoTransformInstance(TCommandContext& context) {
  // The command does nothing unless the script variable NEWINSTANCE holds true text.
  if (!IsTrueText(GetScriptVariable("NEWINSTANCE"))) return;
  TScriptRun& run = context.Flow();
  const std::string package = run.MsiFile;
  // The search looks for the last '.' or '\', so only an extension in the file-name part is
  // dropped. "C:\x\setup.msi" gives "C:\x\setup.msp", while "C:\a.b\setup" stops at '\' and gives
  // "C:\a.b\setup.msp".
  const size_t dot = package.find_last_of(".\\");
  const std::string patch =
      (dot != std::string::npos && package[dot] == '.' ? package.substr(0, dot) : package) + ".msp";
  // A patch file beside the package leaves the instance as it is. With no package name this check
  // is skipped, and new codes are always made.
  if (!package.empty() && WideFileExists(patch)) return;
  // Both codes and both flags are set before BootStrap, which reads them.
  ProductCode = NewGuidUpperCase();
  RevisionCode = NewGuidUpperCase();
  NewInstance = true;
  NewInstanceApplied = false;
  BootStrap(run);
}

void DoIsMsiSetupInstalled(TCommandContext& context) {
  const std::string_view name = context.Param(2);
  // The result variable is created before the query and carries the statement's origin.
  CreateResultVariable(name, context.Origin());
  // The result is TRUE only when the state equals kInstallStateDefault. Every other state gives
  // FALSE.
  const int state = QueryProductState(NormalizePath(context.Param(1)));
  SetScriptVariableChecked(name, BoolToText(state == kInstallStateDefault), "MsiQueryProductState");
}

// The position of each entry in Params is the 1-based index used by Param and Normalized. For
// "Schedule Task", "program" is 10, "account" is 13 and "password" is 14.
const TCommandSpec kScheduleCommands[] = {
    {.Name = "Delete Scheduled Task",
     .Params = {{"task name"}, {"target computer"}},
     .Run = DoDeleteScheduledTask},
    {.Name = "Schedule Task",
     .Params = {{"task name"},
                {"target computer"},
                {"at system start", kParamFlag},
                {"at logon", kParamFlag},
                {"on a schedule", kParamFlag},
                {"day of the week"},
                {"start time"},
                {"only when connected to the Internet", kParamFlag},
                {"interactive|only when logged on"},
                {"program", kParamPath},
                {"working folder", kParamPath},
                {"program parameters"},
                {"account"},
                {"password"}},
     .Run = DoScheduleTask,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Set 64 Bit Mode",
     .Params = {{"32-bit", kParamFlag}, {"Itanium", kParamFlag}, {"x64", kParamFlag}},
     .Run = DoSet64BitMode},
    // BootStrap runs again with the new codes: it reads and resets the run's own state.
    {.Name = "Transform Instance", .Run = DoTransformInstance, .Traits = kCommandControlFlow},
    {.Name = "Is MSI Setup Installed",
     .Params = {{"product code"}, {"result", kParamDefines}},
     .Run = DoIsMsiSetupInstalled},
};

}  // namespace

// The part after the bar is tested with IsTrueText, while the part before it and parameter 8 must
// equal kTrueText exactly. "FALSE|" gives only the logged-on flag, and "TRUE|FALSE" gives only the
// interactive flag.
actions::TTaskFlags ScheduleTaskFlags(std::string_view interactiveAndLoggedOn,
                                      std::string_view internetOnly) {
  std::string before, after;
  SplitAtSeparator(interactiveAndLoggedOn, before, after, "|");
  // Nothing after the bar is the default, as no bar at all is.
  if (after.empty()) after = kTrueText;
  actions::TTaskFlags flags = IsTrueText(after) ? TaskFlag(kRunOnlyIfLoggedOn) : 0;
  if (before == kTrueText) flags |= TaskFlag(kInteractive);
  if (internetOnly == kTrueText) flags |= TaskFlag(kRunIfConnectedToInternet);
  return flags;
}

// Worked example for "2:30:15 pm": the suffix "PM" sets half to 2 and leaves "2:30:15". The fields
// are {2, 30, 15}, so the hour is 2 % 12 + 12 = 14 and the minute 30. The seconds are checked but
// dropped. "12:00 AM" gives hour 0.
std::optional<TStartTime> ParseUsTime(std::string_view text) {
  const auto trimmed = [](std::string_view t) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    return t;
  };
  text = trimmed(text);
  int half = 0;  // 1 AM, 2 PM
  if (text.size() >= 2) {
    // Only the last two characters are tested, so "230PM" passes here. It then fails, because "23"
    // is read and the '0' after it is not ':'.
    const std::string suffix = platform::AsciiUpper(text.substr(text.size() - 2));
    if (suffix == "AM" || suffix == "PM") {
      half = suffix == "AM" ? 1 : 2;
      text = trimmed(text.substr(0, text.size() - 2));
    }
  }
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t at = 0;
  // Each field has at most two digits and fields are separated by ':'. After three fields the loop
  // stops, and anything left, as in "1:2:3:4", is refused below.
  while (count < 3) {
    size_t digits = 0;
    int value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 2) {
      value = value * 10 + (text[at] - '0');
      ++at;
      ++digits;
    }
    // An empty text, or an empty field as in "14:", returns nothing.
    if (digits == 0) return std::nullopt;
    parts[count++] = value;
    if (at == text.size()) break;
    if (text[at] != ':') return std::nullopt;
    ++at;
  }
  // This refuses leftovers after three fields and a lone hour such as "14".
  if (at != text.size() || count < 2) return std::nullopt;
  int hour = parts[0];
  // parts[2] stays 0 when no seconds are given.
  if (parts[1] > 59 || parts[2] > 59) return std::nullopt;
  if (half != 0) {
    // With AM/PM, the hour must be 1 to 12, so "0:15 PM" and "13:00 AM" are refused. Without
    // AM/PM, 0 to 23 is allowed.
    if (hour < 1 || hour > 12) return std::nullopt;
    hour = hour % 12 + (half == 2 ? 12 : 0);
  } else if (hour > 23) {
    return std::nullopt;
  }
  return TStartTime{static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(parts[1])};
}

std::uint16_t WeekDayMask(std::string_view text) {
  // The match is by substring after lowercasing, so "Tuesday morning" gives 0x4. An abbreviation
  // such as "mon" matches nothing and gives 0, which makes the trigger daily.
  const std::string lower = platform::AsciiLower(text);
  for (const auto& day : kDayNames) {
    if (lower.find(day.Name) != std::string::npos) return day.Bit;
  }
  return 0;
}

std::span<const TCommandSpec> ScheduleCommands() { return kScheduleCommands; }

}  // namespace qov::engine
