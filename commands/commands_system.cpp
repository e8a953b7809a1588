// The commands that ask about and act on the machine: "Read Registry", "Check Registry",
// "Delete Registry", "Get OS or SP Level", "Get Environment", "Check Process",
// "Terminate Process", "Check Service", "Terminate Program", "Register Library" and the three
// restart commands. Failures become answers ("FALSE", "NOTINSTALLED", an error word or ''); only
// a registry root that is no number stops the run with an error.

#include <cstdio>
#include <string>
#include <vector>

#include "actions/system/uSystemRestore.h"
#include "commands/builtin_commands.h"
#include "commands/system_queries.h"
#include "engine/script/command_spec.h"
#include "engine/script/control_flow.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/tracelog/tracelog.h"
#include "platform/prefix/prefix.h"
#include "platform/process/command_line.h"
#include "platform/profile/environment.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Error words of a registry read. "Check Registry" returns them as they are, while "Read Registry"
// turns each one into '' so that a failed read looks like an empty value.
constexpr std::string_view kReadError = "READ$ERROR";
constexpr std::string_view kNoKey = "NO$KEY";
constexpr std::string_view kNoValue = "NO$VALUE";
constexpr std::string_view kUnknownType = "UNKNOWN$TYPE";
constexpr std::string_view kBinaryValue = "BINARY$VALUE";
constexpr std::string_view kNotInstalled = "NOTINSTALLED";
constexpr std::uint32_t kEwxReboot = platform::kEwxReboot;

// Indexed by the root number a statement gives, 0 to 4. The order must stay the same as the kRoots
// table below, which shows these numbers to the script writer.
constexpr platform::RegRoot kRootsByNumber[] = {
    platform::RegRoot::ClassesRoot, platform::RegRoot::CurrentUser, platform::RegRoot::LocalMachine,
    platform::RegRoot::Users, platform::RegRoot::CurrentConfig};

// The root a statement names by number; a text that is no number stops the run.
bool RootOfNumber(std::int32_t number, platform::RegRoot& root) {
  // Out of range, for example 5 or -1, returns false and leaves root as the caller set it. Read
  // and Check then answer NO$KEY, while Delete keeps HKEY_CURRENT_USER.
  if (number < 0 || number > 4) return false;
  root = kRootsByNumber[number];
  return true;
}

// Only a text that does not parse as a 32-bit integer throws; a number outside 0 to 4 passes here
// and is judged by RootOfNumber.
std::int32_t RequireRootNumber(std::string_view text) {
  const auto number = ParseScriptInt32(text);
  if (!number) {
    throw EScriptRunError("Registry root \"" + std::string(text) +
                          "\" is not a number: " + NotAnIntegerText(text));
  }
  return *number;
}

// Writes each byte as two uppercase hex digits with no separator, so the bytes 0x01 0xAB become
// "01AB".
std::string HexBytes(std::string_view bytes) {
  std::string text;
  char digits[3];
  for (const char b : bytes) {
    // Goes through uint8_t first because char may be signed; otherwise 0xAB would widen to a huge
    // unsigned value instead of 171.
    std::snprintf(digits, sizeof digits, "%02X",
                  static_cast<unsigned>(static_cast<std::uint8_t>(b)));
    text += digits;
  }
  return text;
}

// The value as "Check Registry" answers: its text, or an error word.
std::string ReadRegistryAnswer(platform::RegRoot root, const std::string& key,
                               const std::string& name) {
  try {
    const platform::Registry& registry = platform::MachineRegistry();
    const std::uint32_t view = RegistryViewFlag;
    // The key is opened before the value is queried, so that a missing key (NO$KEY) can be told
    // apart from a missing value (NO$VALUE).
    if (registry.OpenKey(root, key, view) != platform::kErrorSuccess) return std::string(kNoKey);
    platform::RegValue value;
    if (registry.QueryValue(root, key, name, value, view) != platform::kErrorSuccess) {
      return std::string(kNoValue);
    }
    switch (value.type) {
      case platform::kRegSz:
      case platform::kRegExpandSz:
        return value.AsString();
      case platform::kRegDword:
        // Read as signed, so a DWORD of 0xFFFFFFFF answers "-1".
        return std::to_string(static_cast<std::int32_t>(value.AsDword()));
      case platform::kRegBinary:
        return HexBytes(value.data);
      // Items are joined with kNewLineToken and no separator is placed after the last one; for
      // example, "a" and "b" become "a", token, "b".
      case platform::kRegMultiSz: {
        std::string text;
        for (const auto& item : value.AsMultiString()) {
          if (!text.empty()) text += kNewLineToken;
          text += item;
        }
        return text;
      }
      default:
        return std::string(kUnknownType);
    }
  } catch (const std::exception&) {
    // Any exception from the registry layer becomes this word instead of ending the run.
    return std::string(kReadError);
  }
}

