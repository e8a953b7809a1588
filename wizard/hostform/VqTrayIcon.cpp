/*
 * Shows notification balloons for a tray icon, either as a window drawn here or through the
 * system's native balloon. TVqBalloonForm is a frameless tool-tip widget that takes its positions
 * from LayoutBalloon, shapes itself with a mask, fades in and out, and closes on a click, on its
 * timer, or when the window it points into moves, hides or is covered. At most one is open, held
 * in a static QPointer that ShowBalloonWindow fills and CloseBalloonForm clears. TVqTrayIcon keeps
 * one data block that FillData resets before messages and sends through the backend, retrying
 * while OnFail asks; ShowBalloon picks the path with UsesOwnBalloon.
 */
#include "wizard/hostform/VqTrayIcon.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindowStateChangeEvent>
#include <algorithm>

namespace qov::wizard {

// The own balloon is used when asked for, on major version 4 or lower, when FirstChars would cut
// the text to fit the native limit, or for a client form.
bool UsesOwnBalloon(bool useOwnInfo, std::uint32_t majorVersion, std::string_view text,
                    bool clientForm) {
  return useOwnInfo || majorVersion <= 4 ||
         FirstChars(text, kBalloonTextChars).size() < text.size() || clientForm;
}

// Application icons map to the info flag; any type without a case gets bfNone.
int NativeBalloonFlags(TVqTrayIconInfoFlags type) {
  switch (type) {
    case niifError:
      return bfError;
    case niifWarning:
      return bfWarning;
    case niifInfo:
    case niifApplication:
      return bfInfo;
    default:
      return bfNone;
  }
}

namespace {

constexpr int kIconSize = 16;
constexpr int kCloseSize = 16;
constexpr unsigned kVqCallbackMessage = 45146;
// Fade steps in alpha units per 5 ms tick: balloons pointing at the tray change by 10, others by
// 13.
constexpr int kFadeStepTray = 10;
constexpr int kFadeStepOther = 13;

// The close image in its state: a cross, framed while the mouse is over it, sunk while pressed.
QPixmap CloseImage(TCloseState state) {
  QPixmap pixmap(kCloseSize, kCloseSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  if (state != TCloseState::Inactive) {
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(state == TCloseState::Pushed ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xF4, 0xF4, 0xF4));
    p.drawRoundedRect(QRectF(0.5, 0.5, kCloseSize - 1, kCloseSize - 1), 3, 3);
  }
  // Pressing moves the cross one pixel down and to the right.
  const int shift = state == TCloseState::Pushed ? 1 : 0;
  p.setPen(QPen(
      state == TCloseState::Inactive ? QColor(0x70, 0x70, 0x70) : QColor(0x20, 0x20, 0x20), 1.6));
  p.drawLine(QPointF(4.5 + shift, 4.5 + shift), QPointF(11.5 + shift, 11.5 + shift));
  p.drawLine(QPointF(11.5 + shift, 4.5 + shift), QPointF(4.5 + shift, 11.5 + shift));
  return pixmap;
}

// Types without an icon give a null pixmap, which the constructor uses to hide the icon label.
QPixmap TypeIcon(TVqTrayIconInfoFlags type) {
  QStyle* style = QApplication::style();
  switch (type) {
    case niifError:
      return style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(kIconSize, kIconSize);
    case niifInfo:
      return style->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize, kIconSize);
    case niifWarning:
      return style->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kIconSize, kIconSize);
    case niifApplication:
      return QApplication::windowIcon().pixmap(kIconSize, kIconSize);
    default:
      return {};
  }
}

QString Trimmed(std::string_view text) {
  return QString::fromStdString(std::string(text)).trimmed();
}

// The manager: the balloon open now (at most one). Main thread only.
QPointer<TVqBalloonForm>& Open() {
  // QPointer becomes null by itself when the balloon is deleted, so the manager never keeps a
  // pointer to a deleted balloon.
  static QPointer<TVqBalloonForm> open;
  return open;
}

}  // namespace

