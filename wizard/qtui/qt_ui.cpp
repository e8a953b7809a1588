#include "wizard/qtui/qt_ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/path_mapper.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {

namespace {

bool HasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

QMessageBox::StandardButton ButtonOf(int result) {
  switch (result) {
    case engine::kIdOk:
      return QMessageBox::Ok;
    case engine::kIdCancel:
      return QMessageBox::Cancel;
    case engine::kIdAbort:
      return QMessageBox::Abort;
    case engine::kIdRetry:
      return QMessageBox::Retry;
    case engine::kIdIgnore:
      return QMessageBox::Ignore;
    case engine::kIdYes:
      return QMessageBox::Yes;
    case engine::kIdNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

std::vector<int> ButtonsOf(std::uint32_t style) {
  switch (style & engine::kMbTypeMask) {
    case engine::kMbOkCancel:
      return {engine::kIdOk, engine::kIdCancel};
    case engine::kMbAbortRetryIgnore:
      return {engine::kIdAbort, engine::kIdRetry, engine::kIdIgnore};
    case engine::kMbYesNoCancel:
      return {engine::kIdYes, engine::kIdNo, engine::kIdCancel};
    case engine::kMbYesNo:
      return {engine::kIdYes, engine::kIdNo};
    case engine::kMbRetryCancel:
      return {engine::kIdRetry, engine::kIdCancel};
    default:
      return {engine::kIdOk};
  }
}

// Qt's own diagnostics (a missing runtime folder, font substitutions) are not the program's
// output: a silent run prints nothing. Only its critical and fatal messages get through.
void QtDiagnostics(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
  }
}

}  // namespace

std::unique_ptr<QApplication> CreateApplication(const char* programName) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((platform == nullptr || *platform == '\0') && !HasDisplay()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  qInstallMessageHandler(QtDiagnostics);
  // QApplication keeps references to both for its whole life.
  static std::string name;
  static char* argv[2] = {nullptr, nullptr};
  static int argc = 1;
  name = programName != nullptr ? programName : "qovstub";
  argv[0] = name.data();
  return std::make_unique<QApplication>(argc, argv);
}

TQtSession::TQtSession(const char* programName) : application_(CreateApplication(programName)) {
  engine::SetCurrentUi(std::make_shared<QtUi>());
}

TQtSession::~TQtSession() {
  wizard::FreeDialogs();
  engine::SetCurrentUi(nullptr);
}

bool IsOffscreen() {
  return QGuiApplication::platformName() == "offscreen" ||
         QGuiApplication::platformName() == "minimal";
}

QtUi::QtUi() = default;

int QtUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                     engine::MessageBoxOwner owner) {
  if (IsOffscreen()) return headless_.MessageBox(caption, text, style, owner);
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(std::string(caption)));
  box.setText(QString::fromStdString(std::string(text)));
  switch (style & engine::kMbIconMask) {
    case engine::kMbIconError:
      box.setIcon(QMessageBox::Critical);
      break;
    case engine::kMbIconQuestion:
      box.setIcon(QMessageBox::Question);
      break;
    case engine::kMbIconWarning:
      box.setIcon(QMessageBox::Warning);
      break;
    case engine::kMbIconInformation:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const int id : ButtonsOf(style)) buttons |= ButtonOf(id);
  box.setStandardButtons(buttons);
  box.setDefaultButton(ButtonOf(engine::DefaultMessageBoxResult(style)));
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const int id : ButtonsOf(style)) {
    if (ButtonOf(id) == clicked) return id;
  }
  // Closed without a button: the box's Cancel where it has one, else its default.
  for (const int id : ButtonsOf(style)) {
    if (id == engine::kIdCancel) return id;
  }
  return engine::DefaultMessageBoxResult(style);
}

void QtUi::ProcessMessages() { QCoreApplication::processEvents(); }

void QtUi::InitDialogs(std::string_view supportFolder) { wizard::InitDialogs(supportFolder); }

std::uintptr_t QtUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  return wizard::LoadDialog(key, dialogFile);
}

void QtUi::FreeDialogs() { wizard::FreeDialogs(); }

bool QtUi::BrowseForFolder(std::string_view title, std::string_view initialFolder,
                           std::string& folder) {
  if (IsOffscreen()) return headless_.BrowseForFolder(title, initialFolder, folder);
  std::filesystem::path start;
  if (!initialFolder.empty()) platform::ToHostPath(initialFolder, start);
  const QString chosen = QFileDialog::getExistingDirectory(
      nullptr, QString::fromStdString(std::string(title)), QString::fromStdString(start.string()));
  if (chosen.isEmpty()) return false;
  folder = platform::ToWindowsPath(chosen.toStdString());
  return true;
}

}  // namespace qov::wizard
