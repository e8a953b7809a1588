// qovdemo: the setup program with an autopilot instead of a user, for looking at a wizard
// without a display. Build a setup with it as the stub (qovbuild --stub .../qovdemo); run
// without /s, it shows every page on the offscreen platform, saves a picture of each into
// $QOV_PAGE_PICTURES (default ./pages) as NN-<page>.png, then reads licences to the end, ticks
// the boxes bound to a variable and clicks Next. Modeless pages are photographed when hidden.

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

#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/qtui/qt_ui.h"
#include "wizard/qtui/setup_program.h"

namespace {

using namespace qov;
namespace fs = std::filesystem;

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
    return engine::DefaultMessageBoxResult(style);
  }

 private:
  void Photograph(wizard::TPoolTemplate& page) {
    QWidget* window = page.Window();
    if (window == nullptr) return;
    QCoreApplication::processEvents();
    fs::create_directories(folder_);
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++count_);
    std::string name = page.Hint();
    if (name.size() > 4 && name.ends_with(".dfm")) name.resize(name.size() - 4);
    const fs::path file = folder_ / (number + name + ".png");
    window->grab().save(QString::fromStdString(file.string()));
    std::printf("page picture: %s\n", file.string().c_str());
  }

  // What a user who agrees to everything does.
  static void Proceed(wizard::TPoolTemplate& page) {
    wizard::TFormView* view = page.View();
    for (const auto& c : page.Model().Components()) {
      QWidget* widget = view->WidgetOf(*c);
      if (widget == nullptr) continue;
      if (auto* area = qobject_cast<QAbstractScrollArea*>(widget);
          area && c.get() == page.ReadToEndMemo) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
      }
    }
    for (const auto& c : page.Model().Components()) {
      if (c->Class().InheritsFrom("TRzCheckBox") && !c->TextValue("Hint").empty() &&
          !c->BooleanValue("Checked")) {
        if (auto* box = qobject_cast<QAbstractButton*>(view->WidgetOf(*c))) box->click();
      }
    }
    for (const auto& c : page.Model().Components()) {
      auto* button = qobject_cast<QAbstractButton*>(view->WidgetOf(*c));
      if (button != nullptr && c->IntegerValue("Tag") == 1 && button->isEnabled()) {
        button->click();
        return;
      }
    }
  }

  fs::path folder_;
  int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return wizard::RunSetupProgram(argc, argv, [] { return std::make_shared<TAutopilotUi>(); });
}
