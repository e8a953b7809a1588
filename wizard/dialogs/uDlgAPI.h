#pragma once
// The dialog API: every wizard page of the run, preloaded hidden at start-up and kept under its
// dialog key (the index of its "Display Dialog" statement) until the run ends.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/script/runtime_paths.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

extern std::string DialogSupportFolder;
extern bool RecenterNext;
extern int LastLeft, LastTop, LastWidth, LastHeight;
extern std::string CurrentDialogKey;
extern TPoolTemplate* CurrentDialogForm;
// Set while the setup lives in the tray: a page to show then waits in PendingDialog.
extern bool HiddenInTray;
extern TPoolTemplate* PendingDialog;

// The results of a modal ShowDialog (a modeless one gives the window handle).
inline constexpr int kDialogCancel = 2;
inline constexpr int kDialogNext = 6;
inline constexpr int kDialogBack = 7;
inline constexpr int kDialogCustom = 8;

// Where a page opens: centred when asked to, or when its size differs from the last centred
// page's; otherwise where the last page was left. Updates the state as a showing does.
struct TDialogPlacement {
  bool RecenterNext = true;
  int LastLeft = 0, LastTop = 0, LastWidth = 0, LastHeight = 0;
};
struct TDialogPosition {
  int Left = 0, Top = 0;
};
TDialogPosition PlaceDialog(TDialogPlacement& state, int width, int height, int screenWidth,
                            int screenHeight);

// The registry: upper-cased keys in loading order, each with its form (null when its file could
// not be loaded).
using TDialogRegistry = std::vector<std::pair<std::string, std::unique_ptr<TPoolTemplate>>>;
const TDialogRegistry& DialogRegistry();

void InitDialogs(std::string_view supportDir);
// InitDialogs without setting the script's cancel variable back.
void ResetDialogs(std::string_view supportDir);
// Builds the dialog from its form file and its rules file (DialogFile + ".qovf"); a form
// already under the key is freed first. Errors pass to the caller: a file that cannot be loaded
// leaves the key with an empty slot, a missing rules file leaves the form without rules.
std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile);
// The same from the files a silent start-up checked (page_files.h), whose trace lines were
// written then: the page loads as it would have then, its widgets waiting for their first use.
std::uintptr_t LoadDialog(std::string_view key, std::string_view dialogFile,
                          const TPageFiles& checked);
TPoolTemplate* FindDialog(std::string_view key);
void GetCurrentDialogName(std::string& key);
// Shows the page under the key. Modal: waits, handling window events and the calls workers
// queue, until a handler sets the result (Cancel, Next, Back or Custom, CustomResult then the
// control's Name); an exception a handler raised meanwhile is raised here. Modeless: returns the
// window handle (the whole pointer-sized value) at once. Silent mode: shows nothing and gives Next.
std::intptr_t ShowDialog(std::string_view key, std::string& customResult, bool modal);
// Hides the page shown now, and the page under the key when it names one.
void HideDialog(std::string_view key);
void FreeDialogs();

}  // namespace qov::wizard
