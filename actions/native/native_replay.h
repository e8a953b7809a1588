#pragma once
// The replay of native undo entries, from the last to the first: the rollback of a failed,
// cancelled or killed install (its journal) and the uninstall of a product (its log). It knows
// undo steps only by their rows (native_actions.h), and holds what the file removals of one walk
// share (native_file_actions.h).

#include <cstddef>
#include <functional>
#include <vector>

#include "actions/native/native_action.h"
#include "actions/native/native_undo_log.h"

namespace qov::actions {

// Throws ENativeLogError naming the first entry whose undo name is outside the closed set, or
// that CheckNativeUndoPaths refuses.
void CheckNativeUndoNames(const std::vector<TNativeUndoEntry>& entries);
// Throws ENativeLogError naming the first entry that lacks a path its row holds, or holds one
// that is not a full path of the machine.
void CheckNativeUndoPaths(const std::vector<TNativeUndoEntry>& entries);

// Checks the names first (nothing is undone when one is unknown), then undoes each entry from
// the last to the first, each with the target platform it was recorded under. After an entry is
// undone (or skipped after its question), `undone(index)` lets the caller cut it from its log,
// so no entry is undone twice. stopWhenTerminated: a terminate request ends the walk (an
// uninstall; a rollback goes on). Returns 1 when every entry was processed, 0 when the walk
// stopped (a cancel, or a terminate request).
int ReplayNativeUndo(TNativeActionContext& context, const std::vector<TNativeUndoEntry>& entries,
                     bool stopWhenTerminated, const std::function<bool()>& terminated,
                     const std::function<void(std::size_t index)>& undone);

// The entries of a journal but the marks, what a removal kept under its journal and what a
// put-back could not finish.
std::vector<TNativeUndoEntry> EntriesBesideRemovals(const std::vector<TNativeUndoEntry>& entries);

// The entries a removal recorded under its journal to put back what it took (those after each
// journaled removal mark, up to the next mark).
std::vector<TNativeUndoEntry> KeptRemovalEntries(const std::vector<TNativeUndoEntry>& entries);

// Deletes the copies that the entries' "Restore File" kept aside (a removal that stands needs
// them no more).
void DeleteKeptCopies(const std::vector<TNativeUndoEntry>& entries);

}  // namespace qov::actions
