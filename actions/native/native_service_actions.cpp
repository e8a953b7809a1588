#include "actions/native/native_service_actions.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/control_flow.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "platform/files/file_io.h"
#include "platform/registry/shared_uses.h"
#include "platform/services/services.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using platform::WinError;

constexpr std::int64_t kServiceUndoWeight = 5120;
// The queue weight of a start or stop, which may wait a long time for the service.
constexpr std::int64_t kControlServiceWeight = 2097152;
constexpr std::uint32_t kServiceOwnProcess = 0x10;
constexpr std::uint32_t kServiceShareProcess = 0x20;
constexpr std::uint32_t kServiceInteractive = 0x100;

std::string FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The dependency list: names separated by "~" (a "+" in front marks a load order group).
std::vector<std::string> Dependencies(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t tilde = text.find('~');
    const std::string_view item = text.substr(0, tilde);
    if (!item.empty()) names.emplace_back(item);
    if (tilde == std::string_view::npos) break;
    text.remove_prefix(tilde + 1);
  }
  return names;
}

std::uint32_t StartType(const std::string& text) {
  if (text == "0") return 2;  // automatic
  if (text == "1") return 3;  // on demand
  return 4;                   // disabled
}

std::uint32_t ErrorControl(const std::string& text) {
  if (text == "0") return 0;
  if (text == "1") return 1;
  return 2;
}

// The product's use of the service in the shared record, after the service's undo entry, whose
// undo takes it off: the other road then leaves the service while this product is listed.
bool RecordServiceUse(TNativeActionContext& context, const std::string& name,
                      const std::string& text) {
  const std::string use = platform::ServiceUse(name);
  const TStepResult result = context.Attempt([&] { return WriteProductSharedUses(use, 1); }, text);
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(text);
  return true;
}

// Items: 0 file group, 1 name, 2 display name, 3 description, 4 load order group (carried), 5
// dependencies, 6 folder, 7 type, 8 interactive, 9 start, 10 error control, 11 account,
// 12 password, 13 arguments. The password goes to the service manager only: it is in no trace
// text, no undo entry, and the store keeps none.
bool PerformInstallService(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 14) return true;
  context.SetByteProgress(true);
  const std::string folder = engine::AppendBackslash(engine::RemoveTrailingBackslash(items[6]));
  std::string program;
  bool lastCopied = false;
  for (const auto& [relative, subFolder] : FileGroup(items[0])) {
    const std::string target = folder + NameOf(relative);
    switch (InstallGroupFile(context, FileGroupSource(relative), target)) {
      case TFileOutcome::Cancelled:
        return false;
      case TFileOutcome::Installed:
        context.TraceStep(target);
        lastCopied = true;
        program = target;
        break;
      case TFileOutcome::Skipped:
      case TFileOutcome::Failed:
        lastCopied = false;
        break;
    }
  }
  if (!lastCopied) return true;

  const std::string text = items[1] + ", " + items[2] + ", " + items[3];
  if (!context.StepProgress(text, 0)) return false;
  platform::ServiceConfig config;
  config.name = items[1];
  config.displayName = items[2];
  config.description = items[3];
  config.dependencies = Dependencies(items[5]);
  config.type = items[7] == "0" ? kServiceOwnProcess : kServiceShareProcess;
  if (engine::IsTrueText(items[8])) config.type |= kServiceInteractive;
  config.start = StartType(items[9]);
  config.errorControl = ErrorControl(items[10]);
  config.account = items[11];
  config.imagePath = "\"" + program + "\"";
  if (!items[13].empty()) config.imagePath += " " + items[13];

  // A service of the name that runs this program (another product's install of it) is shared:
  // it stays until the last product that installed it goes. One that runs another program is
  // not this product's to take over or to leave as it is: the install ends.
  // The shared one's last user takes its program with it (undo item 1, with item 2 "TRUE").
  platform::ServiceConfig existing;
  if (platform::QueryServiceConfig(config.name, existing) == platform::kErrorSuccess) {
    if (!platform::AsciiEqualsIgnoringCase(existing.imagePath, config.imagePath)) {
      context.NoteActionError("the service " + config.name + " is already installed for " +
                              existing.imagePath + ", not for " + config.imagePath);
      return false;
    }
    context.RecordUndo(kUndoDeleteService, {config.name, program, "TRUE"}, kServiceUndoWeight);
    return RecordServiceUse(context, config.name, text);
  }
  context.RecordUndo(kUndoDeleteService, {config.name, program, "FALSE"}, kServiceUndoWeight);
  const TStepResult result = context.Attempt([&] { return platform::CreateService(config); }, text);
  if (result != TStepResult::Done) context.DropLastUndo();
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) return RecordServiceUse(context, config.name, text);
  return true;
}

