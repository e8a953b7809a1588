/*
 * Implements the Qt side of the UI port and the session that owns the process's QApplication.
 * TQtSession builds the application with CreateApplication and installs a port; its destructor
 * tears down in a fixed order: it joins the font thread, frees the dialogs and the image-list
 * pool, clears the port, and swaps in an empty font configuration, all while the application still
 * exists. QtUi sends each request to the headless port when IsOffscreen says nobody can answer
 * (for pages, only when offscreenPagesWait_ is false), and otherwise to Qt widgets and the wizard
 * dialog functions. Windows are found by comparing a handle, usually engine::ActiveDialogHandle,
 * with the addresses of the top-level widgets. The tray icons, the balloon timer and the launcher
 * sender are made at their first use.
 */
#include "wizard/qtui/qt_ui.h"

#include <fontconfig/fontconfig.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "engine/script/engine_globals.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/dialog_progress.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/hostform/uImageListPool.h"
#include "wizard/qtui/folder_browser.h"
#include "wizard/qtui/language_dialog.h"
#include "wizard/qtui/keyboard_cues.h"
#include "wizard/qtui/launcher_entry.h"
#include "wizard/qtui/message_box.h"
#include "wizard/qtui/retry_dialogs.h"
#include "wizard/qtui/x11_caps_lock.h"
#include "wizard/startup/setup_program.h"

namespace qov::wizard {

namespace {

// Qt's own diagnostics (a missing runtime folder, font substitutions) are not the program's
// output: a silent run prints nothing. Only its critical and fatal messages get through.
void QtDiagnostics(QtMsgType type, const QMessageLogContext&, const QString& message) {
  // Debug, info and warning messages are dropped; what passes is converted with the local 8-bit
  // encoding.
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "qt: %s\n", message.toLocal8Bit().constData());
  }
}

// Qt's font database, when the application ends, destroys the font configuration it asks for,
// and asking loads it if nothing drew text yet: a silent run would read every font
// configuration file and cache of the machine (several milliseconds) only to free them. An
// empty configuration is made current instead, which also frees one loaded before; nothing
// draws text after this.
void ReleaseFontConfiguration() {
  // If no configuration can be made, the current one stays as it is.
  FcConfig* empty = FcConfigCreate();
  if (empty == nullptr) return;
  FcConfigSetCurrent(empty);
  // The current configuration keeps its own reference.
  FcConfigDestroy(empty);
}

// Fills the font database while the start-up does its other work: reading the system's font
// configuration and cache is most of the first page's cost (10-15 ms), and the database may be
// filled from any thread. The first page with text to lay out waits for it instead of reading
// the fonts itself.
struct TFontLoader {
  // The static object's destructor joins a thread nobody joined, because destroying a joinable
  // std::thread calls std::terminate.
  std::thread thread;
  ~TFontLoader() {
    if (thread.joinable()) thread.join();
  }
} fontLoader;

void StartFontLoader() {
  // A call while a loader runs, or after one ran but was not yet joined, starts nothing; after a
  // join, a call would start a new one.
  if (fontLoader.thread.joinable()) return;
  try {
    // families() is called only to fill the database; the list it returns is thrown away.
    fontLoader.thread = std::thread([] { QFontDatabase::families(); });
  } catch (const std::system_error&) {
    // No thread to spare: the first page reads the fonts itself.
  }
}

// Both ~QtUi and ~TQtSession call this; the joinable check makes the second call do nothing.
void JoinFontLoader() {
  if (fontLoader.thread.joinable()) fontLoader.thread.join();
}

}  // namespace

// The environment and the message handler are set up before the QApplication is constructed, so
// diagnostics printed during construction already go through QtDiagnostics.
std::unique_ptr<QApplication> CreateApplication(const char* programName) {
  PrepareWindowEnvironment();
  qInstallMessageHandler(QtDiagnostics);
  // QApplication keeps references to both for its whole life.
  static std::string name;
  // argv[1] stays null as the terminating entry, and argc of 1 means Qt sees only argv[0].
  static char* argv[2] = {nullptr, nullptr};
  static int argc = 1;
  // A null program name falls back to a fixed name.
  name = programName != nullptr ? programName : "qovstub";
  argv[0] = name.data();
  auto application = std::make_unique<QApplication>(argc, argv);
  InstallKeyboardCues(*application);
  return application;
}