TVqBalloonForm::TVqBalloonForm(std::string_view title, std::string_view text,
                               TVqTrayIconInfoFlags type, bool fade, int alpha,
                               TBalloonEvents events)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      events_(std::move(events)),
      fade_(fade),
      alpha_(std::clamp(alpha, 0, 255)),
      title_(new QLabel(this)),
      text_(new QLabel(this)),
      icon_(new QLabel(this)),
      close_(new QLabel(this)) {
  // The balloon appears without taking the activation from the window it points into.
  setAttribute(Qt::WA_ShowWithoutActivating);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::WindowText, palette.color(QPalette::ToolTipText));
  setPalette(palette);
  setAutoFillBackground(true);
  setMouseTracking(true);
  QFont font = this->font();
  font.setFamily("Tahoma");
  setFont(font);
  QFont bold = font;
  bold.setBold(true);
  title_->setFont(bold);
  // Ampersands are shown as they are.
  title_->setTextFormat(Qt::PlainText);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  // Mouse tracking on every label lets movement over them reach mouseMoveEvent. The labels are
  // also transparent to the mouse, so presses land on the form, whose handlers hit-test CloseRect
  // in form coordinates.
  for (QLabel* label : {title_, text_, icon_, close_}) label->setMouseTracking(true);
  for (QLabel* label : {title_, text_, icon_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  const QPixmap picture = TypeIcon(type);
  hasIcon_ = !picture.isNull();
  icon_->setPixmap(picture);
  icon_->setVisible(hasIcon_);
  icon_->resize(kIconSize, kIconSize);
  close_->setPixmap(CloseImage(TCloseState::Inactive));
  close_->resize(kCloseSize, kCloseSize);
  close_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_->setText(Trimmed(title));
  text_->setText(Trimmed(text));
  // An empty text hides its label, and Start then skips measuring it.
  text_->setVisible(!text_->text().isEmpty());
  autoHide_.setSingleShot(true);
  // When the timer fires, the timeout event is reported first, then the balloon closes with a
  // fade.
  QObject::connect(&autoHide_, &QTimer::timeout, this, [this] {
    if (events_.OnBalloonTimeout) events_.OnBalloonTimeout();
    CloseBalloonForm(true);
  });
}

TVqBalloonForm::~TVqBalloonForm() {
  if (watched_) watched_->removeEventFilter(this);
}

// Runs once after construction: it measures the labels, asks LayoutBalloon for every position,
// applies them and the mask, then shows the balloon. layout_ keeps the result for the rest of the
// balloon's life.
void TVqBalloonForm::Start(const TBalloonRect& anchor, bool pointsAtTray, int seconds,
                           QWidget* watched) {
  TBalloonRequest request;
  request.HasIcon = hasIcon_;
  title_->adjustSize();
  request.TitleWidth = title_->width();
  request.TitleHeight = title_->height();
  request.TextVisible = !text_->isHidden();
  if (request.TextVisible) {
    const int wrap = BalloonTextWrapWidth(hasIcon_, request.TitleWidth);
    const QRect measured = text_->fontMetrics().boundingRect(
        QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::AlignLeft, text_->text());
    // The text is at least as wide as the wrap width, and wider only when the measured text does
    // not fit it.
    request.TextWidth = std::max(wrap, measured.width());
    request.TextHeight = measured.height();
  }
  request.CloseWidth = kCloseSize;
  request.Anchor = anchor;
  // A balloon without an anchor is laid out as pointing at the tray.
  request.PointsAtTray = pointsAtTray || anchor.Empty();
  pointsAtTray_ = request.PointsAtTray;
  request.TaskbarEdge = GetTaskbarEdge();
  request.WorkArea = GetWorkArea();
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen, the work area's right and bottom serve as the screen size.
  request.ScreenWidth = screen != nullptr ? screen->geometry().width() : request.WorkArea.Right;
  request.ScreenHeight = screen != nullptr ? screen->geometry().height() : request.WorkArea.Bottom;
  layout_ = LayoutBalloon(request);

  title_->move(layout_.TitleLeft, layout_.TitleTop);
  text_->setGeometry(layout_.TextLeft, layout_.TextTop, request.TextWidth, request.TextHeight);
  icon_->move(10, layout_.IconTop);
  close_->move(layout_.CloseLeft, layout_.CloseTop);
  setGeometry(layout_.Left, layout_.Top, layout_.Width, layout_.Height);
  QPainterPath outline;
  outline.addRoundedRect(
      QRectF(0, layout_.BodyTop, layout_.Width, layout_.BodyBottom - layout_.BodyTop), 3.5, 3.5);
  // A negative Side means no pointer; otherwise the triangle is merged into the rounded body
  // before the path becomes the mask.
  if (layout_.Side >= 0) {
    QPolygonF pointer;
    for (const TBalloonPoint& p : layout_.Pointer) pointer << QPointF(p.X, p.Y);
    QPainterPath triangle;
    triangle.addPolygon(pointer);
    triangle.closeSubpath();
    outline = outline.united(triangle);
  }
  setMask(QRegion(outline.toFillPolygon().toPolygon()));

  // Events of the watched window (moves, hiding, minimizing, deactivation) close the balloon
  // through eventFilter.
  if (watched != nullptr && watched != this) {
    watched_ = watched;
    watched->installEventFilter(this);
  }
  installEventFilter(this);  // the balloon's own loss of the activation
  // A balloon pointing at the tray stays open when the application loses the activation.
  if (!pointsAtTray_) {
    // A balloon pointing into the program's windows means nothing once the user has left it.
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
                     [this](Qt::ApplicationState state) {
                       if (state != Qt::ApplicationActive) CloseBalloonForm(false);
                     });
  }
  // A fading balloon starts fully transparent and FadeTo raises it; otherwise it appears at
  // alpha/255 at once.
  setWindowOpacity(fade_ && alpha_ > 0 ? 0.0 : alpha_ / 255.0);
  show();
  raise();
  if (events_.OnBalloonShow) events_.OnBalloonShow();
  if (fade_ && alpha_ > 0) FadeTo(alpha_);
  // seconds is whole seconds; zero or less leaves the balloon open until it is closed another way.
  if (seconds > 0) autoHide_.start(seconds * 1000);
}

