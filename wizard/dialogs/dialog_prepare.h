#pragma once
// Making a preloaded page ready each time it is about to be shown, and taking its handlers off
// again when the next page is prepared. Both do nothing in silent mode.

#include <string>
#include <string_view>

namespace qov::wizard {

class TDialogComponent;

// Wires the control handlers, resets every text from its template with the variables expanded,
// fills the bound controls from their variables, loads the readme, licence and HTML support
// files, fills the feature list, then refreshes the information labels and applies the rules.
// Throws for a key that names no loaded page.
void PrepareDialog(std::string_view key);
void DetachDialog(std::string_view key);

// Gives a label or a button the click handler of its kind (nothing for other components); the
// progress refresh wires them again on the page shown now.
void WireClickHandler(TDialogComponent& c);

// The support file a page shows: SupportFolder + base + "." + language + extension when it
// exists, else SupportFolder + base + extension when that exists, else "".
std::string FindSupportFile(std::string_view supportFolder, std::string_view base,
                            std::string_view language, std::string_view extension);

// The scroll bars a memo gets so that its text can be reached: `scrollBars` as the memo has them
// (ssNone, ssHorizontal, ssVertical, ssBoth); without word wrap a line at least as wide as the
// client area adds the horizontal bar, then lines at least as high as it less one pixel add the
// vertical bar. Bars are only ever added. `needWidth` is ignored with word wrap.
std::string FitScrollBars(std::string_view scrollBars, bool wordWrap, int needWidth, int needHeight,
                          int clientWidth, int clientHeight);

}  // namespace qov::wizard
