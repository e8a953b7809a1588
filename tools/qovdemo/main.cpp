// qovdemo: the setup program with an autopilot instead of a user, for looking at a wizard
// without a display. Build a setup with it as the stub (qovbuild --stub .../qovdemo); run
// without /s, it shows every page on the offscreen platform, saves a picture of each into
// $QOV_PAGE_PICTURES (default ./pages) as NN-<page>.png, then reads licences to the end, ticks
// the boxes bound to a variable and clicks Next. Modeless pages are photographed when hidden.
// A page whose Next stays disabled is cancelled as a user would cancel it, named on stderr, and
// the program ends with a non-zero exit code instead of waiting for ever.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/help_switch.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/qtui/qt_ui.h"
#include "wizard/qtui/setup_program.h"

namespace {

using namespace qov;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: qovdemo [/l=LOG] [NAME=VALUE]...\n"
    "The setup program with an autopilot in place of a user, for looking at a wizard without a\n"
    "display. qovdemo is not run alone: build a setup on it (qovbuild --stub PATH/qovdemo ...)\n"
    "and run that setup without /s. It shows every page on the offscreen platform and saves a\n"
    "picture of each as NN-PAGE.png (NN counting from 01) into the folder QOV_PAGE_PICTURES\n"
    "names, ./pages when it is not set; then it scrolls a licence to its end, ticks the boxes\n"
    "bound to a variable and clicks Next. A message box gets the answer a silent run gives.\n"
    "A page whose Next stays disabled (a required field left empty) is cancelled: a line on\n"
    "stderr names the page and the button, and the exit code is not 0.\n"
    "The other switches are the setup program's (/l=LOG writes the trace log, NAME=VALUE sets a\n"
    "script variable).\n";

// The exit code when the run itself ended well but a page could not be passed: the user's
// cancel.
constexpr int kExitCancelled = 1602;

class TAutopilotUi : public wizard::QtUi {
 public:
  TAutopilotUi() : QtUi(true) {
    const char* folder = std::getenv("QOV_PAGE_PICTURES");
    folder_ = folder != nullptr && *folder != '\0' ? folder : "pages";
  }

  engine::TShowDialogResult ShowDialog(std::string_view key, bool modal) override {
    wizard::TPoolTemplate* page = wizard::FindDialog(key);
    if (modal && page != nullptr) {
      QTimer::singleShot(50, [this, page] {
        wizard::RunGuarded([&] {
          if (stuck_) {
            Cancel(*page);  // a script that shows another page after the cancel
            return;
          }
          Photograph(*page);
          Proceed(*page);
        });
      });
    }
    return QtUi::ShowDialog(key, modal);
  }

  void HideDialog(std::string_view key) override {
    if (wizard::CurrentDialogForm != nullptr) Photograph(*wizard::CurrentDialogForm);
    QtUi::HideDialog(key);
  }

  // Nobody answers: a Cancel question is refused, browsing keeps the folder shown.
  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 engine::MessageBoxOwner owner) override {
    std::printf("message box: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                static_cast<int>(text.size()), text.data());
    (void)owner;
    // Only the cancel of a page that cannot go on is confirmed.
    if (confirmingCancel_) return engine::kIdYes;
    return engine::DefaultMessageBoxResult(style);
  }

  // A page could not be passed: the run was cancelled.
  bool Stuck() const { return stuck_; }

 private:
  void Photograph(wizard::TPoolTemplate& page) {
    QWidget* window = page.Window();
    if (window == nullptr) return;
    QCoreApplication::processEvents();
    fs::create_directories(folder_);
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++count_);
    const std::string name = PageName(page);
    const fs::path file = folder_ / (number + name + ".png");
    window->grab().save(QString::fromStdString(file.string()));
    std::printf("page picture: %s\n", file.string().c_str());
  }

  static std::string PageName(wizard::TPoolTemplate& page) {
    std::string name = page.Hint();
    if (name.size() > 4 && name.ends_with(".dfm")) name.resize(name.size() - 4);
    return name;
  }

  // What a user does who cannot go on: the page's Cancel, confirmed; a page without an enabled
  // Cancel button is closed as cancelled.
  void Cancel(wizard::TPoolTemplate& page) {
    wizard::TFormView* view = page.View();
    for (const auto& c : page.Model().Components()) {
      auto* button = qobject_cast<QAbstractButton*>(view->WidgetOf(*c));
      if (button != nullptr && c->IntegerValue("Tag") == 3 && button->isEnabled()) {
        confirmingCancel_ = true;
        button->click();
        confirmingCancel_ = false;
        if (page.DialogResult == wizard::kDialogCancel) return;
      }
    }
    page.DialogResult = wizard::kDialogCancel;
  }

  // What a user who agrees to everything does.
  void Proceed(wizard::TPoolTemplate& page) {
    wizard::TFormView* view = page.View();
    for (const auto& c : page.Model().Components()) {
      QWidget* widget = view->WidgetOf(*c);
      if (widget == nullptr) continue;
      if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
          area && (c.get() == page.ReadToEndMemo || c.get() == page.ReadToEndRichEdit)) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      }
    }
    for (const auto& c : page.Model().Components()) {
      if (c->Class().InheritsFrom("TRzCheckBox") && !c->TextValue("Hint").empty() &&
          !c->BooleanValue("Checked")) {
        if (auto* box = qobject_cast<QAbstractButton*>(view->WidgetOf(*c))) box->click();
      }
    }
    std::string disabled;
    for (const auto& c : page.Model().Components()) {
      auto* button = qobject_cast<QAbstractButton*>(view->WidgetOf(*c));
      if (button == nullptr || c->IntegerValue("Tag") != 1) continue;
      if (button->isEnabled()) {
        button->click();
        return;
      }
      disabled += (disabled.empty() ? "" : ", ") + ("\"" + c->Name() + "\"");
    }
    // Nobody else would ever click: waiting would last for ever.
    stuck_ = true;
    std::fprintf(stderr, "qovdemo: the page \"%s\" cannot go on: %s; the setup is cancelled\n",
                 PageName(page).c_str(),
                 disabled.empty() ? "it has no Next button (Tag 1)"
                                  : ("its Next button " + disabled + " stays disabled").c_str());
    Cancel(page);
  }

  fs::path folder_;
  int count_ = 0;
  bool stuck_ = false;
  bool confirmingCancel_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (tools::IsHelpSwitch(argv[i])) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::shared_ptr<TAutopilotUi> autopilot;
  const int code = wizard::RunSetupProgram(argc, argv, [&autopilot] {
    autopilot = std::make_shared<TAutopilotUi>();
    return autopilot;
  });
  if (autopilot != nullptr && autopilot->Stuck() && code == 0) return kExitCancelled;
  return code;
}