// Polls while the service is in `pending`; false when the worker is asked to stop.
bool WaitWhile(TNativeActionContext& context, const std::string& name, std::uint32_t pending,
               const std::string& text) {
  std::uint32_t state = 0;
  while (platform::QueryServiceState("", name, state) == platform::kErrorSuccess &&
         state == pending) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!context.StepProgress(text, 0)) return false;
  }
  return true;
}

// Items: 0 name, 1 start argument, 2 operation (modulo 3: 0 start, 1 stop, 2 stop and delete), 3
// wait. Nothing is recorded: a stopped or deleted service is not brought back by an undo.
bool PerformControlService(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 4) return true;
  const std::string& name = items[0];
  const std::string text = name + ", " + items[1];
  if (!context.StepProgress(text, 0)) return false;
  const TStepResult opened = context.Attempt(
      [&]() -> WinError {
        std::uint32_t state = 0;
        return platform::QueryServiceState("", name, state);
      },
      text);
  if (opened == TStepResult::Cancelled) return false;
  if (opened == TStepResult::Skipped) return true;

  const int operation = ((engine::ParseScriptInt32(items[2]).value_or(0) % 3) + 3) % 3;
  const bool wait = engine::IsTrueText(items[3]);
  if (operation == 0) {
    platform::StartService(name);
    if (wait && !WaitWhile(context, name, platform::kServiceStartPending, text)) return false;
  } else {
    // A service that is not running answers "not active": the stop is then already done.
    platform::StopService(name);
    if (wait && !WaitWhile(context, name, platform::kServiceStopPending, text)) return false;
  }
  if (operation == 2) {
    const TStepResult deleted = context.Attempt(
        [&]() -> WinError {
          const WinError error = platform::DeleteService(name);
          return error == platform::kErrorServiceDoesNotExist ? platform::kErrorSuccess : error;
        },
        text);
    if (deleted == TStepResult::Cancelled) return false;
  }
  context.TraceStep(text);
  return true;
}

bool UndoDeleteService(TNativeActionContext& context, const TNativeItems& items,
                       std::int64_t weight) {
  if (items.empty()) return true;
  const std::string& name = items[0];
  const std::string use = platform::ServiceUse(name);
  if (ProductSharedUses(use) > 0) {
    const TStepResult untallied =
        context.Attempt([&] { return WriteProductSharedUses(use, 0); }, name);
    if (untallied != TStepResult::Done) return EndUndoStep(context, untallied, name, weight, 10);
  }
  // Another listed product, of either road, installed it too: it stays for that one, with its
  // program.
  if (ProductMadeObjects().Services.count(platform::AsciiUpper(name))) {
    context.TraceStep(name + std::string(kKeptShared), 10);
    context.StepProgress(name, weight);
    return true;
  }
  // Items: the name, the program, and whether the service was there before the run (a repair's
  // or a second product's): a rollback of the run leaves such a one, the removal takes it.
  const bool existed = items.size() > 2 && items[2] == "TRUE";
  if (context.RollingBack() && existed) {
    context.TraceStep(name + std::string(kKeptThereBefore), 10);
    context.StepProgress(name, weight);
    return true;
  }
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        platform::StopService(name);
        const WinError error = platform::DeleteService(name);
        return error == platform::kErrorServiceDoesNotExist ? platform::kErrorSuccess : error;
      },
      name);
  // The program of a service this product found installed came with another product, gone now.
  if (result == TStepResult::Done && existed) {
    const TStepResult removed = context.Attempt(
        [&]() -> WinError {
          const WinError error = platform::DeleteFile(items[1]);
          return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound
                     ? platform::kErrorSuccess
                     : error;
        },
        items[1]);
    if (removed == TStepResult::Cancelled) return false;
    // And the folder the other product made for it, once empty.
    platform::RemoveDirectory(FolderOf(items[1]));
  }
  return EndUndoStep(context, result, name, weight, 10);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Install Service", 0, PerformInstallService},
    {"Control Service", kControlServiceWeight, PerformControlService},
};

// The service's keys as they are: a removal put back brings the service back as it was.
void KeepService(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return;
  for (const std::string_view key : {platform::kServicesKey, platform::kServiceStateKey}) {
    KeepRegistryTree(context, platform::RegRoot::LocalMachine, std::string(key) + "\\" + items[0],
                     platform::kKeyWow64_64Key);
  }
  RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(),
                          platform::ServiceUse(items[0]));
  if (items.size() < 3 || items[2] != "TRUE") return;
  KeepRemovedFile(context, items[1]);
  // Made again before the program comes back: recorded after it, it is put back first.
  if (engine::DirectoryExistsAnsi(FolderOf(items[1]))) {
    context.RecordUndo(kUndoMakeFolder, {FolderOf(items[1])}, 0);
  }
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoDeleteService, .Undo = UndoDeleteService, .Keep = KeepService},
};

}  // namespace

std::span<const TNativeActionRow> ServiceActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> ServiceUndoRows() { return kUndoRows; }

}  // namespace qov::actions
