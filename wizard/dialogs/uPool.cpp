#include "wizard/dialogs/uPool.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <stdexcept>

#include "engine/messages/engine_messages.h"
#include "engine/script/progress_report.h"
#include "platform/core/win_error.h"
#include "platform/files/file_io.h"
#include "platform/text/text.h"
#include "wizard/controls/uVistaGlass.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/folder_controls.h"

namespace qov::wizard {

bool HandlersSuppressed = false;
std::string HtmlBaseFolder;
std::string TargetDirFull;
std::string TargetDirSub;

namespace {

std::string Reason(std::uint32_t winError) {
  switch (winError) {
    case platform::kErrorFileNotFound:
      return "The system cannot find the file specified";
    case platform::kErrorPathNotFound:
      return "The system cannot find the path specified";
    case platform::kErrorAccessDenied:
      return "Access is denied";
    case platform::kErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process";
    default:
      return "System error.  Code: " + std::to_string(winError);
  }
}

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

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

constexpr int kProgressTimerMs = 1000;

}  // namespace

std::string CannotOpenFileMessage(std::string_view path, std::uint32_t winError) {
  return "Cannot open file \"" + std::string(path) + "\". " + Reason(winError);
}

std::string ReadDialogFile(std::string_view path) {
  std::string bytes;
  const platform::WinError error = platform::ReadWholeFile(path, bytes);
  if (error != platform::kErrorSuccess)
    throw std::runtime_error(CannotOpenFileMessage(path, error));
  return bytes;
}

std::unique_ptr<TPoolTemplate> TPoolTemplate::CreateFromFile(std::string_view dialogFile) {
  const std::string bytes = ReadDialogFile(dialogFile);
  std::unique_ptr<TPoolTemplate> form(new TPoolTemplate());
  {
    // Loading runs in the dialog file's folder, as relative names in a file expect.
    const TScopedCurrentFolder folder(dialogFile);
    const TFormFile file = ReadFormFile(bytes);
    form->model_ = TFormModel::Build(file.Root, PublishedHandlerNames());
    ApplyVistaGlass(*form->model_);
  }
  form->model_->Form().Store("Hint", TFormValue::String(FileNameOf(dialogFile)));
  TPoolTemplate* raw = form.get();
  form->model_->EventFired = [raw](TDialogComponent& sender, std::string_view handler) {
    raw->Dispatch(sender, handler);
  };
  InstallDialogHandlers(*form);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    form->dialogFile_ = dialogFile;
    if (engine::SilentMode.load()) {
      form->viewDeferred_ = true;
      // An added component is drawn beneath the page's controls: the widgets come first.
      form->model_->ComponentAdding = [raw] { raw->View(); };
    } else {
      form->MakeView();
    }
    // Every page refreshes the page shown now once a second while an engine phase runs (and
    // hands the cancel flag to the workers), whether it has its widgets yet or not.
    form->progressTimer_ = std::make_unique<QTimer>();
    QTimer& timer = *form->progressTimer_;
    timer.setInterval(kProgressTimerMs);
    QObject::connect(&timer, &QTimer::timeout, &timer, [] {
      RunGuarded([] {
        if (engine::WorkerBusy.load()) {
          engine::RefreshProgress(engine::kProgressFromVariables, true, 0, 0, 0);
        }
      });
    });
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

}  // namespace qov::wizard
