// The installation commands on their two roads: "Write Registry", "Create Folder", "Delete
// Files", "Edit INI File", "Set Environment", "Install Files", "Copy/Move Local Files", the
// shortcut and file type commands (plain and advertised) and the file groups that carry an
// assembly, an ODBC driver or a service, "Control Service" and "Create ODBC DSN". With
// NATIVE_ENGINE "TRUE" the statement becomes an action of the native engine (run now, or queued
// until "Apply Changes"); otherwise it switches its rows of the installer package on ("A" + group
// id) and hands over the values known only now as package properties ("P" + group id + "_" + k).
// The file-group statements first fetch their media when the setup keeps them outside the
// program (MediaMode 2), after the package switch and before the action or the properties.
//
// The rows carry the control-flow trait: a native statement that fails ends the run, and the
// package road writes the run's package property list.

#include <string>
#include <vector>

#include "commands/builtin_commands.h"
#include "commands/media_acquisition.h"
#include "commands/system_settings.h"
#include "engine/script/command_spec.h"
#include "engine/script/install_queries.h"
#include "engine/script/native_road.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/system_helpers.h"
#include "engine/script/validation.h"
#include "engine/script/wow64_views.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/store/secret_hash.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr unsigned kInstallTraits = kCommandInstalls | kCommandControlFlow;

// The package road of one statement: switched on at construction, then its properties.
class TPackageRoad {
 public:
  explicit TPackageRoad(TCommandContext& context) : run_(context.Flow()) {
    const int index = context.Statement().Index;
    groupId_ = GetStatementGroupId(run_.Commands, index);
    if (static_cast<std::size_t>(index) < StatementPackageStates.size()) {
      StatementPackageStates[static_cast<std::size_t>(index)] = TPackageState::True;
    }
    Set("A" + groupId_, kTrueText);
  }
  // P_k := value.
  void SetValue(int k, std::string_view value) {
    Set("P" + groupId_ + "_" + std::to_string(k), value);
  }
  // P_k := value, the data of a value named like a secret (TSecret says whether its removal
  // needs it).
  enum class TSecret { NotNeededForRemoval, NeededForRemoval };
  void SetSecretValue(int k, std::string_view value, TSecret secret) {
    const std::string name = "P" + groupId_ + "_" + std::to_string(k);
    QueueSecretPackageProperty(name, value, secret == TSecret::NeededForRemoval);
    AddPackageProperty(run_, name);
    AddPackageProperty(run_, value);
  }

 private:
  void Set(const std::string& name, std::string_view value) {
    QueuePackageProperty(name, value);
    AddPackageProperty(run_, name);
    AddPackageProperty(run_, value);
  }

  TScriptRun& run_;
  std::string groupId_;
};

// The native road; a failed statement ends the run as its end would.
void RunNative(TCommandContext& context, const std::vector<std::string>& leading = {}) {
  if (!RunNativeStatement(context.Statement(), leading)) context.Flow().EndRequested = true;
}

// A file group kept outside the program (MediaMode 2) is fetched before the statement's road
// runs; false when a media failure ends the run.
bool AcquireGroupMedia(TCommandContext& context) {
  return AcquireMediaOfStatement(context.Flow(), context.Statement().Index);
}

// A file-group statement on the native road: its media, then its action.
void RunNativeGroup(TCommandContext& context, const std::vector<std::string>& leading) {
  if (AcquireGroupMedia(context)) RunNative(context, leading);
}

void DoWriteRegistry(TCommandContext& context) {
  if (IsNativeEngine()) return RunNative(context);
  TPackageRoad road(context);
  // The package holds the literal texts already: only values with a variable go over, and the
  // data of a secret as written, which the package never holds (the builder asks the same
  // question of the same texts). A secret is removed by its name alone.
  const bool secret = platform::IsSecretValue(context.ExpandedPath(4), context.ExpandedPath(5));
  for (int n = 3; n <= 5; ++n) {
    const bool runTime = context.Param(n).find('$') != std::string::npos ||
                         (n == 5 && platform::IsSecretValue(context.Param(4), context.Param(5)));
    if (!runTime) continue;
    std::string value = context.ExpandedPath(n);
    // A text that looks like the package's mark of a number or of bytes stays a text.
    if (n == 5 && value.starts_with("#") &&
        WriteRegistryDataIsText(context.Param(6), context.Param(7))) {
      value.insert(0, "#");
    }
    if (n == 5 && secret) {
      road.SetSecretValue(3, value, TPackageRoad::TSecret::NotNeededForRemoval);
    } else {
      road.SetValue(n - 2, value);
    }
  }
}

