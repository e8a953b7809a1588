#include "actions/native/native_engine.h"

#include <string>

#include "actions/native/native_actions.h"
#include "actions/native/native_replay.h"
#include "actions/native/native_thread.h"
#include "actions/native/native_undo_log.h"
#include "actions/system/pin_requests.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_globals.h"
#include "engine/script/worker_watch.h"
#include "engine/services/file_utils.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/text/text.h"

namespace qov::actions {

std::vector<std::string> NativeActionQueue;
std::int64_t NativeQueueWeight = 0;
std::atomic<int> NativeResult{1};
std::string NativeErrorText;
std::atomic<bool> NativeRebootRequired{false};
std::atomic<bool> NativeThreadDone{true};
std::shared_ptr<TNativeThread> NativeWorker;

namespace {

using engine::GetScriptVariable;
using engine::IsTrueText;
using engine::SetScriptVariable;

constexpr std::string_view kOriginSpooler = "Native Spooler";
constexpr std::string_view kOriginCancel = "Cancel at Native Engine Time";

bool IsCancelled() { return IsTrueText(GetScriptVariable("TAVO_IsCancelled")); }

}  // namespace

std::int64_t NativeActionWeight(std::string_view command, std::string_view parameters) {
  const TNativeActionRow* row = FindNativeAction(command);
  if (!row) return 0;
  return row->QueueWeight ? row->QueueWeight(TextToItems(parameters)) : row->Weight;
}

bool RunNativeAction(std::string_view command, std::string_view parameters, int statementNumber,
                     bool queue) {
  if (command == kPassPin || command == kPassUnpin) {
    const bool pin = command == kPassPin;
    ApplyShortcutAppIds(engine::ShortcutAppIds);
    ApplyExcludeFromNewInstall(engine::ShortcutsExcludedFromNewInstall);
    ProcessPinRequests(pin, pin ? std::vector<std::string>() : engine::PreviousPinRequests,
                       pin ? engine::PinRequests : std::vector<std::string>(),
                       [](const std::string& text, int position, int min, int max) {
                         engine::ReportProgress(text, position, max, min);
                         engine::PumpMessages();
                       });
    return true;
  }
  if (queue) {
    NativeActionQueue.emplace_back(command);
    NativeActionQueue.push_back(std::to_string(statementNumber));
    NativeActionQueue.emplace_back(parameters);
    NativeActionQueue.push_back(engine::TargetPlatform);
    NativeQueueWeight += NativeActionWeight(command, parameters);
    return true;
  }
  const bool rollback = command == kPhaseRollback;
  // A rollback runs with the cancel flag cleared, and puts it back afterwards.
  const bool restoreCancel = rollback && IsCancelled();
  if (restoreCancel) engine::SetScriptVariableChecked("TAVO_IsCancelled", "FALSE", kOriginSpooler);
  NativeErrorText.clear();
  NativeThreadDone = false;
  engine::WorkerBusy = true;
  auto worker = std::make_shared<TNativeThread>(std::string(command), std::string(parameters),
                                                statementNumber);
  NativeWorker = worker;
  worker->Start();
  bool armed = false;
  while (!NativeThreadDone) {
    engine::WaitForWorker(
        [&] { return worker->Finished() || NativeThreadDone || (!armed && IsCancelled()); });
    if (!armed && IsCancelled()) {
      engine::GlobalVariableManager->SetValue(
          "TAVO_LastActiveTick", engine::GlobalVariableManager->GetValue("TAVO_LastDelegateTick"));
      // Every step checks the request; a worker that stops reporting progress is abandoned by
      // the watchdog (no thread is ever killed).
      worker->Terminate();
      engine::ArmWatchdog(engine::TWorkerKind::NativeEngine, {&NativeThreadDone, {}});
      armed = true;
    }
  }
  engine::DisarmWatchdog(engine::TWorkerKind::NativeEngine);
  if (worker->DoneReported()) {
    worker->WaitFor();
  } else {
    worker->Abandon();
    NativeResult = 0;
  }

  bool result = true;
  // An action that ended early (a vital file not installed) stops the statement as a cancel
  // does: a failed native statement never passes for a success.
  if (IsCancelled() || NativeResult == 0) {
    if (!IsTrueText(GetScriptVariable("ABORTEDONERROR")) && !rollback &&
        !engine::SilentMode.load()) {
      engine::CurrentUi().MessageBox(engine::GetWizardCaption(),
                                     engine::EngineMessages(engine::kMsgSetupCancelled),
                                     engine::kMbOk | engine::kMbIconError);
    }
    if (IsTrueText(GetScriptVariable("ABORTONERROR"))) {
      result = false;
    } else {
      engine::SetScriptVariableChecked("ABORTEDONERROR", "TRUE", kOriginCancel);
    }
  }
  if (restoreCancel) engine::SetScriptVariableChecked("TAVO_IsCancelled", "TRUE", kOriginSpooler);
  engine::WorkerBusy = false;
  return result;
}

namespace {

std::string RevisionCacheFolderPath() {
  return engine::GetEngineCacheRoot(IsTrueText(GetScriptVariable("ALLUSERS"))) +
         engine::RevisionCode + "\\";
}

}  // namespace

std::string GetRevisionCacheFolder() {
  const std::string folder = RevisionCacheFolderPath();
  engine::ForceDirectoriesAnsi(folder);
  return folder;
}

std::string GetNativeLogBase() {
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  if (!logging.empty() && !platform::AsciiEqualsIgnoringCase(logging, "FALSE")) {
    const std::size_t slash = logging.rfind('\\');
    if (slash != std::string::npos && engine::DirectoryExistsAnsi(logging.substr(0, slash)) &&
        NativeLogFilesExist(logging)) {
      return logging;
    }
  }
  return engine::GetEngineCacheRoot(engine::UseCommonEngineCache(engine::CurrentMsiFile)) +
         engine::RevisionCode + "\\" + engine::ProductCode;
}

bool IsNativeInstallRegistered() {
  const std::string folder = engine::RemoveTrailingBackslash(engine::InstalledCacheFolder());
  const std::size_t slash = folder.rfind('\\');
  const std::string lastPart = slash == std::string::npos ? folder : folder.substr(slash + 1);
  return !lastPart.empty() && platform::AsciiEqualsIgnoringCase(lastPart, engine::RevisionCode) &&
         engine::NativeLogExists(GetNativeLogBase(), false);
}

std::string GetNativeJournalBase() { return GetRevisionCacheFolder() + engine::ProductCode; }

void FlushNativeUndo() {
  TNativeUndoJournal journal(GetNativeJournalBase());
  const std::vector<TNativeUndoEntry> entries = journal.Entries();
  if (!entries.empty()) AppendNativeLog(GetNativeLogBase(), entries);
  journal.Remove();
}

bool RecoverInterruptedNativeInstall() {
  // Looked for without creating the cache folder: most runs have nothing to recover.
  TNativeUndoJournal journal(RevisionCacheFolderPath() + engine::ProductCode);
  if (!journal.Exists()) return false;
  // A damaged journal is reported before anything is undone.
  CheckNativeUndoNames(journal.Entries());
  TNativeThread worker(std::string(kPhaseRollback), "", 0);
  NativeErrorText.clear();
  worker.Execute();
  if (!NativeErrorText.empty()) throw ENativeLogError(NativeErrorText);
  return true;
}

bool AcquireNativeSources() {
  const std::string marker = engine::ScriptProductCode;
  if (engine::FileExistsAnsi(engine::AppendBackslash(engine::DataFolder) + marker)) return true;
  if (!IsTrueText(GetScriptVariable("MAINTENANCE")) || engine::MediaMode == 2) return true;
  if (const auto folder = engine::AskForSetupSources(marker, engine::ActiveDialogHandle)) {
    engine::DataFolder = *folder;
    return true;
  }
  SetScriptVariable("LASTERROR", engine::EngineMessages(engine::kMsgSetupSourcesNotFound),
                    "Native Engine Source Acquisition");
  return false;
}

void ResetNativeEngine() {
  NativeActionQueue.clear();
  NativeQueueWeight = 0;
  NativeResult = 1;
  NativeErrorText.clear();
  NativeRebootRequired = false;
  NativeThreadDone = true;
  NativeWorker.reset();
}

}  // namespace qov::actions
