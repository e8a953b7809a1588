#include "actions/native/native_file_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "actions/launch/uRunApp.h"
#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_steps.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "engine/tracelog/tracelog.h"
#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/fs_redirection.h"
#include "platform/files/path_mapper.h"
#include "platform/profile/machine_layout.h"
#include "platform/registry/shared_uses.h"
#include "platform/restart/restart.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using namespace native_files;

bool PerformCreateFolder(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return true;
  const std::string folder = engine::RemoveTrailingBackslash(items[0]);
  if (!context.StepProgress(folder, kFolderWeight)) return false;
  std::vector<std::string> levels;
  const bool recorded = RecordFolderUndo(context, folder, &levels);
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        const WinError error = platform::CreateDirectories(folder);
        if (error == platform::kErrorSuccess) return error;
        return engine::DirectoryExistsAnsi(folder) ? platform::kErrorSuccess : error;
      },
      folder);
  if (!EndPerformStep(context, result, recorded, folder)) return false;
  if (result != TStepResult::Done) return true;
  // Each level it made or shares, so that the other road leaves it while this product is listed.
  for (const std::string& level : levels) {
    if (!RecordSharedUse(context, platform::FolderUse(level))) return false;
  }
  return true;
}

// The levels above `levels` (the new ones of `folder`, deepest first) that another product made
// are this one's too: the last one out removes them. A user's folder is in no product's log.
void AddSharedLevelsAbove(std::vector<std::string>& levels, const std::string& folder) {
  std::string above =
      levels.empty() ? engine::RemoveTrailingBackslash(folder) : FolderOf(levels.back());
  while (above.find('\\') != std::string::npos &&
         ProductMadeObjects().Folders.count(platform::AsciiUpper(above))) {
    levels.push_back(above);
    above = FolderOf(above);
  }
}

// "Create Folder" of a folder new in one that is there, at the paths its names hold: the nested
// action's trace, progress, undo entry and retry question, without mapping the path again.
// Anything but a plain mkdir takes the action's own road, which gives the answers it always gave.
// `fileUndo` (when given): the undo entry of the file about to go into the folder, written with
// the folder's in one write; `fileRecorded` tells whether it stays written.
bool CreateNewFolder(TNativeActionContext& context, const std::string& folder, TFolderNames& names,
                     const TNativeUndoStep* fileUndo, bool& fileRecorded) {
  engine::WriteTraceLog("        <Create Folder>");
  if (!context.StepProgress(folder, 0)) return false;
  std::vector<std::string> levels = {folder};
  AddSharedLevelsAbove(levels, folder);
  const TNativeUndoStep folderUndo{kUndoDeleteFolder, levels,
                                   kFolderWeight * std::int64_t(levels.size())};
  if (fileUndo) {
    context.RecordUndos(std::array{folderUndo, *fileUndo});
  } else {
    context.RecordUndos(std::span(&folderUndo, 1));
  }
  bool wasThere = false;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        if (const WinError fault = platform::CheckFault(names.Windows());
            fault != platform::kErrorSuccess) {
          return fault;
        }
        if (::mkdir(names.Host().c_str(), 0755) == 0) return platform::kErrorSuccess;
        wasThere = errno == EEXIST && engine::DirectoryExistsAnsi(folder);
        if (wasThere) return platform::kErrorSuccess;
        const WinError error = platform::CreateDirectories(folder);
        if (error == platform::kErrorSuccess) return error;
        return engine::DirectoryExistsAnsi(folder) ? platform::kErrorSuccess : error;
      },
      folder);
  // A folder that came meanwhile is not the install's to remove; the file's entry then goes too,
  // and is written again when its step comes.
  fileRecorded = fileUndo && result == TStepResult::Done && !wasThere;
  if (result != TStepResult::Done || wasThere) {
    if (fileUndo) context.DropLastUndo();
    context.DropLastUndo();
  }
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(folder);
  engine::WriteTraceLog("        </Create Folder>");
  return true;
}