// The INI road hands over folder, section, key and value; a value whose key is named like a
// secret is one, needed by the removal only where it is an item of a list (edit mode 3).
void DoEditIniFile(TCommandContext& context) {
  if (IsNativeEngine()) return RunNative(context);
  TPackageRoad road(context);
  road.SetValue(1, context.ExpandedPath(1));
  road.SetValue(2, context.ExpandedPath(4));
  road.SetValue(3, context.ExpandedPath(5));
  if (platform::IsSecretValue(context.ExpandedPath(5), context.ExpandedPath(6))) {
    road.SetSecretValue(4, context.ExpandedPath(6),
                        context.Param(3) == "3" ? TPackageRoad::TSecret::NeededForRemoval
                                                : TPackageRoad::TSecret::NotNeededForRemoval);
  } else {
    road.SetValue(4, context.ExpandedPath(6));
  }
}

// Commands whose package road hands over some parameters as they are at run time.
template <int... Params>
void DoSimpleInstall(TCommandContext& context) {
  if (IsNativeEngine()) return RunNative(context);
  TPackageRoad road(context);
  int k = 0;
  (road.SetValue(++k, context.ExpandedPath(Params)), ...);
}

void DoInstallFiles(TCommandContext& context) {
  if (IsNativeEngine()) {
    const TScriptRun& run = context.Flow();
    return RunNativeGroup(context, {GetStatementGroupId(run.Commands, context.Statement().Index)});
  }
  TPackageRoad road(context);
  if (!AcquireGroupMedia(context)) return;
  road.SetValue(1, context.ExpandedPath(3));
}

// The shell's requests of a shortcut: its AppUserModel ID and "exclude from new install" flag
// (Windows 7 and later) and its pins, from the parts after "|" of parameters 7, 8 and 9.
void RecordShortcutRequests(TCommandContext& context, const std::string& name) {
  std::string head, excluded, appId, pins;
  SplitAtSeparator(context.Param(7), head, excluded, "|");
  SplitAtSeparator(context.Param(8), head, appId, "|");
  SplitAtSeparator(context.Param(9), head, pins, "|");
  const std::string shortcut =
      NormalizePath(ExpandVariables(std::string(context.Param(3)) + "\\" + name + ".lnk"));
  const platform::OsProfile os = platform::CurrentOsProfile(platform::MachineRegistry(),
                                                            platform::Prefix::Current().UserName());
  const bool windows7 = WindowsAtLeast(os, 6, 1);
  if (!appId.empty() && windows7) {
    ShortcutAppIds.push_back(shortcut);
    ShortcutAppIds.push_back(appId);
  }
  if (IsTrueText(excluded.empty() ? "FALSE" : excluded) && windows7) {
    ShortcutsExcludedFromNewInstall.push_back(shortcut);
  }
  if (!pins.empty()) PinRequests.push_back(shortcut + "|" + pins + "|" + context.ExpandedPath(1));
}

// "Create Shortcut": name and description translated, then the folder, target, arguments and
// working folder, prepared for either road.
void DoCreateShortcut(TCommandContext& context) {
  const std::string name = context.Localized(2, 1);
  const std::string description = context.Localized(4, 2);
  RecordShortcutRequests(context, name);
  std::vector<std::string> values = {name, description};
  for (const int n : {3, 1, 5, 6}) values.push_back(context.ExpandedPath(n));
  if (IsNativeEngine()) return RunNative(context, values);
  TPackageRoad road(context);
  for (int k = 1; k <= 4; ++k) road.SetValue(k, values[static_cast<std::size_t>(k + 1)]);
  // The package's Name column holds "short~1|long"; "Apply Changes" puts these in when a
  // language is chosen.
  TScriptRun& run = context.Flow();
  const std::string groupId = GetStatementGroupId(run.Commands, context.Statement().Index);
  for (std::string item : {"P" + groupId + "_1", PackageShortcutName(name), description}) {
    run.ShortcutTranslations.push_back(std::move(item));
  }
}