void ReadOrCheckRegistry(TCommandContext& context, bool check) {
  TRegistryViewScope view;
  // Created before the root is parsed, so the result variable exists even when RequireRootNumber
  // throws.
  CreateResultVariable(context.Param(1), context.Origin());
  platform::RegRoot root = platform::RegRoot::CurrentUser;
  const std::int32_t number = RequireRootNumber(context.Param(2));
  std::string result;
  if (!RootOfNumber(number, root)) {
    result = std::string(kNoKey);  // no such root: nothing can be opened under it
  } else {
    result = ReadRegistryAnswer(root, context.Normalized(3), context.Normalized(4));
  }
  // For "Read Registry", a value whose text equals one of these words is also blanked, because it
  // cannot be told apart from an error.
  if (!check) {
    for (const std::string_view word : {kReadError, kNoKey, kNoValue, kUnknownType, kBinaryValue}) {
      if (result == word) result.clear();
    }
  }
  context.StoreResult(context.Param(1), result);
}

void DoReadRegistry(TCommandContext& context) { ReadOrCheckRegistry(context, false); }
void DoCheckRegistry(TCommandContext& context) { ReadOrCheckRegistry(context, true); }

void DoDeleteRegistry(TCommandContext& context) {
  TRegistryViewScope view;
  try {
    // Unlike Read and Check, a root that is no number ends this command silently.
    const auto number = ParseScriptInt32(context.Param(1));
    if (!number) return;
    platform::RegRoot root = platform::RegRoot::CurrentUser;
    RootOfNumber(*number, root);  // any other number keeps HKEY_CURRENT_USER
    const std::string key = context.Normalized(2);
    platform::Registry& registry = platform::MachineRegistry();
    // With the key flag set, the whole key is removed with everything under it, and the value name
    // is not used.
    if (context.Flag(4)) {
      // In a 32-bit process on 64-bit Windows, a package that targets anything other than Win32
      // has its key deleted through DeleteRegistryKey64.
      if (IsWow64() && TargetPlatform != "Win32") {
        DeleteRegistryKey64(root, key);
      } else {
        registry.DeleteTree(root, key, RegistryViewFlag);
      }
      return;
    }
    // A single value is deleted only when its key opens; a missing key is not an error.
    if (registry.OpenKey(root, key, RegistryViewFlag) == platform::kErrorSuccess) {
      registry.DeleteValue(root, key, context.Normalized(3), RegistryViewFlag);
    }
  } catch (const std::exception&) {
    // Nothing is reported: a refused deletion leaves no trace.
  }
}

// The version word of "Get OS or SP Level"; "UNKNOWN" when no row matches.
std::string OsVersionWord(const platform::OsProfile& os) {
  // Maps major.minor to a word, using the server flag where both kinds share a number. For
  // example, 6.1 on a server gives "2008R2" and on a workstation "SEVEN". Any pair not listed,
  // such as 6.3 or 10.0, gives "UNKNOWN".
  const std::uint32_t major = os.majorVersion;
  const std::uint32_t minor = os.minorVersion;
  const bool server = os.IsServer();
  if (major == 4 && minor == 0) return "NT4";
  if (major == 5 && minor == 0) return "2000";
  if (major == 5 && minor == 1) return "XP";
  if (major == 5 && minor == 2) return "2003";
  // A 6.0 server with no service pack still answers "VISTA"; "2008" needs both a server and
  // service pack 1 or later.
  if (major == 6 && minor == 0) return os.ServicePackMajor() >= 1 && server ? "2008" : "VISTA";
  if (major == 6 && minor == 1) return server ? "2008R2" : "SEVEN";
  if (major == 6 && minor == 2) return server ? "SERVER8" : "METRO";
  return "UNKNOWN";
}