// `mappedNow`: the names were made this moment, so the folder's absence needs no second look.
// `fileUndo`, `fileRecorded`: as CreateNewFolder's (the entry is written only with a folder made).
bool EnsureFolder(TNativeActionContext& context, TFolderCache& folders, const std::string& folder,
                  TFolderNames& names, bool mappedNow, const TNativeUndoStep* fileUndo,
                  bool& fileRecorded) {
  fileRecorded = false;
  if (names.Exists()) return true;
  if (!mappedNow && engine::DirectoryExistsAnsi(folder)) {
    names = TFolderNames(folder);  // it came meanwhile: look at it again
    return true;
  }
  if (mappedNow && names.NewInParent()) {
    if (!CreateNewFolder(context, folder, names, fileUndo, fileRecorded)) return false;
  } else if (!context.RunNested("Create Folder", {folder})) {
    return false;
  }
  folders.Made(folder, names);
  return true;
}

}  // namespace

namespace native_files {

// One file of a group: the overwrite rules, the undo entry ahead of the change, the copy with
// its retry question, the shared count and the attributes.
TFileOutcome InstallOneFile(TNativeActionContext& context, const std::string& source,
                            const std::string& target, const TInstallOptions& options,
                            TFolderCache& folders) {
  if (!context.StepProgress(target, 0)) return TFileOutcome::Cancelled;
  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);
  bool mappedNow = false;
  TFolderNames& targetNames = folders.Folder(folder, &mappedNow);
  // A link to nothing is no file: the new one takes its place, and the removal takes that.
  const bool existed = targetNames.HasFile(name) && FileExists(target);
  if (options.OnlyIfMissing && existed) return TFileOutcome::Skipped;
  bool overwrite = true;
  if (existed && context.AskOverwrite(source, target, overwrite)) return TFileOutcome::Cancelled;
  if (!overwrite) {
    // A shared file kept as it is still gains a user, or the first uninstall would take it
    // from the other products that count on it.
    if (options.Shared && existed &&
        !CountSharedUse(context, target, existed, options.Permanent, options.SelfRegister)) {
      return TFileOutcome::Cancelled;
    }
    if (!options.Vital) return TFileOutcome::Skipped;
    // The file there is the setup's already (a repair of an unchanged product): installed.
    if (!options.LocalSource && SameBytes(source, target)) return TFileOutcome::Installed;
    context.NoteVitalFileKept(target);
    return TFileOutcome::Failed;
  }
  const bool logging = !options.Permanent && context.UndoLogging();
  // A shared file's own undo is its count's; but the file it replaces is kept aside all the same,
  // and a new one is deleted by a rollback that comes before its count (the commit drops that
  // entry: from then on the count decides).
  const bool record = logging && (!options.Shared || !existed);
  // A new file's entry, which a folder made for it writes with its own.
  const TNativeUndoStep newFileUndo{kUndoDeleteFile, {target}, kFileUndoWeight};
  const bool newFile = record && !options.Move && !existed;
  bool newFileRecorded = false;
  // A folder another product made holds this product's files too: the last one out removes it.
  if (logging && mappedNow && targetNames.Exists()) RecordFolderUndo(context, folder);
  if (!EnsureFolder(context, folders, folder, targetNames, mappedNow,
                    newFile ? &newFileUndo : nullptr, newFileRecorded)) {
    if (newFileRecorded) context.DropLastUndo();
    return TFileOutcome::Cancelled;
  }
  const std::string sourceName = NameOf(source);
  // The source as spelled first; only a name missing as spelled is looked for in its folder.
  const TSourceOpener openSource = [&](platform::File& in) {
    if (std::optional<TMappedFile> spelledSource = folders.Spelled(source)) {
      const WinError error = OpenMappedFile(std::move(*spelledSource), platform::FileAccess::Read,
                                            platform::FileDisposition::OpenExisting, in);
      if (error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound) {
        return error;
      }
    }
    TFolderNames& sourceNames = folders.Folder(FolderOf(source));
    const TMappedFile spelled = sourceNames.Spelled(sourceName);
    const WinError error = OpenMappedFile(spelled, platform::FileAccess::Read,
                                          platform::FileDisposition::OpenExisting, in);
    if (error != platform::kErrorFileNotFound || spelled.Host.empty()) return error;
    const TMappedFile found = sourceNames.File(sourceName);
    if (found.Host == spelled.Host) return error;
    return OpenMappedFile(found, platform::FileAccess::Read,
                          platform::FileDisposition::OpenExisting, in);
  };

