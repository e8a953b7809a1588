#include "actions/native/native_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "actions/native/native_actions.h"
#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_replay.h"
#include "actions/native/native_run.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/engine_globals.h"
#include "engine/script/file_version.h"
#include "engine/script/installer_road.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/run_setup.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/core/win_error_text.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using engine::EngineMessages;
using engine::GetScriptVariable;
using engine::GlobalVariableManager;

// The store's lock around a read-add-write of one variable.
class TVariableLock {
 public:
  TVariableLock() { GlobalVariableManager->Lock(true); }
  ~TVariableLock() { GlobalVariableManager->Unlock(true); }
};

constexpr std::string_view kNativeProgress = "NATIVE_PROGRESS";
constexpr std::string_view kNativeProgressBackup = "NATIVE_PROGRESS_BACKUP";
constexpr std::string_view kOriginErrorProcessor = "Native Error Processor";

// A question's text on one line, for the trace log and LASTERROR: its line breaks (between the
// system's message and the object, around the arrow of a copy) become separators.
std::string OneLine(std::string_view message) {
  std::string line;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message.compare(i, 2, "\r\r") == 0) {
      if (!line.empty() && line.back() == '.') line.pop_back();
      line += ": ";
      ++i;
    } else if (message[i] == '\r') {
      line += ' ';
    } else {
      line += message[i];
    }
  }
  return line;
}
constexpr std::string_view kOriginOverwriteProcessor = "Native Overwrite Processor";

// The retry or overwrite question, asked on the main thread through the UI port.
engine::TQuestionAnswer Ask(bool error, const std::string& text) {
  const std::string caption = EngineMessages(error ? engine::kMsgError : engine::kMsgOverwrite);
  engine::TQuestionAnswer answer = engine::TQuestionAnswer::Cancel;
  engine::Synchronize([&] {
    answer = error ? engine::CurrentUi().AskRetry(caption, text)
                   : engine::CurrentUi().AskOverwrite(caption, text);
  });
  return answer;
}

std::int64_t ParseInt64(std::string_view text, bool& ok) {
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  ok = ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
  return value;
}

std::uint64_t TickCount() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Hands a worker's progress to the dialogs through the variables they poll.
void ReportProgress(std::string_view text, std::int64_t position, std::int64_t max,
                    std::int64_t min) {
  TVariableLock lock;
  GlobalVariableManager->SetValue("TAVO_LastDelegateTick", std::to_string(TickCount()));
  if (text == "$TAVO$") return;
  if (position != -1) {
    GlobalVariableManager->SetValue("TAVO_thMax", std::to_string(max));
    GlobalVariableManager->SetValue("TAVO_thMin", std::to_string(min));
    GlobalVariableManager->SetValue("TAVO_thProgress", std::to_string(position));
  }
  if (text != "$IGNORE$") GlobalVariableManager->SetValue("TAVO_thProgressText", text);
}

std::string FileDateText(std::string_view windowsPath) {
  std::filesystem::path host;
  struct stat st {};
  if (platform::ToHostPath(windowsPath, host) != 0 || ::stat(host.c_str(), &st) != 0) {
    return EngineMessages(engine::kMsgUnknownDate);
  }
  struct tm local {};
  if (localtime_r(&st.st_mtime, &local) == nullptr) return EngineMessages(engine::kMsgUnknownDate);
  // The machine's short date and long time.
  return engine::FormatShortDate(local) + " " + engine::FormatLongTime(local);
}