void DoGetOsOrSpLevel(TCommandContext& context) {
  TRegistryViewScope view;
  TFsRedirectionOff redirection(false);
  CreateResultVariable(context.Param(1), context.Origin());
  const platform::OsProfile os = platform::CurrentOsProfile(platform::MachineRegistry(),
                                                            platform::Prefix::Current().UserName());
  // The flag picks the version word; without it the answer is the major service pack number as
  // text, for example "2".
  context.StoreResult(context.Param(1),
                      context.Flag(2) ? OsVersionWord(os) : std::to_string(os.ServicePackMajor()));
}

void DoGetEnvironment(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  const std::string name = context.Expanded(1);
  const platform::EnvironmentBlock block = ProgramEnvironment();
  std::string value;
  // A named variable is expanded through the program's environment block as %name%.
  if (!name.empty()) {
    value = platform::ExpandEnvironmentStrings(block, "%" + name + "%");
  } else {
    // The whole block leaves out variables that hold secrets: a script that wants one names it.
    for (const auto& [variable, text] : block) {
      if (IsSecretName(variable)) continue;
      if (!value.empty()) value += kNewLineToken;
      value += variable + "=" + text;
    }
  }
  // When stripping leaves nothing, the raw parameter is used as the name. The name is stored
  // uppercased.
  std::string target = StripDollarSigns(context.Param(2));
  if (target.empty()) target = context.Param(2);
  SetScriptVariable(platform::LatinUpper(target), value, context.Origin());
}

void DoCheckProcess(TCommandContext& context) {
  CreateResultVariable(context.Param(2), context.Origin());
  context.StoreResult(context.Param(2), BoolToText(IsProcessRunning(context.Expanded(1))));
}

void DoTerminateProcess(TCommandContext& context) {
  const std::string result(context.Param(2));
  if (!result.empty()) CreateResultVariable(result, context.Origin());
  const std::string exe = context.Expanded(1);
  bool ended = true;
  // A program that is not running counts as ended, so the answer is "TRUE" without any attempt to
  // stop it.
  if (FindProcessId(exe) != 0) {
    EnablePrivilege("SeDebugPrivilege", true);
    // Success needs both the terminate call to succeed and the program to be gone when its id is
    // looked up again afterwards.
    ended = TerminateProcessRemote(FindProcessId(exe), 0) && FindProcessId(exe) == 0;
  }
  if (!result.empty()) context.StoreResult(result, BoolToText(ended));
}

