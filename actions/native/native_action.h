#pragma once
// The shape of a native install action. An action is a row: its command name, its progress
// weight in the queue, its perform step and, in the undo table, the undo of each entry its
// perform step records. Rows live in their family's file (native_registry_actions.cpp, ...); the
// worker, the queue and the replay reach them only through native_actions.h and talk back
// through TNativeActionContext, so they know no action's inside.
//
// A perform step that changes the machine records its undo entry first (RecordUndo writes it to
// disk before returning), with what the undo needs to put the machine back: the old value, or the
// path where a replaced file was kept aside. When the step finally fails it drops the entry.
//
//   bool PerformSomething(TNativeActionContext& context, const TNativeItems& items) {
//     if (!context.StepProgress(text, 1024)) return false;       // terminating
//     context.RecordUndo(kUndoSomething, {...}, 1024);            // before the change
//     switch (context.Attempt([&] { return Change(); }, text)) { // retry question on failure
//       case TStepResult::Cancelled: return false;
//       case TStepResult::Skipped: context.DropLastUndo(); break;
//       case TStepResult::Done: context.TraceStep(text); break;
//     }
//     return true;
//   }

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::actions {

using TNativeItems = std::vector<std::string>;

// The comma text that the four queue lines and the log's data lines hold.
std::string ItemsToText(const TNativeItems& items);
TNativeItems TextToItems(std::string_view text);

enum class TStepResult { Done, Skipped, Cancelled };

// An undo entry to record: its undo's name, its items and its progress weight.
struct TNativeUndoStep {
  std::string_view Name;
  TNativeItems Items;
  std::int64_t Weight = 0;
};

// What a step returns for a failure that asks nothing and is skipped (the system's error 0).
inline constexpr platform::WinError kSilentFailure = -1;

class TNativeActionContext {
 public:
  virtual ~TNativeActionContext() = default;

  // One progress step; false when the worker is asked to stop (the action then ends at once).
  virtual bool StepProgress(std::string_view text, std::int64_t weight) = 0;

  // Runs a step until it succeeds; after each failure asks the retry question (the system's
  // text for the error, "\r\r", object). kSilentFailure fails without a question. A bounded number
  // of automatic retries, then the step counts as skipped.
  virtual TStepResult Attempt(const std::function<platform::WinError()>& step,
                              std::string_view object) = 0;

  // The overwrite question for a file copy; true means cancel.
  virtual bool AskOverwrite(std::string_view source, std::string_view target, bool& overwrite) = 0;
  // A vital file that AskOverwrite kept ends the install: the run's error names the file and why
  // it was kept.
  virtual void NoteVitalFileKept(std::string_view target) { (void)target; }
  // An action that ends the install for a reason of its own: the run's error says it.
  virtual void NoteActionError(std::string_view text) { (void)text; }
  // A vital file whose copy failed (its step skipped) ends the install: the run's error names
  // the file and what failed.
  virtual void NoteVitalFileFailed(std::string_view target) { (void)target; }

  // Writes an undo entry ahead of its step (nothing when undo logging is off). Throws when the
  // entry cannot be made durable: the step must not run then.
  virtual void RecordUndo(std::string_view undoName, const TNativeItems& items,
                          std::int64_t weight) = 0;
  // RecordUndo of several entries in one write, ahead of all their steps; DropLastUndo then
  // drops the last of them.
  virtual void RecordUndos(std::span<const TNativeUndoStep> steps) = 0;
  virtual void DropLastUndo() = 0;
  // Whether RecordUndo records at all (NATIVE_LOGGING is not "FALSE").
  virtual bool UndoLogging() const = 0;

  // A sub-action (a missing folder, the registry values of a file type); false ends the outer
  // action cancelled.
  virtual bool RunNested(std::string_view command, const TNativeItems& items) = 0;

  // A free name in the revision cache folder where a file about to be replaced is kept aside.
  virtual std::string ReserveKeepAsideName() = 0;
  // The file at a host path kept aside under a free name of the revision cache folder, as a
  // second name for it (a hard link); "" where none can be made (another file system).
  virtual std::string LinkAside(const std::string& hostPath) = 0;

  // "        < " + text + " >" (indent 8) or with indent 10.
  virtual void TraceStep(std::string_view text, int indent = 8) = 0;

  // The file actions turn on byte counting; true while the copy progress counts bytes.
  virtual void SetByteProgress(bool on) = 0;
  // Reports the bytes of a file just copied, block by block (the copy's heartbeat); false: stop.
  virtual bool CopyProgress(std::uint64_t bytes) = 0;
  // A file could only be replaced at the next restart.
  virtual void SetRebootRequired() = 0;
  // True while a "DELAYEDINSTALL" phase walks the queue.
  virtual bool Delayed() const = 0;
  // True while a rollback (not an uninstall) replays undo entries.
  virtual bool RollingBack() const = 0;
  // True while a removal replays a log under its journal: each undo first records, with
  // RecordUndo, how to put back what it is about to remove or change (TNativeUndoRow::Keep).
  virtual bool KeepsRemoval() const { return false; }
  // Entries recorded ahead of several steps, none of which runs before FlushDeferred (a removal
  // keeps what a run of undos takes before the first of them): from DeferFlushes, RecordUndo
  // writes each entry at once but leaves its flush to the disk to FlushDeferred, one for all.
  virtual void DeferFlushes() {}
  virtual void FlushDeferred() {}
};

// The end every perform step shares: a step that did not succeed drops the undo entry it
// recorded; a cancel ends the action (false); a step done is traced.
inline bool EndPerformStep(TNativeActionContext& context, TStepResult result, bool recorded,
                           std::string_view object) {
  if (result != TStepResult::Done && recorded) context.DropLastUndo();
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(object);
  return true;
}

// What the trace adds to a folder or key that an undo leaves because it holds something now.
inline constexpr std::string_view kKeptNotEmpty = " (kept: not empty)";
// ... and to one that another listed product installed too.
inline constexpr std::string_view kKeptShared = " (kept: another product's too)";
// ... and to one that was there before the run a rollback takes back.
inline constexpr std::string_view kKeptThereBefore = " (kept: there before the run)";
// ... and to a value written since a removal took or changed it, which its put-back leaves.
inline constexpr std::string_view kKeptWrittenSince = " (kept: written since the removal)";
// ... and to a file placed where a removal deleted one, before the removal was put back.
inline constexpr std::string_view kKeptPlacedSince =
    " (kept: placed there since the removal; the product's copy discarded)";

// The end every undo step shares: a cancel stops the walk (false); a step done is traced; the
// entry's progress step follows either way.
inline bool EndUndoStep(TNativeActionContext& context, TStepResult result, std::string_view object,
                        std::int64_t weight, int indent = 8) {
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(object, indent);
  context.StepProgress(object, weight);
  return true;
}

// The perform step of an action; false: the action ended cancelled (or the worker is stopping).
using TNativePerform = bool (*)(TNativeActionContext& context, const TNativeItems& items);
// The queue weight of an action, from its items (most are constant).
using TNativeQueueWeight = std::int64_t (*)(const TNativeItems& items);

struct TNativeActionRow {
  std::string_view Name;  // the script command, exact case
  std::int64_t Weight;    // added to the queue weight; see QueueWeight
  TNativePerform Perform;
  TNativeQueueWeight QueueWeight = nullptr;  // when the weight depends on the items
};

// The undo of one entry; false: the walk was cancelled.
using TNativeUndo = bool (*)(TNativeActionContext& context, const TNativeItems& items,
                             std::int64_t weight);
// Before a removal's undo of one entry: records (RecordUndo) the undo entries that put back what
// the undo will remove or change, as it is now. Throws when they cannot be recorded.
using TNativeKeep = void (*)(TNativeActionContext& context, const TNativeItems& items);

struct TNativeUndoRow {
  std::string_view Name;
  TNativeUndo Undo;
  // Stored forward data is one comma-text item; the replay unwraps it before the undo.
  bool WrappedData = false;
  // The step destroys data this undo brings back (a value or file it replaces): its entry is
  // flushed to the disk before the step. An entry of a step that only adds something is written
  // through to the system, which a killed process cannot lose, without waiting for the disk.
  bool Durable = false;
  // What a removal keeps before this undo runs; none: the undo changes nothing that a failed
  // removal must put back.
  TNativeKeep Keep = nullptr;
  // Keep reads only what this entry's own undo changes: a removal may keep a run of entries of
  // the row before it undoes any of them (TNativeActionContext::DeferFlushes).
  bool KeepsAhead = false;
  // How many of its first items are full paths of the machine (kEveryItemAPath: all of them). A
  // log holding anything else there is damaged: a relative path would name the host's current
  // folder.
  std::size_t PathItems = 0;
};

inline constexpr std::size_t kEveryItemAPath = static_cast<std::size_t>(-1);

}  // namespace qov::actions