  const bool inUse = existed && platform::IsFileInUse(target);
  std::string destination = target;
  std::string kept;
  int recorded = 0;
  if (inUse) {
    // The copy waits beside the file and replaces it at the next restart. The file in use is
    // kept aside too (a second name for it): an undo after the restart puts it back over the
    // new one, an undo before it lets go of the second name.
    if (logging) {
      kept = KeepAside(context, target);
      context.RecordUndo(options.Shared ? kUndoRestoreSharedFile : kUndoRestoreFile,
                         KeptFileItems(target, kept), kFileUndoWeight);
      ++recorded;
    }
    destination = context.ReserveKeepAsideName();
    if (!options.Permanent) {
      context.RecordUndo(kUndoCancelFileReplace, {destination, target}, kFileUndoWeight);
      ++recorded;
    }
  } else if (existed && logging) {
    kept = KeepAside(context, target);
    context.RecordUndo(options.Shared ? kUndoRestoreSharedFile : kUndoRestoreFile,
                       KeptFileItems(target, kept), kFileUndoWeight);
    ++recorded;
  } else if (record && !options.Move) {
    if (!newFileRecorded) context.RecordUndo(kUndoDeleteFile, {target}, kFileUndoWeight);
    ++recorded;
  }
  if (options.Move && !options.Permanent && context.UndoLogging()) {
    // Undone first: the file goes back where it came from, not away.
    context.RecordUndo(kUndoMoveFileBack, {destination, source}, kFileUndoWeight);
    ++recorded;
  }

  bool firstAttempt = true;
  const TStepResult result = context.Attempt(
      [&]() -> WinError {
        // A retry looks again: the file may have come meanwhile.
        const bool look = existed || !firstAttempt;
        firstAttempt = false;
        if (!inUse && look && FileExists(target)) {
          if (const WinError error = Unlink(target); error != platform::kErrorSuccess) {
            return error;
          }
        }
        if (options.Move) return platform::MoveFile(source, destination, true, true);
        return CopyWithProgress(context, openSource,
                                inUse ? TMappedFile{destination, {}} : targetNames.File(name));
      },
      // Both files named: the copy fails on either.
      source + "\r->\r" + destination);
  if (result != TStepResult::Done) {
    // Nothing of this file stays: the old one goes back where it was.
    if (!kept.empty()) RestoreKept(target, kept);
    if (inUse) platform::DeleteFile(destination);
    for (; recorded > 0; --recorded) context.DropLastUndo();
    if (result == TStepResult::Cancelled) return TFileOutcome::Cancelled;
    if (!options.Vital) return TFileOutcome::Skipped;
    context.NoteVitalFileFailed(target);
    return TFileOutcome::Failed;
  }
  targetNames.Added(name);
  if (inUse) {
    platform::MoveFileAtRestart(destination, target, true);
    context.SetRebootRequired();
  }
  if (options.SelfRegister) {
    SelfRegister(context, target, destination, inUse,
                 !options.Permanent && !options.Shared && context.UndoLogging());
  }
  if (options.Shared &&
      !CountSharedUse(context, target, existed, options.Permanent, options.SelfRegister)) {
    return TFileOutcome::Cancelled;
  }
  if (options.Attributes != platform::kFileAttributeNormal) {
    const TStepResult attributes = context.Attempt(
        [&] { return platform::SetFileAttributes(destination, options.Attributes); }, destination);
    if (attributes == TStepResult::Cancelled) return TFileOutcome::Cancelled;
    if (attributes == TStepResult::Done) context.TraceStep("attributes " + target, 10);
  }
  return TFileOutcome::Installed;
}

void KeepFirstFile(TNativeActionContext& context, const TNativeItems& items) {
  if (!items.empty()) KeepRemovedFile(context, items[0]);
}

