#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "actions/launch/uRunApp.h"
#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_file_steps.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/registry.h"
#include "platform/registry/shared_uses.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using namespace native_files;

// A file's count and this product's tally of it, written together.
WinError WriteSharedCount(const std::string& file, std::uint32_t count, std::uint32_t uses) {
  return WriteProductSharedUses(file, uses,
                                {CountChange(std::string(kSharedDllsKey), file, count)});
}

WinError IncrementSharedCount(const std::string& target, bool existedBefore) {
  std::uint32_t count = 0;
  std::int32_t error = 0;
  const auto root = engine::kHkeyLocalMachine;
  if (engine::RegistryReadDWord(root, kSharedDllsKey, target, count, error)) {
    ++count;
  } else {
    count = existedBefore ? 2 : 1;
  }
  return WriteSharedCount(target, count, ProductSharedUses(target) + 1);
}

bool HasExeExtension(std::string_view path) {
  return path.size() >= 4 &&
         platform::AsciiEqualsIgnoringCase(path.substr(path.size() - 4), ".EXE");
}

std::string Regsvr32Program() {
  std::string system;
  engine::GetShellFolderPath(platform::kCsidlSystem, system);
  return engine::AppendBackslash(system) + "regsvr32.exe";
}

std::string Regsvr32Arguments(std::string_view file, bool doRegister) {
  return "\"" + std::string(file) + "\"" + (doRegister ? " /s" : " /u /s");
}

// The command that registers a COM server file: a program registers itself, a library through
// regsvr32 of the system folder.
std::string RegistrationCommand(std::string_view file, bool doRegister) {
  if (HasExeExtension(file)) {
    return "\"" + std::string(file) + "\"" + (doRegister ? " /regserver" : " /unregserver");
  }
  return "\"" + Regsvr32Program() + "\" " + Regsvr32Arguments(file, doRegister);
}

// The target platform of one registration, put back however the call ends.
class TTargetPlatformScope {
 public:
  explicit TTargetPlatformScope(std::string platform)
      : saved_(std::exchange(engine::TargetPlatform, std::move(platform))) {}
  ~TTargetPlatformScope() { engine::TargetPlatform = std::move(saved_); }
  TTargetPlatformScope(const TTargetPlatformScope&) = delete;
  TTargetPlatformScope& operator=(const TTargetPlatformScope&) = delete;

 private:
  std::string saved_;
};

}  // namespace

