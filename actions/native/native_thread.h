#pragma once
// TNativeThread: the worker every native phase runs on, and the frame all native actions share
// (TNativeActionContext): trace lines, progress steps with 64-bit weights, the retry and
// overwrite questions, undo entries written ahead to the run's journal, nested sub-actions and
// the way a cancel travels back. It knows actions only by their rows (native_actions.h), but for
// the removal of a replayed log, which the file family does (native_file_actions.h).
//
// A removal replays its log under its journal: each undo first records how to put back what it
// takes, a removal that fails or is stopped is put back at once, and one killed by the next
// run's recovery (native_undo_log.h names the marks).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "actions/native/native_action.h"
#include "actions/native/native_undo_log.h"

namespace qov::actions {

// With NATIVE_ERROR "RETRY" a failing step is retried this many times without asking; then the
// question is asked after all (in silent mode the step is skipped).
inline constexpr int kMaxAutomaticRetries = 5;

class TNativeThread final : public TNativeActionContext,
                            public std::enable_shared_from_this<TNativeThread> {
 public:
  TNativeThread(std::string command, std::string parameters, int statementNumber);
  ~TNativeThread() override;

  // Runs Execute on a thread of its own, which keeps the worker alive (made by make_shared);
  // Finished turns true after it set NativeThreadDone.
  void Start();
  void WaitFor();
  // Main thread: the watchdog gave up on the worker. Its thread runs on unwaited for, and no
  // longer touches NativeThreadDone, which belongs to the next run.
  void Abandon();
  // Main thread: the worker has set NativeThreadDone itself (it only has its end left to run).
  bool DoneReported() const { return doneReported_; }
  bool Finished() const { return finished_.load(); }
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

  // The phase or action named by the command; then, unless abandoned, sets NativeResult,
  // NativeErrorText and NativeThreadDone from what it found.
  void Execute();
  // One action from the current command and parameters; false: cancelled or terminating.
  bool ExecuteAction(bool nested);

  // TNativeActionContext
  bool StepProgress(std::string_view text, std::int64_t weight) override;
  TStepResult Attempt(const std::function<platform::WinError()>& step,
                      std::string_view object) override;
  bool AskOverwrite(std::string_view source, std::string_view target, bool& overwrite) override;
  void NoteVitalFileKept(std::string_view target) override;
  void NoteActionError(std::string_view text) override;
  void NoteVitalFileFailed(std::string_view target) override;
  void RecordUndo(std::string_view undoName, const TNativeItems& items,
                  std::int64_t weight) override;
  void RecordUndos(std::span<const TNativeUndoStep> steps) override;
  void DropLastUndo() override;
  bool UndoLogging() const override;
  bool RunNested(std::string_view command, const TNativeItems& items) override;
  std::string ReserveKeepAsideName() override;
  std::string LinkAside(const std::string& hostPath) override;
  void TraceStep(std::string_view text, int indent = 8) override;
  void SetByteProgress(bool on) override { byteProgress_ = on; }
  bool CopyProgress(std::uint64_t bytes) override;
  void SetRebootRequired() override;
  bool Delayed() const override { return delayed_; }
  bool RollingBack() const override { return rollback_; }
  bool KeepsRemoval() const override { return keepRemoval_; }
  void DeferFlushes() override { deferFlushes_ = true; }
  void FlushDeferred() override;

  // The retry question's policy (NATIVE_ERROR, silent mode, the user); true means cancel.
  bool AskRetryOnError(std::string_view message, bool& retry, platform::WinError error,
                       bool forceQuestion = false);
  // Copy progress: NATIVE_PROGRESS saved before a progressive copy, restored after a failed one.
  void SaveProgress();
  void RestoreProgress();

 private:
  void RunDelayedInstall();
  void RunReplay(bool uninstall);
  void RunRollback(const std::function<bool()>& terminated);
  void RunRemoval(const std::function<bool()>& terminated);
  // A removal the journal's mark began is finished: the rest of its log undone (replayLog), the
  // log gone, and the product's listing when it names the log's folder.
  void FinishRemoval(const TNativeUndoEntry& mark, const std::function<bool()>& terminated,
                     bool replayLog);
  // A removal under its journal that failed or was stopped: what it took is put back from the
  // entries after its mark, which go from the journal with the mark.
  void PutBackRemoval(const std::function<bool()>& terminated);
  // Replays undo entries as a put-back does, `undone` after each; returns those whose undo
  // failed, in recording order.
  std::vector<TNativeUndoEntry> ReplayKeepingFailures(const std::vector<TNativeUndoEntry>& entries,
                                                      const std::function<bool()>& terminated,
                                                      const std::function<void()>& undone);
  // Keeps the failed undos of a put-back in the journal, after kJournalUnfinishedMark, for the
  // next run's recovery to finish; the run says so.
  void KeepUnfinishedPutBack(const std::vector<TNativeUndoEntry>& failed);
  // The last failed step's question text on one line.
  std::string FailedStepText() const;
  // An action ended by a failed step: the run's error says which, and why.
  void NoteFailedStep();

  std::string command_;
  std::string parameters_;
  int statementNumber_;
  // The outcome as this worker finds it (NativeResult, NativeErrorText), told at its end.
  int result_;
  std::string errorText_;
  std::string removalNote_;  // set when a rollback finished a removal that took a listing
  // The retry question's text of the last step that failed.
  std::string lastError_;
  // Why AskOverwrite kept the file there last.
  std::string keptReason_;
  // What the last skipped step failed on, on one line (also in LASTERROR).
  std::string skippedStep_;
  bool delayed_ = false;
  bool byteProgress_ = false;
  bool nested_ = false;
  bool rollback_ = false;
  bool keepRemoval_ = false;
  int nextKeep_ = 0;  // the first name ReserveKeepAsideName tries
  // The revision cache folder as LinkAside mapped it, and its host path.
  std::string keepFolder_;
  std::string keepFolderHost_;
  bool deferFlushes_ = false;   // from DeferFlushes to FlushDeferred
  bool flushDeferred_ = false;  // an entry recorded since waits for its flush
  // A removal put back asks nothing: whatever can come back does.
  bool puttingBack_ = false;
  // A step of the undo being replayed failed (its Attempt ended without doing it).
  bool undoFailed_ = false;
  // Some of what a put-back had to bring back is kept for the next run.
  bool putBackUnfinished_ = false;
  TNativeUndoJournal journal_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool abandoned_ = false;     // main thread only
  bool doneReported_ = false;  // main thread only
  std::thread thread_;
};

// Whether the source file should replace the target: by version numbers when both have them
// (greater only), never when only the target has one, else by modification time. Fills the
// texts the overwrite question shows.
bool IsSourceFileNewer(std::string_view source, std::string_view target, std::string& sourceVersion,
                       std::string& targetVersion, std::string& sourceDate,
                       std::string& targetDate);

}  // namespace qov::actions