// Blocks the caller, changing the opacity by one step every 5 ms with a repaint: from 0 to 255 at
// step 10 it takes 26 steps, the last one clamped from 250 to 255. The starting alpha is read back
// from windowOpacity and rounded.
void TVqBalloonForm::FadeTo(int target) {
  const int step = pointsAtTray_ ? kFadeStepTray : kFadeStepOther;
  int alpha = static_cast<int>(windowOpacity() * 255 + 0.5);
  while (alpha != target) {
    alpha = alpha < target ? std::min(alpha + step, target) : std::max(alpha - step, target);
    setWindowOpacity(alpha / 255.0);
    repaint();
    QThread::msleep(5);
  }
}

void TVqBalloonForm::CloseBalloonForm(bool withFade) {
  // closing_ makes the close run only once; events raised while it runs, such as the watched
  // window hiding, return here at once.
  if (closing_) return;
  closing_ = true;
  autoHide_.stop();
  // The filter is removed before the fade, so events of the watched window during the fade no
  // longer reach eventFilter.
  if (watched_) watched_->removeEventFilter(this);
  if (withFade && fade_ && isVisible()) FadeTo(0);
  // OnBalloonHide runs while the balloon is still on screen, before hide.
  if (events_.OnBalloonHide) events_.OnBalloonHide();
  hide();
  // The manager is cleared only while it still points at this balloon.
  if (Open() == this) Open() = nullptr;
  // deleteLater rather than delete, since this runs inside the balloon's own event, timer and
  // mouse handlers.
  deleteLater();
}

QRect TVqBalloonForm::CloseRect() const { return close_->geometry(); }

void TVqBalloonForm::SetCloseState(TCloseState state) {
  if (state == closeState_) return;
  closeState_ = state;
  close_->setPixmap(CloseImage(state));
}

void TVqBalloonForm::paintEvent(QPaintEvent*) {
  // The border follows the outline: the pixels of the mask next to one outside it.
  QPainter painter(this);
  // Without a mask, the whole rectangle is the region.
  const QRegion region = mask().isEmpty() ? QRegion(rect()) : mask();
  // Intersecting the region with its four one-pixel shifts keeps only pixels whose four neighbours
  // are inside; the region minus that is the one-pixel rim painted in the tooltip text colour.
  const QRegion inner = region.intersected(region.translated(1, 0))
                            .intersected(region.translated(-1, 0))
                            .intersected(region.translated(0, 1))
                            .intersected(region.translated(0, -1));
  for (const QRect& r : region.subtracted(inner)) {
    painter.fillRect(r, palette().color(QPalette::ToolTipText));
  }
}

void TVqBalloonForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press on the cross only arms it; the close happens on release over the cross, so moving off
  // before releasing cancels it.
  if (CloseRect().contains(event->position().toPoint())) {
    closePressed_ = true;
    SetCloseState(TCloseState::Pushed);
    return;
  }
  // A press anywhere else counts as a click on the balloon and closes it with a fade.
  if (events_.OnBalloonUserClick) events_.OnBalloonUserClick();
  CloseBalloonForm(true);
}

void TVqBalloonForm::mouseReleaseEvent(QMouseEvent* event) {
  if (!closePressed_) return;
  closePressed_ = false;
  if (CloseRect().contains(event->position().toPoint())) {
    SetCloseState(TCloseState::Active);
    CloseBalloonForm(true);
  } else {
    SetCloseState(TCloseState::Inactive);
  }
}

void TVqBalloonForm::mouseMoveEvent(QMouseEvent* event) {
  // While the cross is held, its pushed look stays regardless of movement.
  if (closePressed_) return;
  SetCloseState(CloseRect().contains(event->position().toPoint()) ? TCloseState::Active
                                                                  : TCloseState::Inactive);
}

// Always returns false, so the filtered events still reach their targets.
bool TVqBalloonForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Close:
      case QEvent::Hide:
      case QEvent::Destroy:
        CloseBalloonForm(false);
        break;
      case QEvent::WindowStateChange:
        // A state change closes the balloon only when the watched window is now minimized.
        if (watched_->isMinimized()) CloseBalloonForm(false);
        break;
      case QEvent::WindowDeactivate:
        CloseIfCoveredBy(QApplication::activeWindow(), false);
        break;
      default:
        break;
    }
  } else if (watched == this && event->type() == QEvent::WindowDeactivate) {
    CloseIfCoveredBy(QApplication::activeWindow(), true);
  }
  return false;
}

// The watched window, or the balloon itself, lost the activation to `activated` (null when
// it went to a window of another program, whose place is unknown here): the balloon closes
// when that window covers part of it. The balloon and the watched window taking the
// activation from each other close nothing.
void TVqBalloonForm::CloseIfCoveredBy(QWidget* activated, bool balloonLost) {
  if (activated == nullptr || activated == this) return;
  if (balloonLost && activated == watched_) return;
  if (activated->frameGeometry().intersects(frameGeometry())) CloseBalloonForm(false);
}

bool ShowBalloonWindow(std::string_view title, std::string_view text, TVqTrayIconInfoFlags type,
                       bool fade, int alpha, int seconds, const TBalloonRect& anchor,
                       bool pointsAtTray, TBalloonEvents events) {
  // A balloon already open is kept; the new one is refused and false is returned.
  if (Open()) return false;
  // The window the balloon belongs to: the top-level window under the anchor's centre.
  QWidget* watched = nullptr;
  if (!anchor.Empty()) {
    const TBalloonPoint p = CenterOf(anchor);
    if (QWidget* under = QApplication::widgetAt(p.X, p.Y)) watched = under->window();
  }
  auto* balloon = new TVqBalloonForm(title, text, type, fade, alpha, std::move(events));
  // Registered before Start, so a close during Start, which clears the manager only when it holds
  // this balloon, finds it there.
  Open() = balloon;
  balloon->Start(anchor, pointsAtTray, seconds, watched);
  return true;
}

void CloseBalloon(bool noFade) {
  // The local QPointer holds the balloon for the call; the manager is then cleared whether or not
  // CloseBalloonForm already did.
  QPointer<TVqBalloonForm> balloon = Open();
  if (!balloon) return;
  balloon->CloseBalloonForm(!noFade);
  Open() = nullptr;
}

TVqBalloonForm* OpenBalloon() { return Open().data(); }

