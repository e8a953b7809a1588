/*
 * Each function here rebuilds one control's contents from the file system and writes them into the
 * form model as the control's item list, selected index and position property; nothing is cached
 * between calls. ShowFolder is the only writer of a control's contents and fires no event.
 * ChosenPath turns the selected item back into a path, and the change handlers pass that path back
 * through ShowFolder before writing the bound variable and target folder. Every handler returns at
 * once while HandlersSuppressed is set, so model writes made during preparation or refresh do not
 * feed back into the handlers.
 */
#include "wizard/dialogs/folder_controls.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
#include <algorithm>
#include <cctype>

#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/text/text.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

namespace {

// Last fallback of PrepareFolderControl, used when neither the bound value, the target folder nor
// the control's own position is an existing folder.
constexpr std::string_view kDefaultFolder = "C:\\";

// InheritsFrom also matches classes derived from the named one, so a subclass is handled like its
// base.
bool Is(const TDialogComponent& c, std::string_view className) {
  return c.Class().InheritsFrom(className);
}

// The entries of a folder: its folders or its files, in name order.
std::vector<std::string> Entries(std::string_view folder, bool folders) {
  std::vector<platform::DirEntry> entries;
  // The "*" pattern lists everything in the folder; whether each entry is kept depends only on its
  // directory flag.
  platform::FindFiles(engine::AppendBackslash(folder) + "*", entries);
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : entries) {
    if (entry.IsDirectory() == folders) names.push_back(entry.name);
  }
  return names;
}

// "C:\A\B" -> {"C:", "A", "B"}.
std::vector<std::string> Parts(std::string_view folder) {
  // Empty pieces are dropped, so doubled or trailing backslashes add no part: "C:\A\" and "C:\\A"
  // both give {"C:", "A"}. With no further backslash, substr takes the rest of the text.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < folder.size()) {
    const std::size_t end = folder.find('\\', start);
    if (end != start) parts.emplace_back(folder.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Each of the first `count` parts gets a trailing "\", and ControlFolder then drops it except at a
// root: {"C:","A","B"} with count 2 gives "C:\A\", which becomes "C:\A"; count 1 gives "C:\".
std::string JoinParts(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) path += parts[i] + "\\";
  return ControlFolder(path);
}

// Expects at least one character; only the drive letter is lowered, so "C:\Data" gives "c:".
std::string LowerDrive(std::string_view root) {
  std::string text(root.substr(0, 2));
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::vector<std::string> Items(const TDialogComponent& c) {
  // A control with no stored item list counts as having no items.
  const TFormValue* stored = c.Stored("Items.Strings");
  return stored == nullptr ? std::vector<std::string>() : StringListLines(*stored);
}

std::string SelectedItem(const TDialogComponent& c) {
  // An ItemIndex of -1 or past the end yields "", which the callers treat as nothing selected.
  const std::vector<std::string> items = Items(c);
  const std::int64_t index = c.IntegerValue("ItemIndex");
  return index >= 0 && index < static_cast<std::int64_t>(items.size())
             ? items[static_cast<std::size_t>(index)]
             : std::string();
}

int IndexOf(const std::vector<std::string>& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Compares case-insensitively and returns the first match, so "C:" finds "c:".
    if (platform::LatinUpper(items[i]) == platform::LatinUpper(text)) return static_cast<int>(i);
  }
  return -1;
}

void SetItems(TFormModel& model, TDialogComponent& c, const std::vector<std::string>& items,
              int index) {
  model.SetValue(c, "Items.Strings", TFormValue::StringList(items));
  model.SetValue(c, "ItemIndex", TFormValue::Integer(index));
}

// Only the first character is used as the drive letter; an empty path counts as no drive.
bool RootExists(std::string_view path) {
  return !path.empty() && engine::DirectoryExistsAnsi(std::string(1, path[0]) + ":\\");
}

}  // namespace

std::string ControlFolder(std::string_view folder) {
  std::string normalized;
  // A path that cannot be normalized becomes "", and ShowFolder then leaves the control unchanged.
  if (platform::NormalizeWindowsPath(folder, normalized) != platform::kErrorSuccess) return {};
  return normalized;
}