// "Advertised File Type" has no native form: both roads note the ProgId's texts for "Apply
// Changes"; the package road also switches the statement on (nothing reads it natively).
void DoAdvertisedFileType(TCommandContext& context) {
  TScriptRun& run = context.Flow();
  if (IsNativeEngine()) {
    const auto index = static_cast<std::size_t>(context.Statement().Index);
    if (index < StatementPackageStates.size()) StatementPackageStates[index] = TPackageState::True;
  } else {
    TPackageRoad road(context);
  }
  for (std::string item :
       {std::string(context.Param(1)), context.Localized(1, 1), context.Localized(3, 2)}) {
    run.ProgIdTranslations.push_back(std::move(item));
  }
}

// "Create File Type": the name, program, description, icon file and index as paths.
void DoCreateFileType(TCommandContext& context) {
  const std::vector<std::string> values = {
      NormalizePath(context.Localized(1, 1)), context.ExpandedPath(2),
      NormalizePath(context.Localized(3, 2)), context.ExpandedPath(4), context.ExpandedPath(5)};
  if (IsNativeEngine()) return RunNative(context, values);
  TPackageRoad road(context);
  for (int k = 1; k <= 5; ++k) road.SetValue(k, values[static_cast<std::size_t>(k - 1)]);
}

// The file-group commands that hand the package only their target folder: "Install Assembly"
// (parameter 3) and "Install ODBC Driver" (parameter 4).
template <int Folder>
void DoInstallGroup(TCommandContext& context) {
  if (IsNativeEngine()) {
    const TScriptRun& run = context.Flow();
    return RunNativeGroup(context, {GetStatementGroupId(run.Commands, context.Statement().Index)});
  }
  TPackageRoad road(context);
  if (!AcquireGroupMedia(context)) return;
  road.SetValue(1, context.ExpandedPath(Folder));
}

// "Install Service": five translated texts, the dependencies with "$NULL$" between the names.
// The account's password reaches the package only as a salted hash: the property list is a file.
void DoInstallService(TCommandContext& context) {
  const std::string name = context.Localized(4, 1);
  const std::string displayName = context.Localized(5, 2);
  const std::string description = context.Localized(6, 3);
  const std::string loadOrderGroup = context.Localized(9, 4);
  std::string dependencies = context.Localized(10, 5);
  for (std::size_t at = 0; (at = dependencies.find('~', at)) != std::string::npos;) {
    dependencies.replace(at, 1, "$NULL$");
    at += 6;
  }
  if (IsNativeEngine()) {
    const TScriptRun& run = context.Flow();
    return RunNativeGroup(context, {GetStatementGroupId(run.Commands, context.Statement().Index),
                                    name, displayName, description, loadOrderGroup, dependencies});
  }
  TPackageRoad road(context);
  if (!AcquireGroupMedia(context)) return;
  road.SetValue(1, context.ExpandedPath(2));
  road.SetValue(2, NormalizePath(name));
  road.SetValue(3, NormalizePath(displayName));
  road.SetValue(4, NormalizePath(loadOrderGroup));
  road.SetValue(5, NormalizePath(dependencies));
  road.SetValue(6, context.ExpandedPath(13));
  const std::string password = context.ExpandedPath(14);
  road.SetValue(7, password.empty() ? std::string() : platform::HashSecret(password));
  road.SetValue(8, context.ExpandedPath(15));
  road.SetValue(9, NormalizePath(description));
}

void DoControlService(TCommandContext& context) {
  const std::string name = context.Localized(1, 1);
  if (IsNativeEngine()) return RunNative(context, {name});
  TPackageRoad road(context);
  road.SetValue(1, NormalizePath(name));
  road.SetValue(2, context.ExpandedPath(2));
}

void DoCreateOdbcDsn(TCommandContext& context) {
  if (IsNativeEngine()) return RunNative(context);
  // The package holds the data source but not the data of a secret attribute, which goes over
  // as P_(4 + its place among the attributes) (the builder asks the same question).
  TPackageRoad road(context);
  const std::vector<std::pair<std::string, std::string>> attributes =
      platform::NameValueItems(context.Param(4), "\n");
  for (std::size_t n = 0; n < attributes.size(); ++n) {
    const auto& [name, value] = attributes[n];
    if (platform::IsSecretValue(name, value)) {
      road.SetSecretValue(static_cast<int>(5 + n), value,
                          TPackageRoad::TSecret::NotNeededForRemoval);
    }
  }
}

