#include "actions/native/native_assembly_actions.h"

#include <algorithm>
#include <string>
#include <vector>

#include "actions/native/LibFusion.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/services/file_utils.h"
#include "engine/vars/VariableManager.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::int64_t kAssemblyUndoWeight = 1024;

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Items: 0 file group, 1 folder, 2 into the assembly cache. For the cache, each pair's second
// value is the assembly's display name; the product code is the reference that holds it there.
bool PerformInstallAssembly(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 3) return true;
  context.SetByteProgress(true);
  const bool intoCache = engine::IsTrueText(items[2]);
  const std::string folder = engine::AppendBackslash(engine::RemoveTrailingBackslash(items[1]));
  const bool force = platform::AsciiEqualsIgnoringCase(
      engine::GlobalVariableManager->GetValue("NATIVE_OVERWRITE_OLDER"), "TRUE");
  for (const auto& [relative, displayName] : FileGroup(items[0])) {
    const std::string source = FileGroupSource(relative);
    if (!intoCache) {
      const std::string target = folder + NameOf(relative);
      switch (InstallGroupFile(context, source, target)) {
        case TFileOutcome::Cancelled:
          return false;
        case TFileOutcome::Installed:
          context.TraceStep(target);
          break;
        case TFileOutcome::Skipped:
        case TFileOutcome::Failed:
          break;
      }
      continue;
    }
    // Into the cache: tried once, silently; a failure (no Framework, a refused assembly)
    // records nothing.
    const std::string text = "GAC: " + NameOf(relative);
    if (!context.StepProgress(text, 0)) return false;
    const TAssemblyCacheInfo cache;
    context.RecordUndo(kUndoRemoveAssembly, {displayName}, kAssemblyUndoWeight);
    if (!cache.InstallAssembly(source, displayName, engine::ProductCode, force)) {
      context.DropLastUndo();
      continue;
    }
    context.TraceStep(text);
  }
  return true;
}

bool UndoRemoveAssembly(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.empty()) return true;
  const std::string text = "GAC: " + items[0];
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        const TAssemblyCacheInfo cache;
        return cache.UninstallAssembly(items[0], engine::ProductCode, false)
                   ? platform::kErrorSuccess
                   : kSilentFailure;
      },
      text);
  return EndUndoStep(context, result, text, weight, 10);
}

// The reference, the file and the folders of the cache as they are: put back in the other order.
void KeepAssembly(TNativeActionContext& context, const TNativeItems& items) {
  platform::AssemblyIdentity identity;
  if (items.empty() || !platform::ParseAssemblyDisplayName(items[0], identity)) return;
  const std::vector<std::string> references = platform::AssemblyReferences(items[0]);
  if (std::find(references.begin(), references.end(), engine::ProductCode) == references.end()) {
    return;
  }
  const std::string file = platform::AssemblyCachePath(identity);
  context.RecordUndo(kUndoAddAssemblyReference, {items[0], engine::ProductCode, file}, 0);
  if (!engine::WideFileExists(file)) return;
  RecordFileReplaceUndo(context, file);
  TNativeItems folders;
  for (std::string folder = engine::ExtractFilePath(file); folders.size() < 3;) {
    folder = engine::RemoveTrailingBackslash(folder);
    folders.push_back(folder);
    folder = engine::ExtractFilePath(folder);
  }
  context.RecordUndo(kUndoMakeFolder, folders, 0);
}

// Items: the display name, the reference, the assembly's file in the cache (its own manifest).
bool UndoAddAssemblyReference(TNativeActionContext& context, const TNativeItems& items,
                              std::int64_t weight) {
  if (items.size() < 3) return true;
  const std::string text = "GAC: " + items[0];
  const TStepResult result = context.Attempt(
      [&] { return platform::InstallAssembly(items[2], items[0], items[1], false); }, text);
  return EndUndoStep(context, result, text, weight, 10);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Install Assembly", 0, PerformInstallAssembly},
};

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoRemoveAssembly, .Undo = UndoRemoveAssembly, .Keep = KeepAssembly},
    {.Name = kUndoAddAssemblyReference, .Undo = UndoAddAssemblyReference},
};

}  // namespace

std::span<const TNativeActionRow> AssemblyActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> AssemblyUndoRows() { return kUndoRows; }

}  // namespace qov::actions