namespace native_files {

// One more user of a shared file; false when cancelled.
bool CountSharedUse(TNativeActionContext& context, const std::string& target, bool existed,
                    bool permanent, bool selfRegistering) {
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + target;
  std::uint32_t count = 0;
  std::int32_t error = 0;
  const bool counted =
      engine::RegistryReadDWord(engine::kHkeyLocalMachine, kSharedDllsKey, target, count, error);
  // A product that counts the file already (a repair, a second run) is one user still; but a
  // count gone since is made again, or the next removal to look takes the file from it.
  if (!permanent && ProductSharedUses(target) > 0 && counted && count >= 1) {
    return context.StepProgress(object, 0);
  }
  // Whether the SharedDlls key is this use's to remove with the last count: made by it, or by
  // another product that is listed (the last one out removes it).
  const bool keyMade = !engine::RegistryKeyExists(engine::kHkeyLocalMachine, kSharedDllsKey) ||
                       ProductMadeObjects().Keys.count(SharedDllsKeyName()) > 0;
  if (!permanent && context.UndoLogging()) {
    // The count as it was (empty: none), which a rollback puts back exactly.
    const std::string before = counted ? std::to_string(count) : std::string();
    context.RecordUndo(selfRegistering ? kUndoUnshareSelfRegFile : kUndoUnshareFile,
                       {target, before, std::to_string(ProductSharedUses(target)),
                        before.empty() && existed ? "2" : "1", keyMade ? "TRUE" : "FALSE"},
                       selfRegistering ? kShareSelfRegUndoWeight : kShareUndoWeight);
  }
  const TStepResult shared =
      context.Attempt([&] { return IncrementSharedCount(target, existed); }, object);
  if (shared == TStepResult::Cancelled) return false;
  if (shared == TStepResult::Skipped && !permanent && context.UndoLogging()) {
    context.DropLastUndo();
  }
  if (shared == TStepResult::Done) context.TraceStep("share " + target, 10);
  // The share in the key, for the package road's products too.
  if (shared == TStepResult::Done && !permanent && keyMade &&
      !RecordSharedUse(context, platform::RegistryKeyUse(platform::RegRoot::LocalMachine,
                                                         std::string(kSharedDllsKey)))) {
    return false;
  }
  return context.StepProgress(object, 0);
}

// A library built for this machine rather than for Windows: no regsvr32 of the system folder
// loads it.
bool IsHostLibrary(const std::string& file) {
  std::string bytes;
  return platform::ReadWholeFile(file, bytes) == platform::kErrorSuccess &&
         bytes.starts_with("\177ELF");
}

// Registers (or unregisters) an installed COM server file; its outcome never fails the action.
// A library is registered by regsvr32 for its image's platform, waited for; one built for this
// machine in this process, as "Register Library" registers it: on the main thread, where a
// library that brings its own window toolkit must be loaded.
void RunRegistration(const std::string& file, bool doRegister) {
  if (HasExeExtension(file)) {
    engine::RegisterExeServer(file, doRegister);
    return;
  }
  if (IsHostLibrary(file)) {
    engine::Synchronize([&] { engine::RegisterLibraryFile(file, doRegister); });
    return;
  }
  const TTargetPlatformScope platform(engine::IsNonX86Executable(file) ? "x64" : "Win32");
  ShellExecuteAndWait(Regsvr32Program(), Regsvr32Arguments(file, doRegister), FolderOf(file), false,
                      true);
}

// Self-registration of a file just installed; one that replaces another only at the next
// restart registers then, through RunOnce.
void SelfRegister(TNativeActionContext& context, const std::string& target,
                  const std::string& destination, bool atRestart, bool record) {
  context.StepProgress("regsvr32 " + target, 0);
  if (atRestart) {
    // The RunOnce entry, as a value the undo takes back (a rollback before the restart must not
    // unregister the file still in place).
    const TTargetPlatformScope platform(engine::IsNonX86Executable(destination) ? "x64" : "Win32");
    const bool allUsers = engine::IsTrueText(engine::GetScriptVariable("ALLUSERS"));
    context.RunNested(
        "Write Registry",
        {record ? "FALSE" : "TRUE", allUsers ? "2" : "1", std::string(platform::kRunOnceKey),
         engine::NewGuidString().substr(1, 8), RegistrationCommand(target, true), "STRING"});
  } else {
    // Recorded ahead of the registration, which writes to the registry.
    if (record) context.RecordUndo(kUndoUnregisterFile, {target}, kUnregisterUndoWeight);
    RunRegistration(target, true);
  }
  context.TraceStep("regsvr32 " + target, 10);
}

}  // namespace native_files

namespace {

// An entry that tallies this product's uses (items: the file, the count before, the product's
// uses before, the count the use added, whether the use made the SharedDlls key). The count
// changes only with the tally, so the undo is done once, and only for a use that was counted: the
// entries of a product's uses are undone from the last, each while the tally is above what it was
// before that use.
bool UndoTalliedShare(TNativeActionContext& context, const TNativeItems& items) {
  const std::string& file = items[0];
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + file;
  const auto root = engine::kHkeyLocalMachine;
  const std::uint32_t usesBefore = static_cast<std::uint32_t>(std::atoi(items[2].c_str()));
  const std::uint32_t uses = ProductSharedUses(file);
  if (uses <= usesBefore) return true;
  if (!engine::RegistryValueExists(root, kSharedDllsKey, file)) {
    return context.Attempt([&] { return WriteSharedCount(file, 0, uses - 1); }, object) !=
           TStepResult::Cancelled;
  }
  std::uint32_t count = 10000;
  std::int32_t error = 0;
  if (!engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error)) count = 10000;
  // A rollback takes off what the use added (two for a file found there uncounted); an
  // uninstall one user.
  const std::uint32_t added = context.RollingBack() && items.size() > 3 && items[3] == "2" ? 2 : 1;
  count = count <= added ? 0 : count - added;
  TStepResult removed = TStepResult::Skipped;
  if (count == 0) {
    // The last user's file goes before its count: a replay killed in between finds the use
    // still tallied and finishes the job.
    removed = RemoveInstalledFile(context, file);
    if (removed == TStepResult::Cancelled) return false;
  }
  const TStepResult written =
      context.Attempt([&] { return WriteSharedCount(file, count, uses - 1); }, object);
  if (written == TStepResult::Cancelled) return false;
  if (removed == TStepResult::Done) context.TraceStep(file, 10);
  if (count == 0 && items.size() > 4 && items[4] == "TRUE") {
    // The key the products' first use made goes with their last count.
    std::string values;
    std::string keys;
    if (engine::RegistryListValueNames(root, kSharedDllsKey, values) && values.empty() &&
        engine::RegistryListSubKeys(root, kSharedDllsKey, keys) && keys.empty() &&
        !engine::RegistryKeyHasDefaultValue(root, kSharedDllsKey)) {
      engine::RegistryDeleteKey(root, kSharedDllsKey, error);
    }
  }
  return true;
}

