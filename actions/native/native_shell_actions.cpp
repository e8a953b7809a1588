#include "actions/native/native_shell_actions.h"

#include <charconv>
#include <string>

#include "actions/native/native_cache_folders.h"
#include "actions/native/native_file_actions.h"
#include "actions/native/native_undo_names.h"
#include "engine/messages/engine_messages.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "platform/files/file_io.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

using platform::WinError;

constexpr std::int64_t kShortcutWeight = 10240;
constexpr std::int64_t kFileTypeWeight = 5120;
constexpr std::int64_t kFileUndoWeight = 1024;

int ToInt(const std::string& text) {
  int value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

std::uint32_t ShowCommand(const std::string& state) {
  if (state == "1") return platform::kSwShowMaximized;
  if (state == "2") return platform::kSwShowMinNoActive;
  return platform::kSwShowNormal;
}

// Items: name, description, folder, target, arguments, working folder, icon file, icon index,
// show state.
bool PerformCreateShortcut(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 9) return true;
  const std::string folder = engine::RemoveTrailingBackslash(items[2]);
  // A folder another product made for its shortcuts holds this one's too: the last one out
  // removes it.
  if ((!engine::DirectoryExistsAnsi(folder) ||
       ProductMadeObjects().Folders.count(platform::AsciiUpper(folder))) &&
      !context.RunNested("Create Folder", {folder})) {
    return false;
  }
  const std::string link = folder + "\\" + items[0] + ".lnk";
  if (!context.StepProgress(link, kShortcutWeight)) return false;
  platform::ShellLink shortcut;
  shortcut.target = items[3];
  shortcut.arguments = items[4];
  shortcut.workingFolder = engine::AppendBackslash(items[5]);
  shortcut.description = items[1];
  shortcut.iconLocation = items[6];
  shortcut.iconIndex = ToInt(items[7]);
  shortcut.showCommand = ShowCommand(items[8]);
  // A link that is there already is kept aside like any file the install replaces; the new one
  // is written beside it and renamed over it, so a second name keeps it as it is (a copy would
  // come back with the archive attribute stored).
  const bool existed = engine::WideFileExists(link);
  std::string kept;
  if (existed) {
    kept = context.ReserveKeepAsideName();
    platform::DeleteFile(kept);
    if (!KeepUnderSecondName(link, kept) &&
        platform::CopyFile(link, kept, false) != platform::kErrorSuccess) {
      kept.clear();
    }
  }
  if (!kept.empty()) {
    context.RecordUndo(kUndoRestoreFile, KeptFileItems(link, kept), kFileUndoWeight);
  } else {
    context.RecordUndo(kUndoDeleteFile, {link}, kFileUndoWeight);
  }
  const TStepResult result =
      context.Attempt([&] { return platform::SaveShellLink(link, shortcut); }, link);
  if (result != TStepResult::Done) {
    context.DropLastUndo();
    if (!kept.empty()) platform::DeleteFile(kept);
  }
  if (result == TStepResult::Cancelled) return false;
  if (result == TStepResult::Done) context.TraceStep(link);
  return true;
}

// A default value under HKEY_CLASSES_ROOT, as a nested "Write Registry".
bool WriteClassesDefault(TNativeActionContext& context, const std::string& key,
                         const std::string& value) {
  return context.RunNested("Write Registry", {"FALSE", "0", key, "", value, "STRING"});
}

// Items: type name, program, description, icon file, icon index, extensions (comma text), verbs
// (comma text of comma texts: verb, arguments, DDE message, DDE application, DDE topic).
bool PerformCreateFileType(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 7) return true;
  const std::string& type = items[0];
  const std::string& program = items[1];
  const std::string& description = items[2];
  const std::string stepText = type + ": " + description + "/" + program;
  if (!context.StepProgress(stepText, kFileTypeWeight)) return false;
  if (!WriteClassesDefault(context, type, description)) return false;
  if (!items[3].empty()) {
    const std::string icon = items[4].empty() ? items[3] : items[3] + "," + items[4];
    if (!WriteClassesDefault(context, type + "\\DefaultIcon", icon)) return false;
  }
  for (const std::string& extension : engine::ParseCommaText(items[5])) {
    if (!WriteClassesDefault(context, extension, type)) return false;
  }
  for (const std::string& verbText : engine::ParseCommaText(items[6])) {
    TNativeItems verb = engine::ParseCommaText(verbText);
    verb.resize(5);
    const std::string shell = type + "\\Shell\\" + verb[0];
    if (!WriteClassesDefault(context, shell + "\\Command", "\"" + program + "\" " + verb[1])) {
      return false;
    }
    if (!verb[2].empty()) {
      if (!WriteClassesDefault(context, shell + "\\ddeexec", verb[2]) ||
          !WriteClassesDefault(context, shell + "\\ddeexec\\application", verb[3]) ||
          !WriteClassesDefault(context, shell + "\\ddeexec\\topic", verb[4])) {
        return false;
      }
    }
  }
  context.TraceStep(stepText);
  return true;
}

constexpr TNativeActionRow kActionRows[] = {
    {"Create Shortcut", kShortcutWeight, PerformCreateShortcut},
    {"Create File Type", kFileTypeWeight, PerformCreateFileType},
};

}  // namespace

std::span<const TNativeActionRow> ShellActionRows() { return kActionRows; }

}  // namespace qov::actions
