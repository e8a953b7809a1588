#include <string>
#include <vector>

#include "actions/native/native_file_steps.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/wow64_views.h"
#include "engine/services/file_utils.h"
#include "platform/files/file_io.h"

namespace qov::actions {
namespace {

using namespace native_files;

// A moved file goes back to its source. When the source's folder is gone, an uninstall deletes
// it as any file the install added; a rollback makes the folder again, since the file is still
// the user's only copy, and leaves the file where it is when the move back fails.
bool UndoMoveFileBack(TNativeActionContext& context, const TNativeItems& items,
                      std::int64_t weight) {
  if (items.size() < 2) return true;
  const std::string& moved = items[0];
  const std::string& source = items[1];
  if (!FileExists(moved)) return EndUndoStep(context, TStepResult::Skipped, moved, weight);
  TStepResult result = TStepResult::Done;
  const std::string folder = FolderOf(source);
  const bool rollingBack = context.RollingBack();
  if (rollingBack && !engine::DirectoryExistsAnsi(folder)) engine::ForceDirectoriesAnsi(folder);
  if (rollingBack || engine::DirectoryExistsAnsi(folder)) {
    result = context.Attempt([&] { return platform::MoveFile(moved, source, true, true); },
                             moved + "\r->\r" + source);
  } else {
    result = RemoveInstalledFile(context, moved);
  }
  return EndUndoStep(context, result, moved + " -> " + source, weight, 10);
}

bool HasWildcard(std::string_view text) { return text.find_first_of("?*") != std::string::npos; }

// "Copy/Move Local Files" items: source folder, mask, target folder, copy, recurse, new name.
std::vector<std::string> LocalFiles(const TNativeItems& items) {
  return engine::FindFilesByMask(engine::AppendBackslash(items[0]) + items[1],
                                 engine::IsTrueText(items[4]));
}

bool PerformCopyMoveFiles(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 6) return true;
  const std::string sourceFolder = engine::AppendBackslash(items[0]);
  const std::string targetFolder = engine::AppendBackslash(items[2]);
  const std::string newName = HasWildcard(items[1]) || HasWildcard(items[5]) ? "" : items[5];
  const std::string text = sourceFolder + items[1] + " -> " + targetFolder;
  if (!context.Delayed() && !context.StepProgress(text, kCopyMoveWeight)) return false;
  TInstallOptions options;
  options.LocalSource = true;
  options.Move = !engine::IsTrueText(items[3]);
  TFolderCache folders;
  for (const std::string& file : LocalFiles(items)) {
    // The file's folder below the source folder, kept below the target folder.
    std::string below = FolderOf(file);
    below = below.size() > sourceFolder.size() ? below.substr(sourceFolder.size()) + "\\" : "";
    const std::string target = targetFolder + below + (newName.empty() ? NameOf(file) : newName);
    switch (InstallOneFile(context, file, target, options, folders)) {
      case TFileOutcome::Cancelled:
        return false;
      case TFileOutcome::Failed:
      case TFileOutcome::Skipped:
        break;
      case TFileOutcome::Installed:
        context.TraceStep(file + " -> " + target);
        break;
    }
  }
  context.TraceStep(text);
  return true;
}

// Queued, the action weighs the bytes it will copy.
std::int64_t CopyMoveQueueWeight(const TNativeItems& items) {
  if (items.size() < 6) return 0;
  const engine::TFsRedirectionOff redirection(false);
  std::int64_t bytes = 0;
  for (const std::string& file : LocalFiles(items)) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(HostOf(file), ec);
    if (!ec) bytes += static_cast<std::int64_t>(size);
  }
  return bytes;
}

constexpr TNativeActionRow kActionRows[] = {
    {"Copy/Move Local Files", kCopyMoveWeight, PerformCopyMoveFiles, CopyMoveQueueWeight},
};

// A file moved back is moved again when a removal is put back; one deleted is kept.
void KeepMovedFile(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 2 || !FileExists(items[0])) return;
  if (!engine::DirectoryExistsAnsi(FolderOf(items[1]))) return KeepFile(context, items[0]);
  context.RecordUndo(kUndoMoveFileBack, {items[1], items[0]}, 0);
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoMoveFileBack, .Undo = UndoMoveFileBack, .Keep = KeepMovedFile, .PathItems = 2},
};

}  // namespace

std::span<const TNativeActionRow> LocalFileActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> LocalFileUndoRows() { return kUndoRows; }

}  // namespace qov::actions