TQtSession::TQtSession(const char* programName,
                       const std::function<std::shared_ptr<engine::UiPort>()>& makeUi)
    : application_(CreateApplication(programName)) {
  // makeUi is called right here, after the application exists; QovQtUiOpen relies on that to have
  // the port pointer before it calls ResumeDialogs.
  engine::SetCurrentUi(makeUi ? makeUi() : std::make_shared<QtUi>());
}

// The body runs before application_ is destroyed, so every step below still has a live
// QApplication.
TQtSession::~TQtSession() {
  // Done with the fonts before the application that holds them goes.
  JoinFontLoader();
  wizard::FreeDialogs();
  ImageListPool.reset();
  // Clearing the port may destroy the QtUi when nothing else holds it; its destructor then joins
  // the font thread again (a no-op) and removes the wake-up handler.
  engine::SetCurrentUi(nullptr);
  ReleaseFontConfiguration();
}

// The minimal platform also counts, since neither platform draws on a screen.
bool IsOffscreen() {
  return QGuiApplication::platformName() == "offscreen" ||
         QGuiApplication::platformName() == "minimal";
}

QtUi::QtUi(bool offscreenPagesWait) : offscreenPagesWait_(offscreenPagesWait) {
  // The dispatcher's wake-up may be called from any thread; it makes a waiting processEvents
  // return, so the page's loop drains the queue.
  engine::SetMainThreadWakeHandler([] {
    // The dispatcher is looked up at each wake-up rather than stored; when the main thread has
    // none, the wake-up does nothing.
    if (QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
      dispatcher->wakeUp();
    }
  });
}

QtUi::~QtUi() {
  JoinFontLoader();
  engine::SetMainThreadWakeHandler(nullptr);
}

namespace {

// Only numbers are compared, so a stale or zero handle gives null and is never dereferenced; only
// top-level widgets match.
QWidget* WindowOf(std::uintptr_t handle) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (reinterpret_cast<std::uintptr_t>(widget) == handle) return widget;
  }
  return nullptr;
}

}  // namespace

// StartupWindow gives null once HideStartupWindows has run, and None gives a box without an owner.
QWidget* QtUi::OwnerOf(engine::MessageBoxOwner owner) {
  switch (owner) {
    case engine::MessageBoxOwner::ActiveDialog:
      return WindowOf(engine::ActiveDialogHandle);
    case engine::MessageBoxOwner::StartupWindow:
      return init_.get();
    case engine::MessageBoxOwner::None:
      break;
  }
  return nullptr;
}

int QtUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                     engine::MessageBoxOwner owner) {
  // On the offscreen platform the headless port answers and nothing is shown.
  if (IsOffscreen()) return headless_.MessageBox(caption, text, style, owner);
  TStyledMessageBox box(OwnerOf(owner), caption, text, style);
  return box.Run();
}

namespace {

// Gives an empty string when the path cannot be mapped; callers treat empty as no file.
std::string HostPathOf(std::string_view windowsPath) {
  std::filesystem::path host;
  if (platform::ToHostPath(windowsPath, host) != platform::kErrorSuccess) return {};
  return host.string();
}

}  // namespace

bool QtUi::PageOffersCancel() const {
  // False when nobody can click, no page window is active, or no page is current; an unknown key
  // is also false.
  if (!HasUser() || engine::ActiveDialogHandle == 0 || CurrentDialogKey.empty()) return false;
  const TPoolTemplate* page = FindDialog(CurrentDialogKey);
  return page != nullptr && OffersCancel(*page);
}

