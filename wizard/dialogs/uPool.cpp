#include "wizard/dialogs/uPool.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <stdexcept>

#include "engine/messages/engine_messages.h"
#include "engine/script/runtime_services.h"
#include "platform/text/text.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/folder_controls.h"

namespace qov::wizard {

bool HandlersSuppressed = false;
std::string HtmlBaseFolder;
std::string TargetDirFull;
std::string TargetDirSub;

namespace {

// A page's window: the user cannot close it (only its Tag buttons end it), and it knows whether
// it is the active window.
class TPageWindowEvents : public QObject {
 public:
  TPageWindowEvents(TPoolTemplate& form, QObject* parent) : QObject(parent), form_(form) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        if (!form_.ClosedByEngine) {
          event->ignore();
          return true;
        }
        return false;
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate: {
        // The form publishes it: PNG buttons on its glass margin paint by it.
        const bool active = event->type() == QEvent::WindowActivate;
        form_.WindowIsActive = active;
        RunGuarded([&] {
          form_.Model().SetValue(form_.Model().Form(), "WindowIsActive",
                                 TFormValue::Boolean(active));
        });
        return false;
      }
      default:
        return false;
    }
  }

 private:
  TPoolTemplate& form_;
};

}  // namespace

std::unique_ptr<TPoolTemplate> TPoolTemplate::CreateFromFile(std::string_view dialogFile) {
  return CreateFromBytes(dialogFile, ReadDialogFile(dialogFile), engine::SilentMode.load());
}

std::unique_ptr<TPoolTemplate> TPoolTemplate::CreateFromBytes(std::string_view dialogFile,
                                                              std::string_view bytes,
                                                              bool deferView) {
  std::unique_ptr<TPoolTemplate> form(new TPoolTemplate());
  form->model_ = BuildPageModel(dialogFile, bytes);
  TPoolTemplate* raw = form.get();
  form->model_->EventFired = [raw](TDialogComponent& sender, std::string_view handler) {
    raw->Dispatch(sender, handler);
  };
  InstallDialogHandlers(*form);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    form->dialogFile_ = dialogFile;
    if (deferView) {
      form->viewDeferred_ = true;
      // An added component is drawn beneath the page's controls: the widgets come first.
      form->model_->ComponentAdding = [raw] { raw->View(); };
    } else {
      form->MakeView();
    }
    form->progressTimer_ = std::make_unique<QTimer>();
    QTimer& timer = *form->progressTimer_;
    timer.setInterval(kPageProgressIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [] { RunGuarded(PageProgressTick); });
    timer.start();
  }
  return form;
}

TPoolTemplate::TPoolTemplate() = default;
TPoolTemplate::~TPoolTemplate() = default;

void TPoolTemplate::MakeView() {
  viewDeferred_ = false;
  model_->ComponentAdding = nullptr;
  const TScopedCurrentFolder folder(dialogFile_);
  view_ = std::make_unique<TFormView>(*model_);
  QWidget& window = view_->Window();
  window.installEventFilter(new TPageWindowEvents(*this, &window));
  // Folder auto-complete in the target-folder edits and in the bound edits that name a
  // control of the page.
  for (const auto& c : model_->Components()) {
    if (!c->Class().InheritsFrom("TEdit") || c->Class().InheritsFrom("TMaskEdit")) continue;
    const std::int64_t tag = c->IntegerValue("Tag");
    const std::string hint = c->TextValue("Hint");
    if (tag == 2 || (tag == 100 && !hint.empty() && model_->FindComponent(hint) != nullptr)) {
      if (auto* edit = qobject_cast<QLineEdit*>(view_->WidgetOf(*c))) EnableAutoComplete(*edit);
    }
  }
}

TFormView* TPoolTemplate::View() {
  if (viewDeferred_) MakeView();
  return view_.get();
}

QWidget* TPoolTemplate::Window() {
  TFormView* view = View();
  return view != nullptr ? &view->Window() : nullptr;
}

std::uintptr_t TPoolTemplate::WindowHandle() const {
  return view_ ? reinterpret_cast<std::uintptr_t>(&view_->Window())
               : reinterpret_cast<std::uintptr_t>(this);
}

void TPoolTemplate::SetHandler(std::string_view name, THandler handler) {
  handlers_[platform::AsciiUpper(name)] = std::move(handler);
}

void TPoolTemplate::Dispatch(TDialogComponent& sender, std::string_view handler) {
  const auto found = handlers_.find(platform::AsciiUpper(handler));
  if (found != handlers_.end() && found->second) found->second(*this, sender);
}

void ApplyRules(TPoolTemplate& dialog) {
  ApplyRules(dialog.Model(), engine::ParseCommaText(dialog.Rules));
}

}  // namespace qov::wizard