bool UndoUnshareFile(TNativeActionContext& context, const TNativeItems& items,
                     std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& file = items[0];
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + file;
  context.StepProgress(object, weight);
  if (items.size() > 2) return UndoTalliedShare(context, items);
  const auto root = engine::kHkeyLocalMachine;
  if (!engine::RegistryValueExists(root, kSharedDllsKey, file)) return true;
  std::uint32_t count = 10000;
  std::int32_t error = 0;
  if (!engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error)) count = 10000;
  count = count == 0 ? 0 : count - 1;
  // A rollback puts the count back as it was before the install (none at all for a file that
  // nobody counted), an uninstall takes one user off.
  std::uint32_t kept = count;
  bool remove = count == 0;
  if (context.RollingBack() && items.size() > 1) {
    remove = items[1].empty();
    if (!remove) {
      try {
        kept = static_cast<std::uint32_t>(std::stoul(items[1]));
      } catch (...) {
        kept = count;
      }
    }
  }
  // The last user's file goes before its count: a replay killed in between finds the count and
  // finishes the job.
  TStepResult removed = TStepResult::Skipped;
  if (count == 0) {
    removed = RemoveInstalledFile(context, file);
    if (removed == TStepResult::Cancelled) return false;
  }
  const TStepResult written = context.Attempt(
      [&]() -> WinError {
        std::int32_t e = 0;
        if (!remove) {
          engine::RegistryWriteDWord(root, kSharedDllsKey, file, kept, e);
        } else {
          engine::RegistryDeleteValue(root, kSharedDllsKey, file, e);
        }
        return e;
      },
      object);
  if (written == TStepResult::Cancelled) return false;
  if (removed == TStepResult::Done) context.TraceStep(file, 10);
  return true;
}

bool UndoUnregisterFile(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.empty()) return true;
  context.StepProgress("unregsvr32 " + items[0], weight);
  if (FileExists(items[0])) RunRegistration(items[0], false);
  context.TraceStep(engine::FormatCommaText(items));
  return true;
}

bool UndoUnshareSelfRegFile(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& file = items[0];
  const auto root = engine::kHkeyLocalMachine;
  std::uint32_t count = 10000;
  std::int32_t error = 0;
  bool last = engine::RegistryValueExists(root, kSharedDllsKey, file) &&
              engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error) && count <= 1;
  if (items.size() > 2) {
    // Tallied: only a use still counted is taken off; a rollback takes a count its run began.
    const std::uint32_t uses = ProductSharedUses(file);
    last = uses > static_cast<std::uint32_t>(std::atoi(items[2].c_str())) &&
           (last || (context.RollingBack() && items[1].empty()));
  }
  if (last && FileExists(file)) {
    // The last user: the server is unregistered before the file goes.
    context.StepProgress("unregsvr32 " + file, 0);
    RunRegistration(file, false);
  }
  return UndoUnshareFile(context, items, weight);
}

// The count as it is, the product's tally of it (they change together), and the file its last
// user deletes.
void KeepSharedFile(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return;
  RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, std::string(kSharedDllsKey),
                          items[0]);
  if (items.size() > 2) {
    RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(), items[0]);
  }
  KeepRemovedFile(context, items[0]);
}