bool CheckInstallFiles(TCheckContext& context) {
  if (context.Param(3).empty()) return context.Fail(std::string(kMsgInstallTarget));
  return true;
}

bool CheckDeleteFiles(TCheckContext& context) {
  if (!IsTrueText(context.Param(3)) && !IsTrueText(context.Param(4))) {
    return context.Fail(std::string(kMsgDeleteMode));
  }
  return true;
}

// The plain and the advertised commands take the same parameters.
const std::initializer_list<TParamSpec> kShortcutParams = {
    {"target", kParamPath},
    {"name", kParamText},
    {"folder", kParamPath},
    {"description", kParamText},
    {"arguments", kParamText},
    {"working folder", kParamPath},
    {"icon file|exclude from new install", kParamText},
    {"icon index|AppUserModel ID", kParamText},
    {"show mode|pin options", kParamText}};
const std::initializer_list<TParamSpec> kFileTypeParams = {
    {"type name", kParamText}, {"program", kParamPath},      {"description", kParamText},
    {"icon file", kParamPath}, {"icon index", kParamNumber}, {"extensions", kParamText},
    {"verbs", kParamText}};

constexpr TParamValue kPermanenceMarks[] = {
    {"0", "the value goes when the product is removed"},
    {"10", "the value stays when the product is removed (the own engine records no undo)"},
};
constexpr TParamValue kWriteRoots[] = {
    {"0", "HKEY_CLASSES_ROOT"},
    {"1", "HKEY_CURRENT_USER"},
    {"2", "HKEY_LOCAL_MACHINE"},
    {"3", "HKEY_USERS"},
    {"4", "HKEY_LOCAL_MACHINE when ALLUSERS is TRUE, else HKEY_CURRENT_USER"},
};
constexpr TParamValue kIniEditModes[] = {
    {"0", "write the value"},
    {"1", "write the value only when the key has none yet"},
    {"2", "delete the key"},
    {"3", "put the value in front of the present one, joined by \", \""},
    {"4",
     "remove the value from the present comma-separated one (the key goes when nothing "
     "is left)"},
};
constexpr TParamValue kEnvironmentActions[] = {
    {"0", "set the variable"},
    {"1", "set it only when it does not exist yet"},
    {"2", "delete the variable"},
};
constexpr TParamValue kEnvironmentCombinations[] = {
    {"0", "the new value goes in front of the present one"},
    {"1", "the new value goes after the present one (no separator)"},
    {"2", "the new value replaces the present one"},
};
constexpr TParamValue kServiceProcesses[] = {
    {"0", "a process of its own"},
    {"1", "a process shared with other services"},
};
constexpr TParamValue kServiceStarts[] = {
    {"0", "automatic"},
    {"1", "on demand"},
    {"2", "disabled"},
};
constexpr TParamValue kServiceErrorControls[] = {
    {"0", "ignore"},
    {"1", "normal"},
    {"2", "severe"},
};
constexpr TParamValue kServiceActions[] = {
    {"0", "start"},
    {"1", "stop"},
    {"2", "stop and delete"},
};

