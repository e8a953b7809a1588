#pragma once
// TPoolTemplate: the run-time dialog form of the wizard, loaded from a dialog form file. It
// keeps the loaded components (the model), their widgets when a QApplication runs, the rules
// text, and the fields a showing keeps its result in.
//
// A page loaded while the run is silent gets its widgets when something first asks for them
// (View, Window; a component added by code): a silent run never shows a page unless it turns its
// silence off first, and making the widgets of every page is most of the cost of loading them.
// Until then the page's handle is the one of a page without widgets.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "wizard/controls/dialog_component.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/page_files.h"

class QTimer;
class QWidget;

namespace qov::wizard {

// While set, the control handlers that write variables or act on Tags return at once.
extern bool HandlersSuppressed;
// The support folder with a trailing backslash (HTML panes resolve their links against it).
extern std::string HtmlBaseFolder;
// TARGETDIR as a page was shown, and its part below the nearest existing folder (the product's
// own sub-folders, which follow a browsed folder).
extern std::string TargetDirFull;
extern std::string TargetDirSub;

class TPoolTemplate {
 public:
  using THandler = std::function<void(TPoolTemplate& form, TDialogComponent& sender)>;

  // Loads the dialog form file (a Windows path). With a QApplication running the form gets its
  // widgets (hidden); without one only the components. Throws EFormReadError for a damaged
  // file, an unknown class or handler, and std::runtime_error when the file cannot be read.
  static std::unique_ptr<TPoolTemplate> CreateFromFile(std::string_view dialogFile);
  // The same from the file's bytes, read before (page_files.h); deferView: the widgets wait for
  // their first use, as a page loaded while the run is silent.
  static std::unique_ptr<TPoolTemplate> CreateFromBytes(std::string_view dialogFile,
                                                        std::string_view bytes, bool deferView);
  ~TPoolTemplate();

  TFormModel& Model() { return *model_; }
  const TFormModel& Model() const { return *model_; }
  TFormView* View();
  QWidget* Window();
  // What LoadDialog hands back as the window handle.
  std::uintptr_t WindowHandle() const;
  // The dialog form file's name without its folder.
  std::string Hint() const { return model_->Form().TextValue("Hint"); }

  // Installs the code of a published handler; events whose file names it run it.
  void SetHandler(std::string_view name, THandler handler);

  std::string Rules;         // the rules file's lines as one comma text
  int DialogResult = -1;     // -1 waiting, 2 Cancel, 6 Next, 7 Back, 8 custom
  std::string CustomResult;  // Name of the control whose custom result ended the showing
  bool ClosedByEngine = false;
  bool WindowIsActive = false;
  std::string SelectedFeature;  // the feature the page's tree or list selected last
  // The read-only memo and rich edit whose reading to the end is watched (null when none).
  TDialogComponent* ReadToEndMemo = nullptr;
  TDialogComponent* ReadToEndRichEdit = nullptr;
  // The line where the glass would end, made once when the page imitates glass (null until then).
  TDialogComponent* GlassShape = nullptr;
  bool MarginsScaled = false;  // the glass margins were scaled by the screen's DPI

 private:
  TPoolTemplate();
  void Dispatch(TDialogComponent& sender, std::string_view handler);
  // Makes the widgets, in the dialog file's folder as when the page loads.
  void MakeView();

  std::unique_ptr<TFormModel> model_;
  std::string dialogFile_;
  bool viewDeferred_ = false;
  std::unique_ptr<TFormView> view_;
  std::unique_ptr<QTimer> progressTimer_;
  std::map<std::string, THandler, std::less<>> handlers_;  // upper-cased names
};

}  // namespace qov::wizard
