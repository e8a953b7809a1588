#pragma once
// The file family of native actions: "Install Files" (a file group of the compiled script),
// "Create Folder", "Delete Files" and "Copy/Move Local Files", and the undo of what they record.
//
// A file that a step replaces, moves or deletes is kept aside first (a hard link, or a copy
// across file systems, in the revision cache folder) and its undo entry names where, so that the
// rollback puts the old file back instead of only deleting the new one.
//
// Its files: native_file_actions.cpp (install, create, delete, and the undo of each),
// native_local_file_actions.cpp ("Copy/Move Local Files" and the move back),
// native_shared_file_actions.cpp (shared counts and self-registration, and their undo),
// native_file_copy.cpp (the copy with progress, files kept aside and put back),
// native_folder_names.cpp (the folders an action or a replay maps once).

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/native/native_action.h"
#include "actions/native/native_undo_log.h"

namespace qov::actions {

std::span<const TNativeActionRow> FileActionRows();
std::span<const TNativeUndoRow> FileUndoRows();
// "Copy/Move Local Files" (native_local_file_actions.cpp).
std::span<const TNativeActionRow> LocalFileActionRows();
std::span<const TNativeUndoRow> LocalFileUndoRows();
// The undo of a shared file's count and of a file's registration (native_shared_file_actions.cpp).
std::span<const TNativeUndoRow> SharedFileUndoRows();

// The source path and second value of each file of a file group of the compiled script ("Install
// Files" reads the second value as a sub-folder; other actions give it their own meaning).
std::vector<std::pair<std::string, std::string>> FileGroup(std::string_view groupId);
// Where a file of a group comes from: the setup's data folder + its relative path.
std::string FileGroupSource(std::string_view relative);

enum class TFileOutcome { Installed, Skipped, Failed, Cancelled };
// Copies one file of a group as "Install Files" does without flags: the overwrite question, the
// undo entry ahead of the copy (a replaced file kept aside), the retry question.
TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target);
// The same with no undo entry of the file's own when `recordUndo` is false: for a file that
// another entry takes away (a driver's, which goes with its last user).
TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target, bool recordUndo);

// The undo entry of a folder about to be made: the levels missing now (with those another product
// made, given in `levels` when asked); false (nothing recorded) when there is none.
bool RecordFolderUndo(TNativeActionContext& context, const std::string& folder,
                      std::vector<std::string>* levels = nullptr);
// Deletes copies kept aside by their names (what stands needs them no more), each folder of them
// mapped and opened once, many copies on several threads. Their names only: a copy may be
// read-only, and may share its content with another name.
void DeleteKeptFiles(const std::vector<std::string>& copies);

// The undo entry of a file about to be written (in place or anew): one that is there is kept
// aside as a copy and comes back, a new one is deleted. Throws when it cannot be kept aside.
void RecordFileWriteUndo(TNativeActionContext& context, const std::string& path);
// The same for a file that is only ever replaced whole (a file renamed over it) or deleted, and
// whose attributes stay as they are until then: one that is there is kept aside under a second
// name where it can be, which spares the copy. Throws when it cannot be kept aside.
void RecordFileReplaceUndo(TNativeActionContext& context, const std::string& path);
// Its keeping aside: a second name `kept` of the file, which keeps it exactly as it is (no
// attribute stored that it did not have); false when its attributes or the file system allow none.
bool KeepUnderSecondName(const std::string& path, const std::string& kept);
// The items of the undo entry that puts the file at `path` back from `kept`: the third tells
// whether the file is another product's (in its record), which that product's removal takes.
TNativeItems KeptFileItems(const std::string& path, const std::string& kept);
// What a removal keeps of a file it is about to delete, when there is one, to put it back
// (TNativeUndoRow::Keep).
void KeepRemovedFile(TNativeActionContext& context, const std::string& path);

// After a removal replayed another installation's log under its journal: the log goes, and when
// it lies in the folder of `oldLog` that whole folder (the replaced version's cache), each file
// kept aside so that the run's rollback brings it back.
void RemoveReplayedLog(TNativeActionContext& context, const std::string& base,
                       const std::string& oldLog);

// A log an earlier build wrote holds no "Unregister File" for the COM servers its script registered
// itself: each file the entries delete that an in-process server is registered from now (and that
// no entry unregisters) gets that entry, placed so that a replay unregisters it before the file
// goes, and a removal put back registers it again.
std::vector<TNativeUndoEntry> WithUnrecordedRegistrations(
    const std::vector<TNativeUndoEntry>& entries);

// The folders of the files that one replay deletes, mapped once for its walk instead of once a
// file: the replay holds one while it walks, and the deletions on its thread find it.
class TRemovalFolders {
 public:
  TRemovalFolders();
  ~TRemovalFolders();
  TRemovalFolders(const TRemovalFolders&) = delete;
  TRemovalFolders& operator=(const TRemovalFolders&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The SharedDlls key under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSharedDllsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
// The key as the installed products' made objects name it (TProductMadeObjects::Keys).
std::string SharedDllsKeyName();

}  // namespace qov::actions