bool QtUi::ShowStartupWindows(const engine::StartupWindowsRequest& request) {
  // Without a primary screen, a 1024x768 area at the origin is assumed for the placement.
  const QRect screen = QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->geometry()
                           : QRect(0, 0, 1024, 768);
  // The splash is made even without a picture so that PlaceStartupWindows gets its size; it is
  // shown only with a picture.
  splash_ = std::make_unique<TSetupSplash>();
  const QPixmap picture(QString::fromStdString(request.SplashPicture));
  // An empty path and a file that fails to load both leave the splash out.
  const bool withSplash = !request.SplashPicture.empty() && !picture.isNull();
  init_ = std::make_unique<TSetupInit>();
  // A logo that cannot be written leaves the window without one; the setup goes on.
  const std::string logo = HostPathOf(request.SupportFolder + "sorvanta.png");
  if (!logo.empty() && WriteLogoResource(logo)) init_->LoadLogo(logo);
  if (withSplash) {
    splash_->setPixmap(picture);
    // adjustSize makes the width and height passed below those of the picture.
    splash_->adjustSize();
  }
  // The placement is relative to the screen; the moves below add the screen's origin.
  const TStartupPlacement place =
      PlaceStartupWindows(withSplash, splash_->width(), splash_->height(), init_->width(),
                          init_->height(), screen.width(), screen.height());
  if (withSplash) {
    splash_->move(screen.x() + place.SplashLeft, screen.y() + place.SplashTop);
    splash_->show();
    // repaint draws at once, and the processEvents below lets both windows appear before the call
    // returns.
    splash_->repaint();
  }
  init_->move(screen.x() + place.InitLeft, screen.y() + place.InitTop);
  init_->show();
  init_->repaint();
  QCoreApplication::processEvents();
  // Always true: a missing picture or logo does not stop the start-up windows.
  return true;
}

void QtUi::SetStartupProgress(int minimum, int maximum, int position) {
  // Before ShowStartupWindows and after HideStartupWindows, progress calls do nothing.
  if (!init_) return;
  init_->ProgressBar().setRange(minimum, maximum);
  init_->ProgressBar().setValue(position);
}

void QtUi::StepStartupProgress() {
  // QProgressBar ignores values outside its range: with range 0..10 at 10, a step to 11 leaves it
  // at 10.
  if (init_) init_->ProgressBar().setValue(init_->ProgressBar().value() + 1);
}

void QtUi::ReloadStartupLogo(std::string_view logoFile) {
  if (!init_) return;
  // The logo path is mapped to the host's form first; an unmappable path gives an empty string.
  init_->LoadLogo(HostPathOf(logoFile));
  init_->repaint();
}

void QtUi::HideStartupWindows() {
  // Destroying the windows closes them; the processEvents lets the display catch up.
  init_.reset();
  splash_.reset();
  QCoreApplication::processEvents();
}

void QtUi::ProcessMessages() {
  QCoreApplication::processEvents();
  // An error a guarded handler kept during the pump is thrown here, on the caller's stack, after
  // the events are handled.
  RethrowKeptError();
}

// A silent run's pages get their widgets only if it turns its silence off (uPool.h): it reads no
// fonts ahead for them.
void QtUi::ExpectDialogs() {
  // A silent run never starts the loader, so JoinFontLoader has nothing to wait for.
  if (!engine::SilentMode.load()) StartFontLoader();
}

void QtUi::InitDialogs(std::string_view supportFolder) {
  wizard::InitDialogs(supportFolder);
  // The new pool replaces any earlier one.
  ImageListPool = std::make_unique<TImageListPool>();
}

void QtUi::ResumeDialogs(const TQovQtUiResume& resume) {
  wizard::ResetDialogs(resume.DialogFolder);
  ImageListPool = std::make_unique<TImageListPool>();
  for (std::size_t i = 0; i < resume.PageCount; ++i) {
    const TQovQtUiPage& page = resume.Pages[i];
    // Each page loads under its own guard, so one failing page does not stop the pages after it;
    // its error waits for the next message pump.
    RunGuarded([&page] {
      // Both texts are built from pointer and size, so they need no terminator and may hold zero
      // bytes.
      const TPageFiles files{std::string(page.Form, page.FormSize),
                             std::string(page.Rules, page.RulesSize)};
      wizard::LoadDialog(page.Key, page.DialogFile, files);
    });
  }
  // On the offscreen platform CurrentDialogKey stays as ResetDialogs left it.
  if (resume.ShownKey != nullptr && !IsOffscreen()) CurrentDialogKey = resume.ShownKey;
}

std::uintptr_t QtUi::LoadDialog(std::string_view key, std::string_view dialogFile) {
  return wizard::LoadDialog(key, dialogFile);
}

void QtUi::FreeDialogs() {
  wizard::FreeDialogs();
  ImageListPool.reset();
}

void QtUi::PrepareDialog(std::string_view key) {
  // Nothing is prepared when ShowDialog will answer from the headless side anyway.
  if (IsOffscreen() && !offscreenPagesWait_) return;
  wizard::PrepareDialog(key);
}

void QtUi::DetachDialog(std::string_view key) { wizard::DetachDialog(key); }