void DoCheckService(TCommandContext& context) {
  static constexpr std::string_view kStateWords[] = {
      "STOPPED", "STARTING", "STOPPING", "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  // The machine (parameter 2) is passed first and the service (parameter 1) second.
  const std::int32_t state = GetServiceState(context.Expanded(2), context.Expanded(1));
  // States 1 to 7 index kStateWords from 0, so 4 gives "RUNNING". Any other value, 0 or negative
  // included, answers NOTINSTALLED.
  const std::string_view word = state >= 1 && state <= 7 ? kStateWords[state - 1] : kNotInstalled;
  CreateResultVariable(context.Param(3), context.Origin());
  context.StoreResult(context.Param(3), word);
}

void DoTerminateProgram(TCommandContext& context) {
  const std::string title = context.Normalized(1);
  const std::string windowClass = context.Normalized(2);
  // Runs ten passes of CloseWindowsMatching over windows matching the class and title parts.
  for (int i = 0; i < 10; ++i) CloseWindowsMatching(windowClass, title, true);
}

// Restore-point types by the number the script gives.
std::int32_t RestorePointType(std::int32_t number) {
  // Turns the script's numbering, which is the order of kRestorePointTypes, into the type value
  // that BeginRestorePoint receives.
  switch (number) {
    case 1:
      return 12;  // MODIFY_SETTINGS
    case 2:
      return 1;  // APPLICATION_UNINSTALL
    case 3:
      return 10;  // DEVICE_DRIVER_INSTALL
    default:
      return 0;  // APPLICATION_INSTALL, also for a number the builder never writes
  }
}

void DoSystemRestore(TCommandContext& context) {
  // The create flag chooses between starting a restore point (parameters 3 to 5) and ending one
  // (parameters 6 and 7).
  if (context.Flag(1)) {
    const std::string description = context.Localized(4, 1);
    CreateResultVariable(context.Param(3), context.Origin());
    // An empty or non-numeric type counts as 0.
    const std::int32_t type = RestorePointType(ParseScriptInt32(context.Param(5)).value_or(0));
    const std::int32_t sequence = actions::BeginRestorePoint(description, type);
    const std::string status = actions::GetRestorePointStatusName();
    // A non-empty status name takes the place of the sequence number in the result.
    context.StoreResult(context.Param(3), status.empty() ? std::to_string(sequence) : status);
    return;
  }
  // A sequence number that is not a number leaves the restore point as it is.
  const auto sequence = ParseScriptInt32(context.Expanded(6));
  if (!sequence) return;
  actions::EndRestorePoint(*sequence, false);
  if (context.Flag(7)) actions::RemoveRestorePoint(*sequence);
}

bool CheckSystemRestore(TCheckContext& context) {
  // The result variable is required only when the statement creates a restore point.
  return !IsTrueText(context.Param(1)) || context.RequireAndDefine(3);
}

void DoRegisterLibrary(TCommandContext& context) {
  TFsRedirectionOff redirection(false);
  TRegistryViewScope view;
  const bool done = RegisterLibraryFile(context.Normalized(1), context.Flag(2));
  // The outcome is stored only when a result variable is named.
  if (!context.Param(3).empty()) context.StoreResult(context.Param(3), BoolToText(done));
}

void EndRunAfterRestart(TCommandContext& context) {
  // The reboot is requested first, and the run is then asked to end, so no later statement runs
  // after this command.
  ExitWindowsPrivileged(kEwxReboot);
  context.Flow().EndRequested = true;
}

void DoRebootComputer(TCommandContext& context) { EndRunAfterRestart(context); }

// The exit code of a run that asked for a restart it could not resume after: the installer's
// "fatal error during installation", as the setup did not finish.
constexpr int kExitResumeNotWritten = 1603;

void WriteResumeEntryAndRestart(TCommandContext& context, std::string_view key) {
  bool written = false;
  std::vector<std::string> leftOut;
  try {
    // With ALLUSERS true the entry goes under HKEY_LOCAL_MACHINE, otherwise under
    // HKEY_CURRENT_USER.
    const platform::RegRoot root = IsTrueText(GetScriptVariable("ALLUSERS"))
                                       ? platform::RegRoot::LocalMachine
                                       : platform::RegRoot::CurrentUser;
    // ResumeCommand builds the command line that continues the setup and fills leftOut with the
    // names it keeps out of it. Any result other than success, or any exception, leaves written
    // false.
    written =
        platform::MachineRegistry().CreateKeyAndSetValue(
            root, key, ResumeEntryName(ProductCode),
            platform::RegValue::String(ResumeCommand(SfxPackagePath, CommandLineText, &leftOut))) ==
        platform::kErrorSuccess;
  } catch (const std::exception&) {
  }
  if (!written) {
    // Restarting without the entry would lose the rest of the setup: no restart is asked for,
    // and the run ends as failed, so that whoever started it learns the setup is not complete.
    const std::string message =
        "The setup cannot continue after a restart: its resume entry could not be written. No "
        "restart was requested and the setup did not finish.";
    WriteTraceLog(message);
    // The run's end reports it once, as the reason of its exit code, in a shown run too.
    NoteFailureReason(message, TFailureReport::AlsoWhenShown);
    // Set before EndRequested so that the run's end reports this code.
    ProcessExitCode = kExitResumeNotWritten;
    context.Flow().EndRequested = true;
    return;
  }
  if (!leftOut.empty()) {
    std::string names;
    // The names are joined with ", ", so A and B become "A, B".
    for (const std::string& name : leftOut) names += (names.empty() ? "" : ", ") + name;
    WriteTraceLog("Left out of the resume entry, as secrets: " + names +
                  "; the resumed run does not get them");
  }
  EndRunAfterRestart(context);
}

void DoRebootAndResume(TCommandContext& context) {
  // The entry goes under the run-once key.
  WriteResumeEntryAndRestart(context, platform::kRunOnceKey);
}
void DoRebootAndLogin(TCommandContext& context) {
  // The entry goes under the run key instead of the run-once key.
  WriteResumeEntryAndRestart(context, platform::kRunKey);
}

// kResult marks a parameter that must name a variable to define; kOptional marks one that may be
// left empty.
constexpr TParamSpec kResult{"result", kParamDefines};
constexpr TParamSpec kOptional{"result", kParamOptionalResult};
constexpr unsigned kFlow = kCommandControlFlow;
// In the order of kRootsByNumber.
constexpr TParamValue kRoots[] = {
    {"0", "HKEY_CLASSES_ROOT"}, {"1", "HKEY_CURRENT_USER"},   {"2", "HKEY_LOCAL_MACHINE"},
    {"3", "HKEY_USERS"},        {"4", "HKEY_CURRENT_CONFIG"},
};
constexpr TParamSpec kRoot{"root", kParamNumber, kParamDefault, kRoots};
constexpr TParamValue kRestorePointTypes[] = {
    {"0", "an application's install"},
    {"1", "a change of settings"},
    {"2", "an application's removal"},
    {"3", "a device driver's install"},
    {"", "as 0; left empty where a restore point is ended"},
};

// The position of each parameter spec is the 1-based index the handler reads with Param, Flag and
// so on. This is why "System Restore" keeps an empty spec at position 2.
const TCommandSpec kSystemCommands[] = {
    {.Name = "Read Registry",
     .Params = {kResult, kRoot, {"key", kParamPath}, {"value name"}},
     .Run = DoReadRegistry},
    {.Name = "Check Registry",
     .Params = {kResult, kRoot, {"key", kParamPath}, {"value name"}},
     .Run = DoCheckRegistry},
    {.Name = "Delete Registry",
     .Params = {kRoot, {"key", kParamPath}, {"value name"}, {"key", kParamFlag}},
     .Run = DoDeleteRegistry},
    {.Name = "Get OS or SP Level",
     .Params = {kResult, {"version word", kParamFlag}},
     .Run = DoGetOsOrSpLevel},
    {.Name = "Get Environment", .Params = {{"name"}, kResult}, .Run = DoGetEnvironment},
    {.Name = "Check Process", .Params = {{"program"}, kResult}, .Run = DoCheckProcess},
    {.Name = "Terminate Process", .Params = {{"program"}, kOptional}, .Run = DoTerminateProcess},
    {.Name = "Check Service", .Params = {{"service"}, {"machine"}, kResult}, .Run = DoCheckService},
    {.Name = "Terminate Program",
     .Params = {{"title part"}, {"class part"}},
     .Run = DoTerminateProgram},
    {.Name = "System Restore",
     .Params = {{"create", kParamFlag},
                {},
                {"result", kParamDefines, kParamChecked},
                {"description"},
                {"type", kParamNumber, kParamDefault, kRestorePointTypes},
                {"sequence number", kParamNumber},
                {"remove", kParamFlag}},
     .Run = DoSystemRestore,
     .Check = CheckSystemRestore},
    {.Name = "Register Library",
     .Params = {{"file", kParamPath}, {"register", kParamFlag}, kOptional},
     .Run = DoRegisterLibrary},
    {.Name = "Reboot Computer", .Run = DoRebootComputer, .Traits = kFlow},
    {.Name = "Reboot and Resume", .Run = DoRebootAndResume, .Traits = kFlow},
    {.Name = "Reboot and Login", .Run = DoRebootAndLogin, .Traits = kFlow},
};

}  // namespace

// Gives the engine the whole table as a read-only view.
std::span<const TCommandSpec> SystemCommands() { return kSystemCommands; }

}  // namespace qov::engine