std::vector<std::string> DirectoryListItems(std::string_view folder, int& current) {
  // "C:\A\B" gives {"c:\", "A", "B", then B's subfolders} with current 2, so an index below the
  // number of parts is a step on the way. ChosenPath relies on this layout.
  const std::vector<std::string> parts = Parts(ControlFolder(folder));
  std::vector<std::string> items;
  current = -1;
  // An unusable folder leaves the list empty with current at -1.
  if (parts.empty()) return items;
  items.push_back(LowerDrive(parts[0]) + "\\");
  for (std::size_t i = 1; i < parts.size(); ++i) items.push_back(parts[i]);
  current = static_cast<int>(items.size()) - 1;
  for (const std::string& name : Entries(ControlFolder(folder), true)) items.push_back(name);
  return items;
}

std::vector<std::string> FileListItems(std::string_view folder, std::string_view masks) {
  std::vector<std::string> items;
  const std::vector<std::string> files = Entries(folder, false);
  for (const std::string& name : files) {
    std::size_t start = 0;
    for (;;) {
      // Masks are split on ";" and empty ones are skipped, so "*.txt;;*.doc" tests "*.txt" and
      // then "*.doc". A file is added on its first matching mask, so it appears at most once.
      const std::size_t end = masks.find(';', start);
      const std::string_view mask = masks.substr(start, end - start);
      if (!mask.empty() && platform::MatchesMask(name, mask)) {
        items.push_back(name);
        break;
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  return items;
}

std::vector<std::string> DriveItems() {
  std::vector<std::string> items;
  for (const platform::DriveMapping& drive : platform::ListDrives()) {
    // Drive letters are shown lowered with a colon, the form IndexOf in ShowFolder matches against
    // "C:" from a path.
    items.push_back(LowerDrive(std::string(1, drive.letter) + ":"));
  }
  return items;
}

std::vector<std::string> FolderSuggestions(std::string_view typed) {
  // Splits at the last backslash: "C:\Pro" lists the folders of "C:\" and keeps those whose
  // upper-cased names start with "PRO" (rfind at 0 is a starts-with test).
  const std::size_t cut = typed.rfind('\\');
  if (cut == std::string_view::npos) return {};
  const std::string folder(typed.substr(0, cut + 1));
  const std::string start = platform::LatinUpper(typed.substr(cut + 1));
  std::vector<std::string> suggestions;
  for (const std::string& name : Entries(folder, true)) {
    if (platform::LatinUpper(name).rfind(start, 0) == 0) suggestions.push_back(folder + name);
  }
  // Sorted on upper-cased full paths, so letter case does not affect the order.
  std::sort(suggestions.begin(), suggestions.end(), [](const std::string& a, const std::string& b) {
    return platform::LatinUpper(a) < platform::LatinUpper(b);
  });
  return suggestions;
}

void EnableAutoComplete(QLineEdit& edit) {
  // Both the model and the completer are parented to the edit and are deleted with it; using the
  // completer as the connection's context ends the connection when the completer goes.
  auto* model = new QStringListModel(&edit);
  auto* completer = new QCompleter(model, &edit);
  completer->setCaseSensitivity(Qt::CaseInsensitive);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  edit.setCompleter(completer);
  // The list follows the folder being typed in.
  QObject::connect(&edit, &QLineEdit::textEdited, completer,
                   [model, completer, &edit](const QString& text) {
                     QStringList folders;
                     for (const std::string& folder : FolderSuggestions(text.toStdString())) {
                       folders << QString::fromStdString(folder);
                     }
                     // The model is replaced only when the list changed.
                     if (folders != model->stringList()) model->setStringList(folders);
                     completer->setCompletionPrefix(text);
                     // With no matches the prefix is still updated, but no popup is shown.
                     if (folders.isEmpty()) return;
                     // It writes in the edit's font, as the page does, not the desktop's
                     // larger one (the list is made when first wanted).
                     completer->popup()->setFont(edit.font());
                     completer->complete();
                   });
}

std::vector<std::string> ShellListItems(std::string_view folder) {
  // Folders first, then files, each group in the order Entries gives.
  std::vector<std::string> items = Entries(folder, true);
  for (const std::string& name : Entries(folder, false)) items.push_back(name);
  return items;
}

std::vector<TTreeNodeRow> ShellTreeRows(std::string_view folder, int& current) {
  // Rows are built depth first, so each folder's children come right after it. Every drive is a
  // depth-0 row, and the first value of each row is its depth.
  const std::vector<std::string> parts = Parts(ControlFolder(folder));
  std::vector<TTreeNodeRow> rows;
  current = -1;
  // The folders in the first `depth` parts of the way, one level down; the one on the way opens.
  const auto open = [&](const auto& self, std::size_t depth) -> void {
    for (const std::string& name : Entries(JoinParts(parts, depth), true)) {
      rows.push_back({static_cast<int>(depth), -1, 0, name});
      if (depth < parts.size() &&
          platform::LatinUpper(name) == platform::LatinUpper(parts[depth])) {
        // current moves down with each match, so it ends on the deepest part found; if a part does
        // not exist, it stays on the last ancestor that does.
        current = static_cast<int>(rows.size()) - 1;
        self(self, depth + 1);
      }
    }
  };
  for (const platform::DriveMapping& drive : platform::ListDrives()) {
    const std::string root = std::string(1, drive.letter) + ":";
    rows.push_back({0, -1, 0, root});
    // Only the path's side is upper-cased, so the drive letter from ListDrives is compared as it
    // stands.
    if (parts.empty() || platform::AsciiUpper(parts[0]) != root) continue;
    current = static_cast<int>(rows.size()) - 1;
    open(open, 1);
  }
  return rows;
}

std::vector<std::string> ShellComboItems(std::string_view folder) {
  const std::vector<std::string> parts = Parts(ControlFolder(folder));
  std::vector<std::string> items;
  for (const platform::DriveMapping& drive : platform::ListDrives()) {
    const std::string root = std::string(1, drive.letter) + ":\\";
    items.push_back(root);
    // Under the matching drive root "C:\" come "C:\A" and then "C:\A\B", one item per depth from 2
    // up to the full path.
    if (parts.empty() || platform::AsciiUpper(parts[0]) + "\\" != root) continue;
    for (std::size_t depth = 2; depth <= parts.size(); ++depth) {
      items.push_back(JoinParts(parts, depth));
    }
  }
  return items;
}

bool IsFolderControl(const TDialogComponent& c) {
  return Is(c, "TFileListBox") || Is(c, "TDirectoryListBox") || Is(c, "TDriveComboBox") ||
         Is(c, "TPTShellTree") || Is(c, "TPTShellList") || Is(c, "TPTShellCombo");
}

void ShowFolder(TFormModel& model, TDialogComponent& c, std::string_view path) {
  std::string folder = ControlFolder(path);
  if (folder.empty()) return;
  // Given an existing file, the list shows that file's folder and selects the file; given a
  // folder, it selects nothing and FileName is cleared.
  if (Is(c, "TFileListBox")) {
    std::string file;
    if (engine::WideFileExists(folder)) {
      file = folder;
      folder = ControlFolder(engine::ExtractFilePath(folder));
    }
    const std::vector<std::string> items = FileListItems(folder, c.TextValue("Mask"));
    model.SetValue(c, "Directory", TFormValue::String(folder));
    model.SetValue(c, "FileName", TFormValue::String(file));
    SetItems(model, c, items, file.empty() ? -1 : IndexOf(items, engine::ExtractFileName(file)));
  } else if (Is(c, "TDirectoryListBox")) {
    int current = -1;
    const std::vector<std::string> items = DirectoryListItems(folder, current);
    model.SetValue(c, "Directory", TFormValue::String(folder));
    SetItems(model, c, items, current);
  } else if (Is(c, "TDriveComboBox")) {
    const std::vector<std::string> items = DriveItems();
    // The first two characters "C:" are matched against "c:". Drive keeps only the letter, and
    // Text is written only when the drive is listed.
    const int index = IndexOf(items, folder.substr(0, 2));
    model.SetValue(c, "Drive", TFormValue::String(folder.substr(0, 1)));
    SetItems(model, c, items, index);
    if (index >= 0) model.SetValue(c, "Text", TFormValue::String(items[index]));
  } else if (Is(c, "TPTShellList")) {
    model.SetValue(c, "Folder", TFormValue::String(folder));
    SetItems(model, c, ShellListItems(folder), -1);
  } else if (Is(c, "TPTShellTree")) {
    int current = -1;
    const std::vector<TTreeNodeRow> rows = ShellTreeRows(folder, current);
    model.SetValue(c, "Folder", TFormValue::String(folder));
    // The tree keeps its selection as a node index in its own property, not in ItemIndex.
    model.SetValue(c, kTreeNodesProperty, TreeNodesValue(rows));
    model.SetValue(c, kSelectedNodeProperty, TFormValue::Integer(current));
  } else if (Is(c, "TPTShellCombo")) {
    const std::vector<std::string> items = ShellComboItems(folder);
    const int index = IndexOf(items, folder);
    model.SetValue(c, "Folder", TFormValue::String(folder));
    SetItems(model, c, items, index);
    model.SetValue(c, "Text", TFormValue::String(folder));
  }
}

std::string ChosenPath(const TDialogComponent& c) {
  const std::string item = SelectedItem(c);
  if (Is(c, "TPTShellTree")) {
    const std::vector<TTreeNodeRow> rows = TreeNodeRows(c);
    // A tree without a stored selection, or with an index out of range, yields "".
    const std::int64_t node =
        c.Stored(kSelectedNodeProperty) ? c.IntegerValue(kSelectedNodeProperty) : -1;
    if (node < 0 || node >= static_cast<std::int64_t>(rows.size())) return {};
    // FeaturePath gives "C:\A", or just "C:" for a drive node. The added "\" lets ControlFolder
    // turn a bare drive into the root "C:\" and strip it everywhere else.
    return ControlFolder(FeaturePath(rows, static_cast<int>(node)) + "\\");
  }
  // The remaining controls all need a selected item.
  if (item.empty()) return {};
  if (Is(c, "TFileListBox")) return engine::AppendBackslash(c.TextValue("Directory")) + item;
  if (Is(c, "TPTShellList")) return engine::AppendBackslash(c.TextValue("Folder")) + item;
  // The drive item "c:" becomes the root "c:\".
  if (Is(c, "TDriveComboBox")) return ControlFolder(item + "\\");
  if (Is(c, "TPTShellCombo")) return item;
  if (Is(c, "TDirectoryListBox")) {
    // The items up to the folder itself are the way down to it, one a part of its path.
    const std::string folder = c.TextValue("Directory");
    const std::vector<std::string> parts = Parts(folder);
    const auto index = static_cast<std::size_t>(c.IntegerValue("ItemIndex"));
    // With Directory "C:\A\B", ItemIndex 1 gives "C:\A". ItemIndex 4 is a subfolder and is
    // appended to the full folder.
    if (index < parts.size()) return JoinParts(parts, index + 1);
    return engine::AppendBackslash(folder) + item;
  }
  return {};
}

std::string FolderControlValue(const TDialogComponent& c) {
  if (Is(c, "TFileListBox")) return c.TextValue("FileName");
  if (Is(c, "TDirectoryListBox")) return c.TextValue("Directory");
  if (Is(c, "TDriveComboBox")) {
    const std::string drive = c.TextValue("Drive");
    // The stored letter "c" is returned as "C:\"; no letter gives "".
    return drive.empty() ? drive : platform::AsciiUpper(drive) + ":\\";
  }
  return c.TextValue("Folder");
}

namespace {

void Changed(TPoolTemplate& form, TDialogComponent& sender, std::string_view origin) {
  const std::string value = FolderControlValue(sender);
  const std::string hint = sender.TextValue("Hint");
  // The Hint names the script variable, upper-cased; it is written before RefreshBoundControls so
  // bound controls show the new value. Rules are applied last, after every value is in place.
  if (!hint.empty()) engine::SetScriptVariable(platform::AsciiUpper(hint), value, origin);
  RefreshBoundControls(form);
  if (sender.IntegerValue("Tag") == 1 && !value.empty()) {
    // A file list hands on the folder of its selected file, not the file.
    SetTargetFolder(form, Is(sender, "TFileListBox") ? engine::ExtractFilePath(value) : value);
  }
  ApplyRules(form);
}

}  // namespace

void FolderControlChange(TPoolTemplate& form, TDialogComponent& sender, std::string_view origin) {
  if (HandlersSuppressed) return;
  const std::string chosen = ChosenPath(sender);
  if (Is(sender, "TFileListBox")) {
    // A file click only records the file; the list is not rebuilt. An empty choice clears
    // FileName.
    form.Model().SetValue(sender, "FileName", TFormValue::String(chosen));
  } else if (!chosen.empty()) {
    // Other controls re-show the chosen folder, so a click into a folder list or tree opens it,
    // and the variable then gets the new position.
    ShowFolder(form.Model(), sender, chosen);
  }
  Changed(form, sender, origin);
}

void ShellListChange(TPoolTemplate& form, TDialogComponent& sender) {
  if (HandlersSuppressed) return;
  const std::string chosen = ChosenPath(sender);
  if (chosen.empty()) return;
  // Clicking a folder opens it and raises OnFolderChanged; the variable, target folder and rules
  // are not touched here.
  if (engine::DirectoryExistsAnsi(chosen)) {
    // A folder opens; the list then says its folder changed.
    ShowFolder(form.Model(), sender, chosen);
    form.Model().FireEvent(sender, "OnFolderChanged");
    return;
  }
  const std::string hint = sender.TextValue("Hint");
  if (!hint.empty()) {
    // A file writes its full path into the variable; a Tag-1 list hands the file's folder to the
    // target folder.
    engine::SetScriptVariable(platform::AsciiUpper(hint), chosen, "PTShellList1Change");
  }
  RefreshBoundControls(form);
  if (sender.IntegerValue("Tag") == 1) SetTargetFolder(form, engine::ExtractFilePath(chosen));
  ApplyRules(form);
}

void ShellListFolderChanged(TPoolTemplate& form, TDialogComponent& sender) {
  // A list that is not yet on any folder causes no change.
  if (HandlersSuppressed || sender.TextValue("Folder").empty()) return;
  Changed(form, sender, "PTShellList1FolderChanged");
}

void PrepareFolderControl(TFormModel& model, TDialogComponent& c, const std::string* bound,
                          std::string_view existingTarget) {
  // File lists also accept an existing file, which ShowFolder then selects.
  const bool files = Is(c, "TFileListBox") || Is(c, "TPTShellList");
  std::string start;
  if (bound != nullptr && !bound->empty()) {
    if (Is(c, "TDriveComboBox")) {
      // For a drive box only the drive letter of the bound value counts.
      if (RootExists(*bound)) start = bound->substr(0, 1) + ":\\";
    } else if (engine::DirectoryExistsAnsi(*bound) || (files && engine::WideFileExists(*bound))) {
      start = *bound;
    } else if (files && engine::DirectoryExistsAnsi(engine::ExtractFilePath(*bound))) {
      start = engine::ExtractFilePath(*bound);
    }
  }
  if (start.empty() && c.IntegerValue("Tag") == 1 && engine::DirectoryExistsAnsi(existingTarget)) {
    start = std::string(existingTarget);
  }
  if (start.empty()) {
    const std::string where = FolderControlValue(c);
    // Appending "\" before ExtractFilePath tests the stored position itself rather than its
    // parent.
    start = where.empty() || !engine::DirectoryExistsAnsi(engine::ExtractFilePath(where + "\\"))
                ? std::string(kDefaultFolder)
                : where;
  }
  ShowFolder(model, c, start);
}

void RefreshFolderControl(TFormModel& model, TDialogComponent& c, std::string_view value) {
  const std::string path(value);
  // A value the control cannot show is ignored, and the control keeps its current contents.
  if (Is(c, "TDriveComboBox")) {
    if (RootExists(path)) ShowFolder(model, c, path.substr(0, 1) + ":\\");
  } else if (engine::DirectoryExistsAnsi(path) ||
             (Is(c, "TFileListBox") && engine::WideFileExists(path))) {
    ShowFolder(model, c, path);
  }
}

}  // namespace qov::wizard