engine::TShowDialogResult QtUi::ShowDialog(std::string_view key, bool modal) {
  if (IsOffscreen() && !offscreenPagesWait_) return headless_.ShowDialog(key, modal);
  engine::TShowDialogResult result;
  // For a modeless showing outside silent mode, the code is the window's handle; otherwise it is a
  // result code.
  const std::intptr_t code = wizard::ShowDialog(key, result.CustomResult, modal);
  if (!modal && !engine::SilentMode.load()) {
    result.Outcome = engine::TDialogOutcome::Modeless;
    result.Window = static_cast<std::uintptr_t>(code);
    return result;
  }
  switch (code) {
    case kDialogCancel:
      result.Outcome = engine::TDialogOutcome::Cancel;
      break;
    case kDialogBack:
      result.Outcome = engine::TDialogOutcome::Back;
      break;
    case kDialogCustom:
      result.Outcome = engine::TDialogOutcome::Custom;
      break;
    // Every other code, including a plain success, counts as Next.
    default:
      result.Outcome = engine::TDialogOutcome::Next;
      break;
  }
  // A modeless showing in silent mode shows no window: none is handed back.
  if (!modal) result.Outcome = engine::TDialogOutcome::Modeless;
  return result;
}

void QtUi::HideDialog(std::string_view key) { wizard::HideDialog(key); }

void QtUi::ShowProgress(const engine::TProgressView& progress) {
  wizard::RefreshDialogProgress(progress);
}

engine::TQuestionAnswer QtUi::AskFiveButtons(std::string_view caption, std::string_view text,
                                             bool error) {
  // The box belongs to the active page's window, or to none when no page is found.
  QMessageBox box(WindowOf(engine::ActiveDialogHandle));
  box.setWindowTitle(QString::fromStdString(std::string(caption)));
  box.setText(QString::fromStdString(std::string(text)));
  box.setIcon(error ? QMessageBox::Critical : QMessageBox::Question);
  // Qt lays these standard buttons out in the platform's own order, unlike TStyledMessageBox.
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel |
                         QMessageBox::NoToAll | QMessageBox::YesToAll);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return engine::TQuestionAnswer::Yes;
    case QMessageBox::No:
      return engine::TQuestionAnswer::No;
    case QMessageBox::NoToAll:
      return engine::TQuestionAnswer::NoToAll;
    case QMessageBox::YesToAll:
      return engine::TQuestionAnswer::YesToAll;
    default:
      return engine::TQuestionAnswer::Cancel;  // the Cancel button or the close box
  }
}

engine::TQuestionAnswer QtUi::AskRetry(std::string_view caption, std::string_view text) {
  if (IsOffscreen()) return headless_.AskRetry(caption, text);
  return AskFiveButtons(caption, text, true);
}

engine::TQuestionAnswer QtUi::AskOverwrite(std::string_view caption, std::string_view text) {
  if (IsOffscreen()) return headless_.AskOverwrite(caption, text);
  return AskFiveButtons(caption, text, false);
}

int QtUi::ExecPaused(QDialog& dialog) {
  // The earlier state is put back afterwards with completed and total both 0, so progress numbers
  // sent before the dialog are not restored.
  const engine::TTaskbarState before = taskbarState_;
  SetTaskbarProgress(engine::TTaskbarState::Paused, 0, 0);
  const int result = dialog.exec();
  SetTaskbarProgress(before, 0, 0);
  return result;
}

bool QtUi::AskRetryDownload(engine::TProxyValues& proxy, std::string_view failure) {
  if (IsOffscreen()) return headless_.AskRetryDownload(proxy, failure);
  TqovProxy dialog(QString::fromStdString(proxy.Server), QString::fromStdString(proxy.Port),
                   QString::fromStdString(proxy.User), QString::fromStdString(proxy.Password),
                   QString::fromUtf8(failure.data(), static_cast<qsizetype>(failure.size())),
                   WindowOf(engine::ActiveDialogHandle));
  // A rejected dialog leaves proxy as it was; an accepted one overwrites all four fields, even
  // with empty texts.
  if (ExecPaused(dialog) != QDialog::Accepted) return false;
  proxy = {dialog.Server().text().toStdString(), dialog.Port().text().toStdString(),
           dialog.User().text().toStdString(), dialog.Password().text().toStdString()};
  return true;
}