const TCommandSpec kInstallCommands[] = {
    {.Name = "Write Registry",
     .Params = {{"permanence mark", kParamNumber, kParamDefault, kPermanenceMarks},
                {"root", kParamNumber, kParamDefault, kWriteRoots},
                {"key", kParamText},
                {"value name", kParamText},
                {"data", kParamText},
                {"string value", kParamFlag},
                {"integer value, or the type's name", kParamText}},
     .Run = DoWriteRegistry,
     .Traits = kInstallTraits},
    {.Name = "Create Folder",
     .Params = {{"folder", kParamPath}},
     .Run = DoSimpleInstall<1>,
     .Traits = kInstallTraits},
    {.Name = "Delete Files",
     .Params = {{"folder", kParamPath},
                {"file mask", kParamText},
                {"files", kParamFlag},
                {"folders", kParamFlag}},
     .Run = DoSimpleInstall<1>,
     .Traits = kInstallTraits,
     .Check = CheckDeleteFiles},
    {.Name = "Edit INI File",
     .Params = {{"folder", kParamPath},
                {"file name", kParamText},
                {"edit mode", kParamNumber, kParamDefault, kIniEditModes},
                {"section", kParamText},
                {"key", kParamText},
                {"value", kParamText}},
     .Run = DoEditIniFile,
     .Traits = kInstallTraits},
    {.Name = "Set Environment",
     .Params = {{"name", kParamText},
                {"value", kParamText},
                {"action", kParamNumber, kParamDefault, kEnvironmentActions},
                {"combination", kParamNumber, kParamDefault, kEnvironmentCombinations},
                {"record undo", kParamFlag},
                {"system variable", kParamFlag}},
     .Run = DoSimpleInstall<2>,
     .Traits = kInstallTraits},
    {.Name = "Create Shortcut",
     .Params = kShortcutParams,
     .Run = DoCreateShortcut,
     .Traits = kInstallTraits},
    // One body with "Create Shortcut"; the native engine has no such action and changes nothing.
    {.Name = "Advertised Shortcut",
     .Params = kShortcutParams,
     .Run = DoCreateShortcut,
     .Traits = kInstallTraits},
    {.Name = "Advertised File Type",
     .Params = kFileTypeParams,
     .Run = DoAdvertisedFileType,
     .Traits = kInstallTraits},
    {.Name = "Copy/Move Local Files",
     .Params = {{"source folder", kParamPath},
                {"file mask", kParamText},
                {"target folder", kParamPath},
                {"new file name", kParamText},
                {"copy", kParamFlag},
                {"not read|include sub-folders", kParamText}},
     .Run = DoSimpleInstall<1, 3>,
     .Traits = kInstallTraits},
    {.Name = "Create File Type",
     .Params = kFileTypeParams,
     .Run = DoCreateFileType,
     .Traits = kInstallTraits},
    {.Name = "Install Files",
     .Params = {{"source file"},
                {"build option"},
                {"target folder", kParamPath, kParamChecked},
                {"read-only", kParamFlag},
                {"hidden", kParamFlag},
                {"system", kParamFlag},
                {"vital", kParamFlag},
                {"not read"},
                {"self-register", kParamFlag},
                {"shared", kParamFlag},
                {"permanent", kParamFlag},
                {"only when missing", kParamFlag}},
     .Run = DoInstallFiles,
     .Traits = kInstallTraits | kCommandInstallsFileGroup,
     .Check = CheckInstallFiles},
    {.Name = "Install Assembly",
     .Params = {{"source file"},
                {"into the assembly cache", kParamFlag},
                {"target folder", kParamPath}},
     .Run = DoInstallGroup<3>,
     .Traits = kInstallTraits | kCommandInstallsFileGroup},
    {.Name = "Install ODBC Driver",
     .Params = {{"driver name", kParamText},
                {"source file"},
                {"build option"},
                {"target folder", kParamPath},
                {"not read"},
                {"driver attributes", kParamText}},
     .Run = DoInstallGroup<4>,
     .Traits = kInstallTraits | kCommandInstallsFileGroup},
    {.Name = "Install Service",
     .Params = {{"source file"},
                {"folder", kParamPath},
                {"build option"},
                {"service name", kParamText},
                {"display name", kParamText},
                {"description", kParamText},
                {"shared process", kParamNumber, kParamDefault, kServiceProcesses},
                {"interactive", kParamFlag},
                {"load order group", kParamText},
                {"dependencies", kParamText},
                {"start", kParamNumber, kParamDefault, kServiceStarts},
                {"error control", kParamNumber, kParamDefault, kServiceErrorControls},
                {"account", kParamText},
                {"password", kParamText},
                {"arguments", kParamText}},
     .Run = DoInstallService,
     .Traits = kInstallTraits | kCommandInstallsFileGroup},
    {.Name = "Control Service",
     .Params = {{"service name", kParamText},
                {"start argument", kParamText},
                {"action", kParamNumber, kParamDefault, kServiceActions},
                {"wait", kParamFlag}},
     .Run = DoControlService,
     .Traits = kInstallTraits},
    {.Name = "Create ODBC DSN",
     .Params = {{"data source name", kParamText},
                {"driver", kParamText},
                {"system data source", kParamFlag},
                {"attributes", kParamText}},
     .Run = DoCreateOdbcDsn,
     .Traits = kInstallTraits},
};

}  // namespace

std::span<const TCommandSpec> InstallCommands() { return kInstallCommands; }

}  // namespace qov::engine
