#pragma once
// The control handlers of the wizard pages: a control's Hint names the variable its handler
// writes, its Tag gives it a role (Next, Back, Cancel, browse, custom result, default texts,
// readme and licence panes, progress, information labels, feature list). After each handled
// event the page's rules run. Handlers act on the model; the widgets follow it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/component_store.h"

namespace qov::wizard {

class TPoolTemplate;
class TDialogComponent;

// A page's check list box as the component store fills and reads it; Flush writes the items and
// check marks back into the control.
class TModelCheckList : public engine::TComponentCheckList {
 public:
  TModelCheckList(TPoolTemplate& form, TDialogComponent& list);
  void Clear() override;
  void Add(std::string_view text, bool checked) override;
  int Count() const override { return static_cast<int>(items_.size()); }
  std::string Text(int index) const override { return items_[static_cast<std::size_t>(index)]; }
  bool Checked(int index) const override;
  void SetChecked(int index, bool checked) override;
  void Flush();

 private:
  TPoolTemplate& form_;
  TDialogComponent& list_;
  std::vector<std::string> items_;
  std::vector<std::string> marks_;
};

// Installs the code of every published handler on the form.
void InstallDialogHandlers(TPoolTemplate& form);

// Whether the page has a Cancel the user can click: a visible, enabled control of the Cancel role
// (Tag 3) with its click handler.
bool OffersCancel(const TPoolTemplate& form);

// A page's folder helpers.
void SetTargetFolder(TPoolTemplate& form, std::string_view folder);
void SetCustomFolder(TPoolTemplate& form, std::string_view folder, std::string_view variableName);
void RefreshBoundControls(TPoolTemplate& form);
void RefreshInfoLabels(TPoolTemplate& form);

// The text every Tag-2 edit gets when a target folder is browsed: the full TARGETDIR when it
// already lies in the folder, else the folder followed by the product's own sub-folders.
std::string TargetFolderText(std::string_view folder, std::string_view targetDirFull,
                             std::string_view targetDirSub);

// Why a typed target folder cannot take the install, in words for the user ("" when it can):
// empty, longer than a folder path may be, not a full path with a drive, a drive the machine does
// not have, a character no name may hold, or a file where a folder must be.
std::string TargetFolderFault(std::string_view folder);

// "file:///C|/setup/page%202.htm" -> "C:\setup\page 2.htm": percent escapes decoded (a "%" at
// the start, too near the end or before no hexadecimal number ends the decoding), then a text
// with "/" loses its "file:///" or "file://" and turns "|" into ":" and "/" into "\".
std::string UrlToFileName(std::string_view text);

// The refresh an HTML page asks for with <meta http-equiv="refresh" content="N; url=page">: the
// delay in seconds and the page (quotes around it dropped). False when the page asks for none or
// names no page to go to.
bool ParseMetaRefresh(std::string_view html, int& delaySeconds, std::string& url);

// Whether a hot-spot link that names a local program may run it: only a program inside the
// setup's own support folder (the pages' HTML cannot start anything else on the machine).
bool MayRunLinkedProgram(std::string_view programPath, std::string_view supportFolder);

// The read-to-end watch of a read-only memo or rich edit (a page watches one of each):
// MaxLength becomes 2147483647 once its text was scrolled to the end, or when it fits without
// scrolling (checked once the page is shown).
inline constexpr std::int64_t kReadToEndLength = 0x7FFFFFFF;
// Whether the page watches a text of the memo's kind (a memo, or a rich edit) already.
bool IsWatchedForReading(TPoolTemplate& form, const TDialogComponent& memo);
void WatchReadToEnd(TPoolTemplate& form, TDialogComponent& memo);
void UnwatchReadToEnd(TPoolTemplate& form);
void CheckReadToEnd(TPoolTemplate& form);

}  // namespace qov::wizard
