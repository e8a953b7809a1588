#include <string>
#include <utility>

#include "actions/launch/uRunApp.h"
#include "actions/native/native_file_steps.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "platform/profile/machine_layout.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using namespace native_files;

WinError IncrementSharedCount(const std::string& target, bool existedBefore) {
  std::uint32_t count = 0;
  std::int32_t error = 0;
  const auto root = engine::kHkeyLocalMachine;
  if (engine::RegistryReadDWord(root, kSharedDllsKey, target, count, error)) {
    ++count;
  } else {
    count = existedBefore ? 2 : 1;
  }
  error = 0;
  engine::RegistryWriteDWord(root, kSharedDllsKey, target, count, error);
  return error;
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
  if (!permanent && context.UndoLogging()) {
    // The count as it was (empty: none), which a rollback puts back exactly.
    std::uint32_t count = 0;
    std::int32_t error = 0;
    const std::string before =
        engine::RegistryReadDWord(engine::kHkeyLocalMachine, kSharedDllsKey, target, count, error)
            ? std::to_string(count)
            : std::string();
    context.RecordUndo(selfRegistering ? kUndoUnshareSelfRegFile : kUndoUnshareFile,
                       {target, before},
                       selfRegistering ? kShareSelfRegUndoWeight : kShareUndoWeight);
  }
  const TStepResult shared =
      context.Attempt([&] { return IncrementSharedCount(target, existed); }, object);
  if (shared == TStepResult::Cancelled) return false;
  if (shared == TStepResult::Skipped && !permanent && context.UndoLogging()) {
    context.DropLastUndo();
  }
  if (shared == TStepResult::Done) context.TraceStep("share " + target, 10);
  return context.StepProgress(object, 0);
}

// Registers (or unregisters) an installed COM server file; its outcome never fails the action.
// A library is registered by regsvr32 for its image's platform, waited for.
void RunRegistration(const std::string& file, bool doRegister) {
  if (HasExeExtension(file)) {
    engine::RegisterExeServer(file, doRegister);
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

bool UndoUnshareFile(TNativeActionContext& context, const TNativeItems& items,
                     std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& file = items[0];
  const std::string object = "HKEY_LOCAL_MACHINE\\" + std::string(kSharedDllsKey) + "\\" + file;
  context.StepProgress(object, weight);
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
  if (engine::RegistryValueExists(root, kSharedDllsKey, file) &&
      engine::RegistryReadDWord(root, kSharedDllsKey, file, count, error) && count <= 1 &&
      FileExists(file)) {
    // The last user: the server is unregistered before the file goes.
    context.StepProgress("unregsvr32 " + file, 0);
    RunRegistration(file, false);
  }
  return UndoUnshareFile(context, items, weight);
}

// The count as it is, and the file its last user deletes.
void KeepSharedFile(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return;
  RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, std::string(kSharedDllsKey),
                          items[0]);
  KeepFile(context, items[0]);
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoUnshareFile, .Undo = UndoUnshareFile, .Durable = true, .Keep = KeepSharedFile},
    {.Name = kUndoUnshareSelfRegFile,
     .Undo = UndoUnshareSelfRegFile,
     .Durable = true,
     .Keep = KeepSharedFile},
    {kUndoUnregisterFile, UndoUnregisterFile},
};

}  // namespace

std::span<const TNativeUndoRow> SharedFileUndoRows() { return kUndoRows; }

}  // namespace qov::actions