engine::TRetryExtractionAnswer QtUi::AskRetryExtraction() {
  if (IsOffscreen()) return headless_.AskRetryExtraction();
  TqovExtract dialog(WindowOf(engine::ActiveDialogHandle));
  // A rejected dialog, by Escape or the close box, answers Cancel.
  if (ExecPaused(dialog) != QDialog::Accepted) return engine::TRetryExtractionAnswer::Cancel;
  return dialog.Download().isChecked() ? engine::TRetryExtractionAnswer::DownloadFresh
                                       : engine::TRetryExtractionAnswer::ExtractAgain;
}

TTrayIcon& QtUi::Tray() {
  // The backend is made only when SetTrayBackend gave none, so a test's backend is kept.
  if (!trayBackend_) trayBackend_ = MakeQtTrayBackend();
  if (!tray_) {
    // The caption and icon are taken from the application once, when the icon is first made.
    tray_ = std::make_unique<TTrayIcon>(trayBackend_,
                                        QGuiApplication::applicationDisplayName().toStdString(),
                                        QApplication::windowIcon());
    // A click or a double click brings the setup back from the tray.
    const auto restore = [] {
      // The guard keeps an error of the restore for the next message pump instead of letting it
      // escape into Qt's event loop; with no pool (after FreeDialogs) a click does nothing.
      RunGuarded([] {
        if (ImageListPool) ImageListPool->RestoreFromTray();
      });
    };
    tray_->OnClick = restore;
    tray_->OnDblClick = restore;
  }
  return *tray_;
}

TVqTrayIcon& QtUi::TrayEx() {
  if (!trayEx_) {
    const platform::OsProfile os = platform::CurrentOsProfile(
        platform::MachineRegistry(), platform::Prefix::Current().UserName());
    // TrayEx makes its own backend rather than using trayBackend_, so SetTrayBackend does not
    // reach it; the OS major version comes from the machine registry and the prefix's user.
    trayEx_ = std::make_unique<TVqTrayIcon>(MakeQtTrayBackend(), os.majorVersion);
  }
  return *trayEx_;
}

bool QtUi::SetTrayIcon(bool visible, std::string_view hint) {
  TTrayIcon& tray = Tray();
  // Tray() above made trayBackend_; without a notification area the icon exists but is left
  // unchanged.
  if (!trayBackend_->Available()) return false;
  tray.SetVisible(visible);
  if (visible) tray.SetHint(hint);
  return true;
}

void QtUi::ArmBalloonTimer(int timeoutMs) {
  // One single-shot timer is made; each call restarts it, so only the latest balloon counts:
  // balloons of 5000 and then 2000 ms end the pause 2000 ms after the second call. The timer
  // itself is the connection's context, so the connection ends with it.
  if (!win7Timer_) {
    win7Timer_ = std::make_unique<QTimer>();
    win7Timer_->setSingleShot(true);
    QObject::connect(win7Timer_.get(), &QTimer::timeout, win7Timer_.get(),
                     [this] { SetTaskbarProgress(engine::TTaskbarState::Normal, 0, 0); });
  }
  win7Timer_->start(timeoutMs);
}

void QtUi::ShowTrayBalloon(std::string_view title, std::string_view text, std::uint32_t iconFlags,
                           int timeoutMs) {
  TTrayIcon& tray = Tray();
  if (!trayBackend_->Available()) {
    // No notification area to show it: the self-drawn balloon, in the work area's corner.
    const int flags = static_cast<int>(iconFlags);
    // For example, bfWarning gives niifWarning, and any value other than the three gives niifNone.
    const int infoFlags = flags == bfInfo      ? niifInfo
                          : flags == bfWarning ? niifWarning
                          : flags == bfError   ? niifError
                                               : niifNone;
    TrayEx().UseOwnInfo = true;
    ShowOwnBalloon(title, text, infoFlags, timeoutMs);
    return;
  }
  ArmBalloonTimer(timeoutMs);
  tray.SetBalloonHint(text);
  tray.SetBalloonTitle(title);
  // The tray balloon takes the raw flags, while the self-drawn one gets them translated.
  tray.BalloonFlags = static_cast<int>(iconFlags);
  tray.SetBalloonTimeout(timeoutMs);
  tray.ShowBalloonHint();
}

