#pragma once
// The file, folder, drive and shell controls of a page, filled from the machine's file system
// (the prefix's drives). Each keeps where it stands as a property of its own: a file list and a
// folder list their "Directory" (and the file list its "FileName"), a drive box its "Drive", the
// shell controls their "Folder". The lists below are plain functions; ShowFolder writes one into
// the control (its items, the selected one, the property), which the widget then shows.

#include <string>
#include <string_view>
#include <vector>

#include "wizard/controls/dialog_component.h"

class QLineEdit;

namespace qov::wizard {

class TPoolTemplate;

// A folder list: the drive's root ("c:\"), each folder down to `folder`, then the folders in it;
// `current` is the index of `folder` itself.
std::vector<std::string> DirectoryListItems(std::string_view folder, int& current);
// The names of the files (not folders) in the folder matching one of the masks ("*.txt;*.doc").
std::vector<std::string> FileListItems(std::string_view folder, std::string_view masks);
// The drives of the machine as a drive box shows them: "c:", "z:", ...
std::vector<std::string> DriveItems();
// A shell list: the folders in the folder, then its files.
std::vector<std::string> ShellListItems(std::string_view folder);
// A shell tree: every drive ("C:"), the one holding `folder` opened down to it, each folder on
// the way with the folders in it; `current` is the row of `folder`.
std::vector<TTreeNodeRow> ShellTreeRows(std::string_view folder, int& current);
// A shell combo box: every drive's root, and below the drive of `folder` each folder down to it.
std::vector<std::string> ShellComboItems(std::string_view folder);

// What folder auto-complete suggests for the text typed so far: the folders inside the part
// up to its last "\" whose names start with the rest (case ignored), as full paths in name
// order (case ignored). Nothing before a "\" is typed.
std::vector<std::string> FolderSuggestions(std::string_view typed);
// Makes the edit suggest the machine's folders as the user types (a popup list to pick from).
void EnableAutoComplete(QLineEdit& edit);

// A folder as the controls keep it: normalized, no trailing "\" but at a drive's root.
std::string ControlFolder(std::string_view folder);

// Whether the component is one of the file, folder, drive and shell controls.
bool IsFolderControl(const TDialogComponent& c);
// Points the control at a folder (a drive box at the folder's drive; a file list at a file's
// folder, selecting the file). Fires no event.
void ShowFolder(TFormModel& model, TDialogComponent& c, std::string_view path);
// The path the user picked in the control: the file or folder of the selected item (a folder
// list's or shell tree's item, a drive box's drive root), "" for none.
std::string ChosenPath(const TDialogComponent& c);
// The value a control's change handler writes: the selected file's full name, the folder list's
// or shell control's folder, the drive box's letter with ":\".
std::string FolderControlValue(const TDialogComponent& c);

// The control handlers: a change writes the value into the bound variable, refreshes the bound
// controls, hands a Tag-1 control's folder to the target-folder edits and applies the rules. A
// click into a folder of a folder list, shell list or shell tree opens it.
void FolderControlChange(TPoolTemplate& form, TDialogComponent& sender, std::string_view origin);
void ShellListChange(TPoolTemplate& form, TDialogComponent& sender);
void ShellListFolderChanged(TPoolTemplate& form, TDialogComponent& sender);

// Preparation of a folder control: its bound value (`bound`, null when it has none) when that
// names an existing folder (for the file lists also an existing file or its existing folder; for
// a drive box an existing drive), else for Tag 1 the nearest existing folder of TARGETDIR
// (`existingTarget`), else where it stood, else the root of drive C:.
void PrepareFolderControl(TFormModel& model, TDialogComponent& c, const std::string* bound,
                          std::string_view existingTarget);
// A Tag-100 control follows its variable: applied only when it names what the control can show.
void RefreshFolderControl(TFormModel& model, TDialogComponent& c, std::string_view value);

}  // namespace qov::wizard