TBalloonRect GetWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, a 1024 by 768 area is assumed. Right and bottom are one past the last pixel.
  if (screen == nullptr) return {0, 0, 1024, 768};
  const QRect area = screen->availableGeometry();
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

// No taskbar window to ask on this desktop: the bottom edge, as without a taskbar.
int GetTaskbarEdge() { return kEdgeBottom; }

TVqTrayIcon::TVqTrayIcon(std::shared_ptr<TTrayBackend> backend, std::uint32_t majorVersion)
    : backend_(std::move(backend)), majorVersion_(majorVersion) {}

TVqTrayIcon::~TVqTrayIcon() {
  // An icon still shown is removed when the object is destroyed.
  if (active_) Notify(kNimDelete);
}

// The flags drop back to message, icon and tip on each call, so balloon flags set for an earlier
// message are not sent again.
void TVqTrayIcon::FillData() {
  data_.Flags = kNifMessage | kNifIcon | kNifTip;
  data_.CallbackMessage = kVqCallbackMessage;
  data_.Icon = QApplication::windowIcon();
  data_.Tip = FirstChars(tip_, kTipChars);
}

// Sends once, then while it fails calls OnFail; the handler sets its argument to true to ask for
// another try. Without OnFail, or when it leaves retry false, the failure is returned.
bool TVqTrayIcon::Notify(int message) {
  bool ok = backend_->Notify(message, data_);
  while (!ok && OnFail) {
    bool retry = false;
    OnFail(retry);
    if (!retry) break;
    ok = backend_->Notify(message, data_);
  }
  return ok;
}

void TVqTrayIcon::SetActive(bool value) {
  // Setting the current state again sends nothing.
  if (value == active_) return;
  active_ = value;
  if (value) {
    FillData();
    Notify(kNimAdd);
  } else {
    Notify(kNimDelete);
  }
}

void TVqTrayIcon::SetTip(std::string_view tip) {
  tip_ = tip;
  FillData();
  Notify(kNimModify);
}

void TVqTrayIcon::ShowInfo() { ShowBalloon(InfoText, InfoTitle, InfoFlags); }

void TVqTrayIcon::ShowBalloon(std::string_view text, std::string_view title,
                              TVqTrayIconInfoFlags type) {
  // Own-balloon path: any native balloon is hidden but an own balloon is kept, and
  // ShowBalloonWindow then refuses to open a second one.
  if (UsesOwnBalloon(UseOwnInfo, majorVersion_, text, false)) {
    HideNativeBalloon(false);
    // Systems before Windows 2000 have no layered windows: the balloon is opaque at once.
    const bool layered = majorVersion_ >= 5;
    // InfoTimeout is in milliseconds and is cut to whole seconds: 10000 gives 10, anything under
    // 1000 gives 0 and no auto-hide. GetIconRect is empty here, so the balloon is laid out as
    // pointing at the tray.
    ShowBalloonWindow(title, text, type, FadeEffect && layered, 255, InfoTimeout / 1000,
                      GetIconRect(), true, Events);
    return;
  }
  // The native path closes an own balloon first, then sends over the previous native one.
  HideNativeBalloon(true);
  FillData();
  data_.BalloonFlags = NativeBalloonFlags(type);
  // Only the info flag goes with this modify, with text and title cut to the native limits.
  data_.Flags = kNifInfo;
  data_.BalloonText = FirstChars(text, kBalloonTextChars);
  data_.BalloonTitle = FirstChars(title, kBalloonTitleChars);
  data_.Timeout = InfoTimeout;
  data_.ShowBalloon = true;
  Notify(kNimModify);
  // ShowBalloon is reset after the message so later notifications do not show the balloon again.
  data_.ShowBalloon = false;
}

void TVqTrayIcon::HideNativeBalloon(bool closeOwn) {
  if (closeOwn) CloseBalloon(false);
  FillData();
  // An info message whose text and title are empty, sent with the current timeout.
  data_.BalloonText.clear();
  data_.BalloonTitle.clear();
  data_.Flags = kNifInfo;
  data_.Timeout = InfoTimeout;
  Notify(kNimModify);
}

// The notification area of this desktop tells no icon's place.
TBalloonRect TVqTrayIcon::GetIconRect() const { return {}; }

}  // namespace qov::wizard