// Deletes a file the install added; one in use goes at the next restart.
TStepResult RemoveInstalledFile(TNativeActionContext& context, const std::string& file) {
  return context.Attempt(
      [&]() -> WinError {
        // Most files are there and go at the first try: only a failure asks whether it was.
        WinError error = DeleteRemovedFile(file);
        if (error == platform::kErrorSuccess || !FileExists(file)) return platform::kErrorSuccess;
        std::uint32_t attributes = 0;
        if (error == platform::kErrorAccessDenied &&
            platform::GetFileAttributes(file, attributes) == platform::kErrorSuccess &&
            (attributes & platform::kFileAttributeReadOnly)) {
          // Read-only: cleared first, only then (most files are not, and the attributes go with
          // the file), and only that: a file that still cannot go keeps its other attributes.
          platform::SetFileAttributes(file, attributes & ~platform::kFileAttributeReadOnly);
          error = platform::DeleteFile(file);
        }
        if (error == platform::kErrorSuccess || error == platform::kErrorFileNotFound) {
          return platform::kErrorSuccess;
        }
        if (error == platform::kErrorSharingViolation) {
          bool moved = false;
          if (engine::ClearTargetFile(file, true, moved)) {
            engine::ScheduleDeleteAtReboot(file);
          }
          context.SetRebootRequired();
          return platform::kErrorSuccess;
        }
        return error;
      },
      file);
}

}  // namespace native_files

namespace {

bool PerformInstallFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 10) return true;
  context.SetByteProgress(true);
  TInstallOptions options;
  if (engine::IsTrueText(items[2])) options.Attributes |= platform::kFileAttributeReadOnly;
  if (engine::IsTrueText(items[3])) options.Attributes |= platform::kFileAttributeHidden;
  if (engine::IsTrueText(items[4])) options.Attributes |= platform::kFileAttributeSystem;
  options.Vital = engine::IsTrueText(items[5]);
  options.SelfRegister = engine::IsTrueText(items[6]);
  options.Shared = engine::IsTrueText(items[7]);
  options.Permanent = engine::IsTrueText(items[8]);
  options.OnlyIfMissing = engine::IsTrueText(items[9]);
  const std::string folder = engine::AppendBackslash(engine::RemoveTrailingBackslash(items[1]));
  TFolderCache folders;
  for (const auto& [relative, subFolder] : FileGroup(items[0])) {
    const std::string source = FileGroupSource(relative);
    const std::string targetFolder =
        subFolder.empty() ? folder : engine::AppendBackslash(folder + subFolder);
    const std::string target = targetFolder + NameOf(relative);
    switch (InstallOneFile(context, source, target, options, folders)) {
      case TFileOutcome::Cancelled:
      case TFileOutcome::Failed:
        return false;
      case TFileOutcome::Skipped:
        break;
      case TFileOutcome::Installed:
        context.TraceStep(target);
        break;
    }
  }
  return true;
}

bool PerformDeleteFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 2) return true;
  const std::string path = engine::AppendBackslash(items[0]) + items[1];
  if (!context.StepProgress(path, kDeleteFilesWeight)) return false;
  const std::vector<std::string> files = engine::FindFilesByMask(path, false);
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    const std::string& file = *it;
    std::string kept;
    if (context.UndoLogging()) {
      // A deleted file comes back with a rollback, and with nothing else.
      kept = KeepAside(context, file);
      context.RecordUndo(kUndoRestoreDeletedFile, {file, kept}, kFileUndoWeight);
    }
    if (Unlink(file) != platform::kErrorSuccess && !kept.empty()) {
      platform::DeleteFile(kept);
      context.DropLastUndo();
    }
  }
  context.TraceStep(path);
  return true;
}

bool UndoDeleteFolder(TNativeActionContext& context, const TNativeItems& items,
                      std::int64_t weight) {
  for (const std::string& folder : items) {
    // A folder another listed product made too is its to remove as the last one out.
    const bool shared = ProductMadeObjects().Folders.count(
                            platform::AsciiUpper(engine::RemoveTrailingBackslash(folder))) > 0;
    // Most folders go at the first try, mapped as the replay mapped them; any other answer is
    // the usual road's to give.
    if (!shared && RemoveReplayedFolder(folder)) {
      context.TraceStep(folder, 10);
      continue;
    }
    if (!engine::DirectoryExistsAnsi(folder)) continue;
    if (shared) {
      context.TraceStep(folder + std::string(kKeptShared), 10);
      continue;
    }
    const fs::path host = HostOf(folder);
    std::error_code ec;
    // A folder that holds anything stays, and the trace says so: the entry's heading alone
    // would read as if it went.
    if (!fs::is_empty(host, ec) || ec) {
      context.TraceStep(folder + std::string(kKeptNotEmpty), 10);
      continue;
    }
    const TStepResult result = context.Attempt(
        [&]() -> WinError {
          const WinError error = platform::RemoveDirectory(folder);
          return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
        },
        folder);
    if (result == TStepResult::Cancelled) return false;
    if (result == TStepResult::Done) context.TraceStep(folder, 10);
  }
  context.StepProgress(items.empty() ? std::string() : items.front(), weight);
  return true;
}