// A file a removal unregisters is registered again when the removal is put back.
void KeepRegistration(TNativeActionContext& context, const TNativeItems& items) {
  if (!items.empty() && FileExists(items[0])) context.RecordUndo(kUndoRegisterFile, {items[0]}, 0);
}

bool UndoRegisterFile(TNativeActionContext& context, const TNativeItems& items,
                      std::int64_t weight) {
  if (items.empty()) return true;
  context.StepProgress("regsvr32 " + items[0], weight);
  if (FileExists(items[0])) RunRegistration(items[0], true);
  context.TraceStep("regsvr32 " + items[0], 10);
  return true;
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoRegisterFile, .Undo = UndoRegisterFile, .PathItems = 1},
    {.Name = kUndoUnshareFile,
     .Undo = UndoUnshareFile,
     .Durable = true,
     .Keep = KeepSharedFile,
     .PathItems = 1},
    {.Name = kUndoUnshareSelfRegFile,
     .Undo = UndoUnshareSelfRegFile,
     .Durable = true,
     .Keep = KeepSharedFile,
     .PathItems = 1},
    {.Name = kUndoUnregisterFile,
     .Undo = UndoUnregisterFile,
     .Keep = KeepRegistration,
     .PathItems = 1},
};

}  // namespace

std::span<const TNativeUndoRow> SharedFileUndoRows() { return kUndoRows; }

namespace {

// A file as a key of RegisteredServerFiles: its host path, links resolved; empty when it has none.
std::string ServerFileKey(const std::string& path) {
  std::filesystem::path host = path;
  if (!path.starts_with('/') && platform::ToHostPath(path, host) != platform::kErrorSuccess) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(host, error);
  return (error ? host : resolved).lexically_normal().string();
}

// The files that the in-process servers registered on the machine are loaded from, in both
// registry views.
std::set<std::string> RegisteredServerFiles() {
  std::set<std::string> files;
  const platform::Registry& registry = platform::MachineRegistry();
  for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
    std::vector<std::string> classes;
    registry.EnumKeys(platform::RegRoot::ClassesRoot, "CLSID", classes, view);
    for (const std::string& clsid : classes) {
      const std::optional<std::string> server = registry.QueryText(
          platform::RegRoot::ClassesRoot, "CLSID\\" + clsid + "\\InprocServer32", "", view);
      if (server && !server->empty()) files.insert(ServerFileKey(*server));
    }
  }
  files.erase(std::string());
  return files;
}

}  // namespace

std::vector<TNativeUndoEntry> WithUnrecordedRegistrations(
    const std::vector<TNativeUndoEntry>& entries) {
  std::set<std::string> recorded;
  for (const TNativeUndoEntry& entry : entries) {
    if (entry.Action != kUndoUnregisterFile && entry.Action != kUndoUnshareSelfRegFile) continue;
    const TNativeItems items = TextToItems(entry.Data);
    if (!items.empty()) recorded.insert(platform::AsciiUpper(items[0]));
  }
  std::optional<std::set<std::string>> servers;  // read at the first file that may be one
  std::vector<TNativeUndoEntry> all;
  all.reserve(entries.size());
  for (const TNativeUndoEntry& entry : entries) {
    all.push_back(entry);
    if (entry.Action != kUndoDeleteFile) continue;
    const TNativeItems items = TextToItems(entry.Data);
    if (items.empty() || recorded.count(platform::AsciiUpper(items[0]))) continue;
    if (!servers) servers = RegisteredServerFiles();
    if (servers->empty() || !servers->count(ServerFileKey(items[0]))) continue;
    // After its file's entry: the replay, from the last, unregisters it before the file goes.
    all.push_back({std::string(kUndoUnregisterFile), ItemsToText({items[0]}), kUnregisterUndoWeight,
                   entry.Bitness});
  }
  return all;
}

std::string SharedDllsKeyName() {
  return platform::AsciiUpper(std::to_string(static_cast<std::int32_t>(engine::kHkeyLocalMachine)) +
                              "|" + std::string(kSharedDllsKey));
}

}  // namespace qov::actions