std::string VersionText(const engine::TFileVersion& v) {
  if (v == engine::TFileVersion{}) return EngineMessages(engine::kMsgNoVersionInformation);
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::int64_t ModificationTime(std::string_view windowsPath) {
  std::filesystem::path host;
  struct stat st {};
  if (platform::ToHostPath(windowsPath, host) != 0 || ::stat(host.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Whether the product's engine-cache key (under either root) names the folder: its listing
// belongs to what lies there.
bool ListingNamesFolder(const std::string& folder) {
  const std::string key = std::string(engine::kEngineCacheKey) + engine::ProductCode;
  for (const platform::RegRoot root :
       {platform::RegRoot::LocalMachine, platform::RegRoot::CurrentUser}) {
    const std::optional<std::string> named =
        platform::MachineRegistry().QueryText(root, key, "", platform::kKeyWow64_32Key);
    if (named &&
        platform::AsciiEqualsIgnoringCase(engine::RemoveTrailingBackslash(*named), folder)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsSourceFileNewer(std::string_view source, std::string_view target, std::string& sourceVersion,
                       std::string& targetVersion, std::string& sourceDate,
                       std::string& targetDate) {
  const engine::TFileVersion sv = engine::GetFileVersionNumbers(source);
  const engine::TFileVersion tv = engine::GetFileVersionNumbers(target);
  sourceVersion = VersionText(sv);
  targetVersion = VersionText(tv);
  sourceDate = FileDateText(source);
  targetDate = FileDateText(target);
  const bool hasSource = sv != engine::TFileVersion{};
  const bool hasTarget = tv != engine::TFileVersion{};
  if (hasSource && hasTarget) return engine::IsFileVersionGreater(sv, tv);
  if (hasTarget) return false;
  return ModificationTime(source) > ModificationTime(target);
}

TNativeThread::TNativeThread(std::string command, std::string parameters, int statementNumber)
    : command_(std::move(command)),
      parameters_(std::move(parameters)),
      statementNumber_(statementNumber),
      result_(NativeResult.load()),
      journal_(GetNativeJournalBase()) {}

TNativeThread::~TNativeThread() {
  if (thread_.joinable()) thread_.join();
}

void TNativeThread::Start() {
  thread_ = std::thread([self = shared_from_this()] { self->Execute(); });
}

void TNativeThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TNativeThread::Abandon() {
  abandoned_ = true;
  if (thread_.joinable()) thread_.detach();
}

void TNativeThread::Execute() {
  delayed_ = false;
  byteProgress_ = false;
  const std::string failure = EngineMessages(engine::kMsgGeneralSetupFailure);
  try {
    if (command_ == kPhaseUninstall || command_ == kPhaseRollback) {
      const bool uninstall = command_ == kPhaseUninstall;
      engine::WriteTraceLog("      <NATIVE " + command_ + ">");
      try {
        RunReplay(uninstall);
        engine::WriteTraceLog("      </NATIVE " + command_ + ">");
      } catch (const std::exception& error) {
        result_ = -1;
        errorText_ = failure + "\r\r" + error.what();
      }
      if (!uninstall) result_ = 1;
    } else if (command_ == kPhaseDelayedInstall) {
      RunDelayedInstall();
    } else {
      engine::WriteTraceLog("      <NATIVE INSTALL>");
      result_ = ExecuteAction(false) ? 1 : 0;
      if (result_ == 0) NoteFailedStep();
      engine::WriteTraceLog("      </NATIVE INSTALL>");
    }
  } catch (const std::exception& error) {
    result_ = -1;
    errorText_ = failure + "\r\r" + error.what();
  } catch (...) {
    result_ = -1;
    errorText_ = failure;
  }
  // Whoever reads or removes the journal after this run finds no descriptor of it held here.
  journal_.Close();
  // Published on the main thread, and only for the run that still waits: an abandoned worker
  // that ends later must not overwrite the outcome of the run after it.
  engine::Synchronize([this] {
    doneReported_ = true;
    if (abandoned_) return;
    NativeResult = result_;
    NativeErrorText = std::move(errorText_);
    NativeRemovalNote = std::move(removalNote_);
    NativeThreadDone = true;
  });
  finished_ = true;
  engine::WakeMainThread();
}

void TNativeThread::RunDelayedInstall() {
  delayed_ = true;
  engine::WriteTraceLog("      <NATIVE DELAYEDINSTALL>");
  const std::string savedPlatform = engine::TargetPlatform;
  const std::int64_t savedWeight = engine::NativeTotalWeight;
  engine::NativeTotalWeight = NativeQueueWeight;
  struct Restore {
    std::string platform;
    std::int64_t weight;
    ~Restore() {
      engine::TargetPlatform = platform;
      engine::NativeTotalWeight = weight;
    }
  } restore{savedPlatform, savedWeight};
  try {
    for (std::size_t i = 0; i + 3 < NativeActionQueue.size(); i += 4) {
      command_ = NativeActionQueue[i];
      bool ok = false;
      statementNumber_ = static_cast<int>(ParseInt64(NativeActionQueue[i + 1], ok));
      parameters_ = NativeActionQueue[i + 2];
      engine::TargetPlatform = NativeActionQueue[i + 3];
      if (!ExecuteAction(false)) {
        result_ = 0;
        NoteFailedStep();
        return;
      }
    }
  } catch (const std::exception& error) {
    result_ = -1;
    errorText_ = EngineMessages(engine::kMsgGeneralSetupFailure) + "\r\r" + error.what();
    engine::WriteTraceLog("      </NATIVE DELAYEDINSTALL>");
    return;
  }
  engine::WriteTraceLog("      </NATIVE DELAYEDINSTALL>");
  result_ = 1;
}

void TNativeThread::RunReplay(bool uninstall) {
  rollback_ = !uninstall;
  const std::string savedProgress = GetScriptVariable(kNativeProgress);
  const std::int64_t savedWeight = engine::NativeTotalWeight;
  struct Restore {
    std::string progress;
    std::int64_t weight;
    ~Restore() {
      GlobalVariableManager->SetValue(kNativeProgress, progress);
      engine::NativeTotalWeight = weight;
    }
  } restore{savedProgress, savedWeight};
  auto terminated = [this] { return Terminated(); };
  GlobalVariableManager->SetValue(kNativeProgress, "0");
  if (uninstall) {
    RunRemoval(terminated);
  } else {
    RunRollback(terminated);
  }
}

namespace {

std::int64_t TotalWeight(const std::vector<TNativeUndoEntry>& entries) {
  std::int64_t sum = 0;
  for (const TNativeUndoEntry& entry : entries) sum += static_cast<std::int32_t>(entry.Weight);
  return sum;
}

// The replay is of another installation's log (an upgrade's of the version it replaces), named
// by NATIVE_LOGGING: its removal joins this run's install.
bool ReplaysAnotherLog() {
  const std::string logging = GetScriptVariable("NATIVE_LOGGING");
  return !logging.empty() && !platform::AsciiEqualsIgnoringCase(logging, "FALSE");
}

}  // namespace

void TNativeThread::RunRollback(const std::function<bool()>& terminated) {
  // Only this run's entries: a rollback never touches what earlier installs recorded.
  std::vector<TNativeUndoEntry> entries = journal_.Entries();
  engine::NativeTotalWeight = TotalWeight(entries);
  bool journalGone = false;
  const auto dropLast = [&](std::size_t) {
    if (!journalGone) journal_.DropLast();
  };
  const auto finishing = [](const TNativeUndoEntry& entry) {
    return entry.Action == kJournalRemovalMark || entry.Action == kJournalRemovalCommitMark;
  };
  while (!entries.empty()) {
    std::size_t mark = entries.size();
    while (mark > 0 && !finishing(entries[mark - 1])) --mark;
    const std::vector<TNativeUndoEntry> after(entries.begin() + static_cast<long>(mark),
                                              entries.end());
    // A removal put back under its journal is among them: its entries bring back what it took.
    ReplayNativeUndo(*this, after, false, terminated, dropLast);
    if (mark == 0) break;
    std::size_t begun = mark - 1;
    if (entries[begun].Action == kJournalRemovalMark) {
      FinishRemoval(entries[begun], terminated, true);
    } else {
      // A removal that stood when the run was killed: what it kept is let go, and it ends.
      while (begun > 0 && entries[begun].Action != kJournalKeptRemovalMark) --begun;
      DeleteKeptCopies(KeptRemovalEntries(std::vector<TNativeUndoEntry>(
          entries.begin() + static_cast<long>(begun), entries.end())));
      FinishRemoval(entries[mark - 1], terminated, false);
    }
    // The listing's removal empties the cache folder, where the journal may lie.
    journalGone = journalGone || !journal_.Exists();
    for (std::size_t n = begun; n < mark; ++n) dropLast(0);
    entries.resize(begun);
  }
  journal_.Remove();
  // The engine cache folder made for the journal goes too; one that holds more stays.
  const std::string& base = journal_.Base();
  platform::RemoveDirectory(base.substr(0, base.rfind('\\')));
  result_ = 1;
}

void TNativeThread::RunRemoval(const std::function<bool()>& terminated) {
  const std::string base = GetNativeLogBase();
  // Whatever this run recorded belongs to the product too (a removal it began before is this
  // one's now).
  std::string createdFolder;
  const std::vector<TNativeUndoEntry> pending = EntriesBesideRemovals(journal_.Entries());
  const bool logged = NativeLogFilesExist(base);
  if (!logged && pending.empty() && !ReplaysAnotherLog() &&
      ListingNamesFolder(engine::RemoveTrailingBackslash(engine::ExtractFilePath(base)))) {
    // Removing nothing would unlist a product whose things all stay.
    throw ENativeLogError("The record of what the product installed (its undo log " + base +
                          ".native.*.log) is missing: nothing was removed, and the product "
                          "stays installed");
  }
  const std::vector<TNativeUndoEntry> entries = [&] {
    std::vector<TNativeUndoEntry> all =
        logged ? ReadNativeLog(base) : std::vector<TNativeUndoEntry>{};
    all.insert(all.end(), pending.begin(), pending.end());
    CheckNativeUndoNames(all);
    return all;
  }();
  if (!pending.empty()) AppendNativeLog(base, pending, &createdFolder);
  if (journal_.Exists()) journal_.Remove();
  engine::NativeTotalWeight = TotalWeight(entries);
  if (entries.empty() || !UndoLogging()) {
    // Nothing to journal it with: the log is cut as its entries are undone.
    std::optional<TNativeLogCutter> cutter;
    if (!entries.empty()) cutter.emplace(base);
    result_ = ReplayNativeUndo(*this, entries, true, terminated,
                               [&](std::size_t index) { cutter->Cut(index); });
    if (cutter) cutter->Finish();
  } else {
    // Until its commit a killed or failed removal is put back whole, and its log stays.
    const std::string mark =
        ItemsToText({base, GetScriptVariable("TITLE"), engine::ExtractFilePath(journal_.Base())});
    journal_.Record({std::string(kJournalKeptRemovalMark), mark, 0, "Win32"});
    const std::vector<TNativeUndoEntry> replayed = WithUnrecordedRegistrations(entries);
    engine::NativeTotalWeight = TotalWeight(replayed);
    try {
      keepRemoval_ = true;
      result_ = ReplayNativeUndo(*this, replayed, true, terminated, {});
      keepRemoval_ = false;
    } catch (const std::exception&) {
      keepRemoval_ = false;
      PutBackRemoval(terminated);
      throw;
    }
    if (result_ != 1) {
      PutBackRemoval(terminated);
      if (!lastError_.empty()) {
        errorText_ = "The removal stopped at what it could not remove (" + FailedStepText() +
                     "); all it had removed was put back";
      }
    } else if (ReplaysAnotherLog()) {
      RemoveReplayedLog(*this, base, GetScriptVariable("NATIVE_OLDLOG"));
      journal_.Record({std::string(kJournalRemovalReplayedMark), mark, 0, "Win32"});
    } else {
      // From the commit mark the removal stands: what it kept goes, the journal keeps only the
      // mark (a later removal of this run must not take them for the product's), and the log
      // is emptied.
      const TNativeUndoEntry commit{std::string(kJournalRemovalCommitMark), mark, 0, "Win32"};
      journal_.Record(commit);
      DeleteKeptCopies(KeptRemovalEntries(journal_.Entries()));
      journal_.Remove();
      journal_.Record(commit);
      TruncateNativeLog(base, 0);
    }
  }
  if (!createdFolder.empty()) {
    RemoveNativeLog(base);
    platform::RemoveDirectory(createdFolder);
  }
}

std::string TNativeThread::FailedStepText() const {
  std::string why = lastError_;
  for (std::size_t at; (at = why.find("\r\r")) != std::string::npos;) why.replace(at, 2, ": ");
  return why;
}

void TNativeThread::NoteFailedStep() {
  // The step that ended the action, unless the action said why itself (a vital file kept).
  if (errorText_.empty() && !lastError_.empty()) errorText_ = FailedStepText();
}

void TNativeThread::PutBackRemoval(const std::function<bool()>& terminated) {
  const std::vector<TNativeUndoEntry> entries = journal_.Entries();
  std::size_t mark = entries.size();
  while (mark > 0 && entries[mark - 1].Action != kJournalKeptRemovalMark) --mark;
  if (mark == 0) return;
  engine::WriteTraceLog("        < the removal did not finish: what it took is put back >");
  const std::vector<TNativeUndoEntry> kept(entries.begin() + static_cast<long>(mark),
                                           entries.end());
  const bool savedRollback = std::exchange(rollback_, true);
  puttingBack_ = true;
  ReplayNativeUndo(*this, kept, false, terminated, [&](std::size_t) { journal_.DropLast(); });
  puttingBack_ = false;
  rollback_ = savedRollback;
  journal_.DropLast();  // the mark
}

void TNativeThread::FinishRemoval(const TNativeUndoEntry& mark,
                                  const std::function<bool()>& terminated, bool replayLog) {
  const TNativeItems items = TextToItems(mark.Data);
  if (items.size() < 2) throw ENativeLogError("Damaged undo journal: a removal without its log");
  const std::string& base = items[0];
  engine::WriteTraceLog("        < finishing the removal of " + base + " >");
  if (replayLog && NativeLogFilesExist(base)) {
    const std::vector<TNativeUndoEntry> entries = ReadNativeLog(base);
    TNativeLogCutter cutter(base);
    ReplayNativeUndo(*this, entries, false, terminated,
                     [&](std::size_t index) { cutter.Cut(index); });
    cutter.Finish();
  }
  RemoveNativeLog(base);
  const std::string folder = engine::RemoveTrailingBackslash(engine::ExtractFilePath(base));
  for (const std::string& listed :
       {folder, items.size() > 2 ? engine::RemoveTrailingBackslash(items[2]) : std::string()}) {
    if (listed.empty() || !ListingNamesFolder(listed)) continue;
    engine::RemoveProductListing(items[1], engine::ProductCode, listed + "\\", false);
    removalNote_ = std::string(kRemovalFinishedNote);
    break;
  }
  platform::RemoveDirectory(folder);  // only when empty
}

bool TNativeThread::ExecuteAction(bool nested) {
  engine::WriteTraceLog("        <" + command_ + ">");
  const TNativeActionRow* row = FindNativeAction(command_);
  if (!row) return true;  // not a native action: nothing to do
  nested_ = nested;
  const TNativeItems items = TextToItems(parameters_);
  bool ok = false;
  if (nested) {
    ok = row->Perform(*this, items);
  } else {
    const engine::TFsRedirectionOff redirection(true);
    const engine::TRegistryViewScope view;
    ok = row->Perform(*this, items);
  }
  if (ok) engine::WriteTraceLog("        </" + command_ + ">");
  return ok;
}

bool TNativeThread::RunNested(std::string_view command, const TNativeItems& items) {
  std::string savedCommand = std::exchange(command_, std::string(command));
  std::string savedParameters = std::exchange(parameters_, ItemsToText(items));
  const bool savedNested = nested_;
  const bool ok = ExecuteAction(true);
  // The outer action's own steps weigh again.
  nested_ = savedNested;
  command_ = std::move(savedCommand);
  parameters_ = std::move(savedParameters);
  return ok;
}

bool TNativeThread::StepProgress(std::string_view text, std::int64_t weight) {
  if (nested_) weight = 0;
  std::int64_t position = weight;
  {
    TVariableLock lock;
    bool ok = false;
    const std::int64_t current = ParseInt64(GlobalVariableManager->GetValue(kNativeProgress), ok);
    if (ok) position = current + weight;
    // A step that weighs nothing leaves the position as it is.
    if (!ok || weight != 0)
      GlobalVariableManager->SetValue(kNativeProgress, std::to_string(position));
  }
  const std::int64_t total = engine::NativeTotalWeight;
  ReportProgress(text, rollback_ ? total - position : position, total, 1);
  return !Terminated();
}

bool TNativeThread::CopyProgress(std::uint64_t bytes) {
  if (!delayed_ && !byteProgress_) return StepProgress("$IGNORE$", 0);
  return StepProgress("$IGNORE$", static_cast<std::int64_t>(bytes));
}

void TNativeThread::SaveProgress() {
  GlobalVariableManager->SetValue(kNativeProgressBackup,
                                  GlobalVariableManager->GetValue(kNativeProgress));
}

void TNativeThread::RestoreProgress() {
  GlobalVariableManager->SetValue(kNativeProgress,
                                  GlobalVariableManager->GetValue(kNativeProgressBackup));
}

TStepResult TNativeThread::Attempt(const std::function<platform::WinError()>& step,
                                   std::string_view object) {
  for (int automatic = 0;; ++automatic) {
    const platform::WinError error = step();
    if (error == platform::kErrorSuccess) return TStepResult::Done;
    if (error == kSilentFailure) return TStepResult::Skipped;
    bool retry = false;
    const std::string message = platform::SystemErrorMessage(error) + "\r\r" + std::string(object);
    if (AskRetryOnError(message, retry, error, automatic >= kMaxAutomaticRetries)) {
      return TStepResult::Cancelled;
    }
    if (!retry || Terminated()) {
      // The run goes on without this step: LASTERROR says what failed and on which file.
      skippedStep_ = OneLine(message);
      engine::SetScriptVariable("LASTERROR", skippedStep_, kOriginErrorProcessor);
      return TStepResult::Skipped;
    }
  }
}

bool TNativeThread::AskRetryOnError(std::string_view message, bool& retry, platform::WinError error,
                                    bool forceQuestion) {
  retry = false;
  if (error == platform::kErrorSuccess) return false;
  engine::WriteTraceLog("        <NATIVE ERROR>");
  engine::WriteTraceLog("          < " + OneLine(message) + " >");
  engine::WriteTraceLog("        </NATIVE ERROR>");
  if (puttingBack_) return false;
  lastError_ = message;
  const engine::TNativeErrorOptions options = engine::GetNativeErrorOptions();
  if (options.Retry && !forceQuestion) {
    retry = true;
    return false;
  }
  if (options.Ignore) return false;
  if (options.Abort) {
    engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", kOriginErrorProcessor);
    return true;
  }
  // Silent: a failed step is skipped, also once the automatic retries are spent.
  if (engine::NobodyToAsk()) return false;
  const std::string text = std::string(message) + "\r\r" + EngineMessages(engine::kMsgTryAgain);
  switch (Ask(true, text)) {
    case engine::TQuestionAnswer::YesToAll:
      engine::SetScriptVariable("NATIVE_ERROR", "RETRY", kOriginErrorProcessor);
      [[fallthrough]];
    case engine::TQuestionAnswer::Yes:
      retry = true;
      return false;
    case engine::TQuestionAnswer::NoToAll:
      engine::SetScriptVariable("NATIVE_ERROR", "IGNORE", kOriginErrorProcessor);
      [[fallthrough]];
    case engine::TQuestionAnswer::No:
      return false;
    case engine::TQuestionAnswer::Cancel:
      break;
  }
  engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", kOriginErrorProcessor);
  return true;
}

bool TNativeThread::AskOverwrite(std::string_view source, std::string_view target,
                                 bool& overwrite) {
  overwrite = true;
  std::filesystem::path host;
  std::error_code ec;
  if (platform::ToHostPath(target, host) != 0 || !std::filesystem::exists(host, ec)) return false;
  const engine::TNativeOverwriteOptions options = engine::GetNativeOverwriteOptions();
  if (options.Never) {
    keptReason_ = "NATIVE_OVERWRITE is NEVER";
    overwrite = false;
    return false;
  }
  if (options.Always && options.OlderOnly) return false;
  std::string sourceVersion, targetVersion, sourceDate, targetDate;
  const bool newer =
      IsSourceFileNewer(source, target, sourceVersion, targetVersion, sourceDate, targetDate);
  if (options.Always && newer) return false;
  if (!newer && !options.OlderOnly) {
    keptReason_ = "the file there is not older than the setup's (there: version " + targetVersion +
                  ", " + targetDate + "; the setup's: version " + sourceVersion + ", " +
                  sourceDate + ")";
    overwrite = false;
    return false;
  }
  if (options.Always) return false;
  // A run nobody can answer (silent, or without a display) cannot ask: the file is written, as a
  // Yes would.
  if (engine::NobodyToAsk()) return false;
  const std::string text = std::string(target) + "\r\r" +
                           EngineMessages(engine::kMsgOldFileVersion) + targetVersion + "\r" +
                           EngineMessages(engine::kMsgOldFileDate) + targetDate + "\r\r" +
                           EngineMessages(engine::kMsgNewFileVersion) + sourceVersion + "\r" +
                           EngineMessages(engine::kMsgNewFileDate) + sourceDate + "\r\r" +
                           EngineMessages(engine::kMsgOverwriteQuestion);
  switch (Ask(false, text)) {
    case engine::TQuestionAnswer::YesToAll:
      engine::SetScriptVariable("NATIVE_OVERWRITE", "ALWAYS", kOriginOverwriteProcessor);
      return false;
    case engine::TQuestionAnswer::Yes:
      return false;
    case engine::TQuestionAnswer::NoToAll:
      engine::SetScriptVariable("NATIVE_OVERWRITE", "NEVER", kOriginOverwriteProcessor);
      keptReason_ = "the overwrite question was answered No to all";
      overwrite = false;
      return false;
    case engine::TQuestionAnswer::No:
      keptReason_ = "the overwrite question was answered No";
      overwrite = false;
      return false;
    case engine::TQuestionAnswer::Cancel:
      break;
  }
  engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", kOriginErrorProcessor);
  return true;
}

void TNativeThread::NoteVitalFileFailed(std::string_view target) {
  const std::string text =
      "the vital file " + std::string(target) + " could not be installed: " + skippedStep_;
  TraceStep(text);
  if (errorText_.empty()) errorText_ = text;
}

void TNativeThread::NoteVitalFileKept(std::string_view target) {
  NoteActionError("the vital file " + std::string(target) +
                  " is already there and was not replaced: " + keptReason_);
}

void TNativeThread::NoteActionError(std::string_view text) {
  TraceStep(text);
  if (errorText_.empty()) errorText_ = text;
}

bool TNativeThread::UndoLogging() const {
  return !platform::AsciiEqualsIgnoringCase(GetScriptVariable("NATIVE_LOGGING"), "FALSE");
}

void TNativeThread::RecordUndo(std::string_view undoName, const TNativeItems& items,
                               std::int64_t weight) {
  const TNativeUndoStep step{undoName, items, weight};
  RecordUndos(std::span<const TNativeUndoStep>(&step, 1));
}

void TNativeThread::RecordUndos(std::span<const TNativeUndoStep> steps) {
  if (!UndoLogging()) return;
  const std::string bitness = engine::TargetPlatform.empty() ? "Win32" : engine::TargetPlatform;
  std::vector<TNativeUndoEntry> entries;
  bool durable = false;
  for (const TNativeUndoStep& step : steps) {
    const TNativeUndoRow* row = FindNativeUndo(step.Name);
    durable = durable || !row || row->Durable;
    entries.push_back({std::string(step.Name), ItemsToText(step.Items), step.Weight, bitness});
  }
  flushDeferred_ = flushDeferred_ || (deferFlushes_ && durable);
  journal_.Record(entries, durable && !deferFlushes_);
}

void TNativeThread::FlushDeferred() {
  deferFlushes_ = false;
  if (std::exchange(flushDeferred_, false)) journal_.Flush();
}

void TNativeThread::DropLastUndo() {
  if (!UndoLogging()) return;
  journal_.DropLast();
}

std::string TNativeThread::ReserveKeepAsideName() {
  const std::string folder = GetRevisionCacheFolder();
  // From the name after the last one taken: a removal keeps every file it deletes.
  for (int n = nextKeep_;; ++n) {
    const std::string name = folder + "keep." + std::to_string(n);
    platform::File file;
    if (platform::File::CreateExclusive(name, false, file) == platform::kErrorSuccess) {
      nextKeep_ = n + 1;
      return name;
    }
    if (n > nextKeep_ + 100000) {
      throw std::runtime_error("No free name to keep a file aside in " + folder);
    }
  }
}

std::string TNativeThread::LinkAside(const std::string& hostPath) {
  // The folder is mapped once for the run (a removal keeps every file it deletes).
  if (keepFolder_.empty()) {
    const std::string folder = GetRevisionCacheFolder();
    std::filesystem::path host;
    if (platform::ToHostPath(folder, host) != platform::kErrorSuccess) return {};
    keepFolder_ = folder;
    keepFolderHost_ = host.string();
    if (!keepFolderHost_.ends_with('/')) keepFolderHost_ += '/';
  }
  // The link is made at the name itself: a name of the folder that no other file holds maps to
  // it, and none but this run adds names there.
  for (int n = nextKeep_; n <= nextKeep_ + 100000; ++n) {
    const std::string name = "keep." + std::to_string(n);
    if (::link(hostPath.c_str(), (keepFolderHost_ + name).c_str()) == 0) {
      nextKeep_ = n + 1;
      return keepFolder_ + name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void TNativeThread::TraceStep(std::string_view text, int indent) {
  if (!engine::TraceLogOn()) return;
  engine::WriteTraceLog(std::string(static_cast<std::size_t>(indent), ' ') + "< " +
                        std::string(text) + " >");
}

void TNativeThread::SetRebootRequired() { NativeRebootRequired = true; }

}  // namespace qov::actions