void QtUi::ShowOwnBalloon(std::string_view title, std::string_view text, int infoFlags,
                          int timeoutMs) {
  ArmBalloonTimer(timeoutMs);
  TVqTrayIcon& trayEx = TrayEx();
  trayEx.InfoText = text;
  trayEx.InfoTitle = title;
  trayEx.InfoTimeout = timeoutMs;
  trayEx.InfoFlags = static_cast<TVqTrayIconInfoFlags>(infoFlags);
  trayEx.ShowInfo();
}

void QtUi::HideDialogToTray() {
  // HiddenInTray is set even when no window was found.
  if (QWidget* window = WindowOf(engine::ActiveDialogHandle)) window->hide();
  HiddenInTray = true;
}

void QtUi::RestoreDialogFromTray() {
  if (QWidget* window = WindowOf(engine::ActiveDialogHandle)) {
    window->show();
    // showNormal after show also undoes a minimized or maximized state; raise is left out on the
    // offscreen platform.
    window->showNormal();
    if (!IsOffscreen()) window->raise();
    window->activateWindow();
  }
  HiddenInTray = false;
}

void QtUi::SetTaskbarOverlay(bool show) { overlayShown_ = show; }

void QtUi::SetTaskbarProgress(engine::TTaskbarState state, std::int64_t completed,
                              std::int64_t total) {
  // The state is stored before any early return, so TaskbarState reflects it even with no dock.
  taskbarState_ = state;
  // A dock on the session bus shows it; the offscreen platform has no dock to show it on.
  if (IsOffscreen() || std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return;
  if (!launcher_) {
    // The sender is made once, at the first update that can reach a dock.
    launcher_ =
        std::make_unique<TLauncherEntrySender>(QDBusConnection::sessionBus(), ProgramLauncherUri());
  }
  launcher_->Update(state, completed, total);
}

engine::TKeyboardState QtUi::KeyboardState() {
  engine::TKeyboardState state;
  // On the offscreen platform every key reads as not held.
  if (IsOffscreen()) return state;
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  state.Ctrl = held.testFlag(Qt::ControlModifier);
  state.Shift = held.testFlag(Qt::ShiftModifier);
  state.Alt = held.testFlag(Qt::AltModifier);
  // Caps Lock is asked of X11 directly, since Qt's modifiers do not carry it.
  state.CapsLock = IsCapsLockOnX11();
  return state;
}

int QtUi::ScreenDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The logical DPI is rounded to the nearest whole number: 143.6 gives 144; without a screen the
  // answer is -1.
  return screen != nullptr ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : -1;
}

std::vector<engine::TTopLevelWindow> QtUi::TopLevelWindows() {
  std::vector<engine::TTopLevelWindow> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    // Hidden windows are left out of the list.
    if (!widget->isVisible()) continue;
    // The qovClassName property, when a widget has one, takes precedence over Qt's class name.
    const QVariant className = widget->property("qovClassName");
    // Through QPointer, the close callback does nothing if the widget was destroyed before it
    // runs.
    QPointer<QWidget> guarded(widget);
    windows.push_back({className.isValid() ? className.toString().toStdString()
                                           : widget->metaObject()->className(),
                       widget->windowTitle().toStdString(), [guarded] {
                         if (guarded) guarded->close();
                       }});
  }
  return windows;
}

bool QtUi::ChooseLanguage(const std::vector<std::string>& languages, int& selected) {
  if (IsOffscreen()) return headless_.ChooseLanguage(languages, selected);
  TSetLanguage dialog(languages, selected);
  // A rejected dialog leaves selected unchanged.
  if (dialog.exec() != QDialog::Accepted) return false;
  selected = dialog.LangCombo().currentIndex();
  return true;
}

bool QtUi::BrowseForFolder(std::string_view title, std::string_view initialFolder,
                           std::string& folder, std::uintptr_t ownerWindow) {
  if (IsOffscreen()) return headless_.BrowseForFolder(title, initialFolder, folder, ownerWindow);
  // The machine's folders, never the run's support folder (it goes when the run ends).
  std::filesystem::path support;
  // An empty support folder or a failed mapping leaves support empty; the result of the mapping is
  // not checked.
  if (!engine::SupportFolder.empty()) platform::ToHostPath(engine::SupportFolder, support);
  TFolderBrowser browser(WindowOf(ownerWindow), title, initialFolder, support);
  // An empty choice counts as a cancel, and folder is left as it was.
  if (browser.exec() != QDialog::Accepted || browser.Folder().empty()) return false;
  folder = browser.Folder();
  return true;
}

}  // namespace qov::wizard