bool UndoDeleteFile(TNativeActionContext& context, const TNativeItems& items, std::int64_t weight) {
  if (items.empty()) return true;
  // The program of a service another listed product uses stays with the service.
  if (ProductMadeObjects().ServicePrograms.count(platform::AsciiUpper(items[0]))) {
    context.TraceStep(items[0] + std::string(kKeptShared), 10);
    context.StepProgress(items[0], weight);
    return true;
  }
  const TStepResult result = RemoveInstalledFile(context, items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

bool UndoRestoreFile(TNativeActionContext& context, const TNativeItems& items,
                     std::int64_t weight) {
  if (items.size() < 2) return true;
  // On a removal, another product's file that is no longer there went with that product: its
  // copy does not come back. Anyone else's (the user's, the system's) comes back wherever this
  // product's went. A log without the mark is read the first way.
  const bool anothers = items.size() < 3 || items[2] == "TRUE";
  if (anothers && !context.RollingBack() && !FileExists(items[0])) {
    std::error_code ec;
    fs::remove(HostOf(items[1]), ec);
    return EndUndoStep(context, TStepResult::Skipped, items[0], weight, 10);
  }
  const TStepResult result =
      context.Attempt([&] { return RestoreKept(items[0], items[1]); }, items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

// A file placed where a removal deleted one, before the removal was put back, is someone's data:
// it stays, and the product's copy goes.
bool UndoRestoreRemovedFile(TNativeActionContext& context, const TNativeItems& items,
                            std::int64_t weight) {
  if (items.size() < 2) return true;
  struct stat kept {};
  struct stat there {};
  const bool placed = ::stat(HostOf(items[1]).c_str(), &kept) == 0 &&
                      ::stat(HostOf(items[0]).c_str(), &there) == 0 &&
                      (kept.st_dev != there.st_dev || kept.st_ino != there.st_ino) &&
                      !SameBytes(items[1], items[0]);
  if (!placed) return UndoRestoreFile(context, items, weight);
  // Its name only: the copy may be read-only.
  if (::unlink(HostOf(items[1]).c_str()) == 0) platform::ForgetHostFileAttributes(HostOf(items[1]));
  context.TraceStep(items[0] + std::string(kKeptPlacedSince), 10);
  context.StepProgress(items[0], weight);
  return true;
}

// A shared file replaced, or a file "Delete Files" deleted: only a rollback puts it back.
bool UndoRestoreSharedFile(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  if (items.size() < 2) return true;
  if (context.RollingBack()) return UndoRestoreFile(context, items, weight);
  // Not put back by an uninstall: only the copy goes.
  if (FileExists(items[1])) platform::DeleteFile(items[1]);
  return EndUndoStep(context, TStepResult::Skipped, items[0], weight, 10);
}

bool UndoCancelFileReplace(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  if (items.size() < 2) return true;
  platform::CancelMoveFileAtRestart(items[0]);
  platform::DeleteFile(items[0]);
  context.TraceStep(items[1], 10);
  context.StepProgress(items[1], weight);
  return true;
}

constexpr TNativeActionRow kActionRows[] = {
    {"Install Files", 0, PerformInstallFiles},
    {"Create Folder", kFolderWeight, PerformCreateFolder},
    {"Delete Files", kDeleteFilesWeight, PerformDeleteFiles},
};

// The folders that are there now: made again when a removal that takes them is put back.
void KeepFolders(TNativeActionContext& context, const TNativeItems& items) {
  TNativeItems there;
  for (const std::string& folder : items) {
    if (ReplayedFolderExists(folder)) there.push_back(folder);
  }
  if (!there.empty()) context.RecordUndo(kUndoMakeFolder, there, 0);
}

bool UndoMakeFolder(TNativeActionContext& context, const TNativeItems& items, std::int64_t weight) {
  for (const std::string& folder : items) {
    const TStepResult result = context.Attempt(
        [&]() -> WinError {
          const WinError error = platform::CreateDirectories(folder);
          return engine::DirectoryExistsAnsi(folder) ? platform::kErrorSuccess : error;
        },
        folder);
    if (result == TStepResult::Cancelled) return false;
    if (result == TStepResult::Done) context.TraceStep(folder, 10);
  }
  context.StepProgress(items.empty() ? std::string() : items.front(), weight);
  return true;
}

// A kept file put back, or its copy: both names. Its path goes again when nothing stands there now
// (the file a removal deleted at it comes back only where nothing stands).
void KeepBothFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (!items.empty()) RecordFileReplaceUndo(context, items[0]);
  if (items.size() > 1) KeepFile(context, items[1]);
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoDeleteFolder,
     .Undo = UndoDeleteFolder,
     .Keep = KeepFolders,
     .PathItems = kEveryItemAPath},
    {.Name = kUndoMakeFolder, .Undo = UndoMakeFolder, .PathItems = kEveryItemAPath},
    {.Name = kUndoDeleteFile,
     .Undo = UndoDeleteFile,
     .Keep = KeepFirstFile,
     .KeepsAhead = true,
     .PathItems = 1},
    {.Name = kUndoRestoreFile,
     .Undo = UndoRestoreFile,
     .Durable = true,
     .Keep = KeepBothFiles,
     .PathItems = 2},
    {.Name = kUndoRestoreRemovedFile, .Undo = UndoRestoreRemovedFile, .PathItems = 2},
    {.Name = kUndoRestoreSharedFile,
     .Undo = UndoRestoreSharedFile,
     .Durable = true,
     .Keep = KeepBothFiles,
     .PathItems = 2},
    {.Name = kUndoRestoreDeletedFile,
     .Undo = UndoRestoreSharedFile,
     .Durable = true,
     .Keep = KeepBothFiles,
     .PathItems = 2},
    {.Name = kUndoCancelFileReplace,
     .Undo = UndoCancelFileReplace,
     .Keep = KeepFirstFile,
     .PathItems = 2},
};

}  // namespace

bool RecordFolderUndo(TNativeActionContext& context, const std::string& folder,
                      std::vector<std::string>* levelsOut) {
  std::vector<std::string> levels = MissingFolderLevels(folder);
  AddSharedLevelsAbove(levels, folder);
  if (levels.empty()) return false;
  context.RecordUndo(kUndoDeleteFolder, levels, kFolderWeight * std::int64_t(levels.size()));
  if (levelsOut) *levelsOut = std::move(levels);
  return true;
}

std::vector<std::pair<std::string, std::string>> FileGroup(std::string_view groupId) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const engine::THashedStringList& table = engine::NativeFileTable;
  const int at = table.IndexOf(groupId);
  if (at < 0) return pairs;
  for (std::size_t i = static_cast<std::size_t>(at) + 2; i + 1 < table.Count(); i += 2) {
    if (table[i + 1] == "NEWHEADER") break;
    pairs.emplace_back(table[i], table[i + 1]);
  }
  return pairs;
}

std::string FileGroupSource(std::string_view relative) {
  return engine::AppendBackslash(engine::DataFolder) + std::string(relative);
}

TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target) {
  TFolderCache folders;
  return InstallOneFile(context, source, target, TInstallOptions{}, folders);
}

TFileOutcome InstallGroupFile(TNativeActionContext& context, const std::string& source,
                              const std::string& target, bool recordUndo) {
  TFolderCache folders;
  TInstallOptions options;
  options.Permanent = !recordUndo;
  return InstallOneFile(context, source, target, options, folders);
}

std::span<const TNativeActionRow> FileActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> FileUndoRows() { return kUndoRows; }

}  // namespace qov::actions
