/*
 * Puts a tray icon on QSystemTrayIcon in the shape of the shell's notify-icon calls.
 * TCustomTrayIcon keeps a single TNotifyIconData record, and each setter edits it and passes it to
 * the backend's Notify. The backend turns Qt activations into Windows-style mouse message numbers
 * and sends them through its Callback into WindowProc, which raises the events. FirstChars cuts
 * the tip and balloon texts to their character limits.
 */
#include "wizard/hostform/utrayicon.h"

#include <QSystemTrayIcon>

namespace qov::wizard {

// Counts UTF-8 characters by their lead byte. For "aé" with limit 1 the result is "a"; with limit
// 2 the 0xC3 lead makes é take 2 bytes. The end is clamped to the size, so a sequence cut short at
// the end is not read past, and limit 0 gives an empty string.
std::string FirstChars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0, end = 0;
  while (end < text.size() && chars < limit) {
    const auto lead = static_cast<unsigned char>(text[end]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    end = std::min(text.size(), end + length);
    ++chars;
  }
  return std::string(text.substr(0, end));
}

namespace {

constexpr int kDefaultBalloonTimeout = 3000;
constexpr int kDefaultAnimateInterval = 1000;

class QtTrayBackend : public TTrayBackend {
 public:
  QtTrayBackend() {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_,
                     [this](QSystemTrayIcon::ActivationReason reason) { Activated(reason); });
    QObject::connect(&icon_, &QSystemTrayIcon::messageClicked, &icon_,
                     [this] { Send(kNinBalloonHide); });
  }

  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  // Fails when no tray is available. A delete reports whether the icon was showing, and a modify
  // fails on a hidden icon. Each other call sets the icon and the tooltip again, and the tooltip
  // is cleared when kNifTip is off.
  bool Notify(int message, const TNotifyIconData& data) override {
    if (!Available()) return false;
    if (message == kNimDelete) {
      const bool shown = icon_.isVisible();
      icon_.hide();
      return shown;
    }
    if (message == kNimModify && !icon_.isVisible()) return false;
    icon_.setIcon(data.Icon);
    icon_.setToolTip((data.Flags & kNifTip) != 0 ? QString::fromStdString(data.Tip) : QString());
    if (message == kNimAdd) icon_.show();
    // Each call that asks for the balloon shows it with its own time, also when its texts
    // are those of the last one; a change of the icon or of a field alone shows nothing.
    if (data.ShowBalloon && (data.Flags & kNifInfo) != 0 && !data.BalloonText.empty()) {
      icon_.showMessage(QString::fromStdString(data.BalloonTitle),
                        QString::fromStdString(data.BalloonText), MessageIcon(data.BalloonFlags),
                        data.Timeout);
    }
    return true;
  }

 private:
  // Only the info, warning and error flags map to a Qt icon; every other value shows none.
  static QSystemTrayIcon::MessageIcon MessageIcon(int flags) {
    switch (flags) {
      case bfInfo:
        return QSystemTrayIcon::Information;
      case bfWarning:
        return QSystemTrayIcon::Warning;
      case bfError:
        return QSystemTrayIcon::Critical;
      default:
        return QSystemTrayIcon::NoIcon;
    }
  }

  void Send(std::intptr_t lParam) {
    if (Callback) Callback(kTrayCallbackMessage, lParam);
  }

  // A single click is sent as a down followed by an up, so WindowProc's pairing can raise OnClick.
  // Reasons not listed here send nothing.
  void Activated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        Send(kWmLButtonDown);
        Send(kWmLButtonUp);
        break;
      case QSystemTrayIcon::DoubleClick:
        Send(kWmLButtonDblClk);
        break;
      case QSystemTrayIcon::Context:
        Send(kWmRButtonDown);
        Send(kWmRButtonUp);
        break;
      case QSystemTrayIcon::MiddleClick:
        Send(kWmMButtonDown);
        Send(kWmMButtonUp);
        break;
      default:
        break;
    }
  }

  QSystemTrayIcon icon_;
};

}  // namespace

std::shared_ptr<TTrayBackend> MakeQtTrayBackend() { return std::make_shared<QtTrayBackend>(); }

// The tip is cut to kTipChars and kNifTip is set only when something is left. The backend's
// Callback holds this, which is why the destructor clears it before the final delete.
TCustomTrayIcon::TCustomTrayIcon(std::shared_ptr<TTrayBackend> backend,
                                 std::string_view applicationTitle, QIcon applicationIcon)
    : backend_(std::move(backend)), applicationIcon_(std::move(applicationIcon)) {
  animateTimer_.setInterval(kDefaultAnimateInterval);
  QObject::connect(&animateTimer_, &QTimer::timeout, [this] { DoOnAnimate(); });
  data_.Timeout = kDefaultBalloonTimeout;
  data_.Flags = kNifMessage | kNifIcon;
  data_.CallbackMessage = kTrayCallbackMessage;
  data_.Tip = FirstChars(applicationTitle, kTipChars);
  if (!data_.Tip.empty()) data_.Flags |= kNifTip;
  backend_->Callback = [this](unsigned message, std::intptr_t lParam) {
    WindowProc(message, 0, lParam);
  };
  SetDefaultIcon();
}

TCustomTrayIcon::~TCustomTrayIcon() {
  backend_->Callback = nullptr;
  backend_->Notify(kNimDelete, data_);
}

bool TCustomTrayIcon::Notify(int message) { return backend_->Notify(message, data_); }

void TCustomTrayIcon::Refresh() {
  data_.Icon = currentIcon_;
  // data_.Icon is updated even while hidden, so the next add carries the current icon.
  if (visible_) Notify(kNimModify);
}

void TCustomTrayIcon::SetDefaultIcon() {
  // The object's own icon is used if there is one, otherwise the application's icon.
  currentIcon_ = icon_.isNull() ? applicationIcon_ : icon_;
  Refresh();
}

void TCustomTrayIcon::SetVisible(bool value) {
  if (value == visible_) return;
  // visible_ changes before the backend call, so when EOutOfResources is thrown it already holds
  // the new value.
  visible_ = value;
  if (!animate_ || currentIcon_.isNull()) SetDefaultIcon();
  if (value) {
    if (!Notify(kNimAdd)) throw EOutOfResources(std::string(kCannotCreateTrayIcon));
  } else if (!Notify(kNimDelete)) {
    throw EOutOfResources(std::string(kCannotRemoveTrayIcon));
  }
  if (animate_) value ? animateTimer_.start() : animateTimer_.stop();
}

void TCustomTrayIcon::SetHint(std::string_view value) {
  if (value == hint_) return;
  hint_ = value;
  data_.Tip = FirstChars(value, kTipChars);
  if (data_.Tip.empty()) {
    data_.Flags &= ~kNifTip;
  } else {
    data_.Flags |= kNifTip;
  }
  Refresh();
}

void TCustomTrayIcon::SetBalloonHint(std::string_view value) {
  if (value == balloonHint_) return;
  balloonHint_ = value;
  // The modify sent here leaves ShowBalloon false, so a visible balloon does not change and none
  // is shown.
  data_.BalloonText = FirstChars(value, kBalloonTextChars);
  Notify(kNimModify);
}

void TCustomTrayIcon::SetBalloonTitle(std::string_view value) {
  if (value == balloonTitle_) return;
  balloonTitle_ = value;
  data_.BalloonTitle = FirstChars(value, kBalloonTitleChars);
  Notify(kNimModify);
}

void TCustomTrayIcon::SetIcon(const QIcon& icon) {
  icon_ = icon;
  currentIcon_ = icon;
  Refresh();
}

void TCustomTrayIcon::SetIcons(std::vector<QIcon> icons) {
  icons_ = std::move(icons);
  if (icons_.empty()) SetDefaultIcon();
}

void TCustomTrayIcon::SetIconIndex(int value) {
  if (value == iconIndex_) return;
  iconIndex_ = value;
  // An index outside the frames is stored anyway, but the current icon stays as it was.
  if (!icons_.empty() && value >= 0 && static_cast<std::size_t>(value) < icons_.size()) {
    currentIcon_ = icons_[static_cast<std::size_t>(value)];
  }
  Refresh();
}

void TCustomTrayIcon::SetAnimate(bool value) {
  if (value == animate_) return;
  animate_ = value;
  if (!icons_.empty() && visible_) value ? animateTimer_.start() : animateTimer_.stop();
  // The last frame stays when the animation stops.
  if (!value && !currentIcon_.isNull()) icon_ = currentIcon_;
}

void TCustomTrayIcon::DoOnAnimate() {
  if (OnAnimate) OnAnimate();
  // With three frames the index runs 0, 1, 2 and back to 0. An index that is past the end or
  // negative also wraps to 0.
  if (!icons_.empty() && static_cast<std::size_t>(iconIndex_) + 1 < icons_.size()) {
    SetIconIndex(iconIndex_ + 1);
  } else {
    SetIconIndex(0);
  }
  Refresh();
}

bool TCustomTrayIcon::ShowBalloonHint() {
  data_.Flags |= kNifInfo;
  data_.BalloonFlags = BalloonFlags;
  // ShowBalloon is true for this call only, so later modifies do not show the balloon again.
  // kNifInfo stays set until a hide or timeout message clears it.
  data_.ShowBalloon = true;
  const bool shown = Notify(kNimModify);
  data_.ShowBalloon = false;
  return shown;
}

std::intptr_t TCustomTrayIcon::WindowProc(unsigned message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
  // Returning 1 lets the session end. When the session really ends (non-zero wParam), the icon is
  // deleted.
  if (message == kWmQueryEndSession) return 1;
  if (message == kWmEndSession) {
    if (wParam != 0) Notify(kNimDelete);
    return 0;
  }
  if (message == kWmTaskbarCreated) {
    // After the taskbar is re-created, a visible icon is added again.
    if (visible_) Notify(kNimAdd);
    return 0;
  }
  if (message != kTrayCallbackMessage) return 0;
  const auto fire = [](const std::function<void(TMouseButton)>& event, TMouseButton button) {
    if (event) event(button);
  };
  switch (lParam) {
    case kWmMouseMove:
      if (OnMouseMove) OnMouseMove();
      break;
    case kWmLButtonDown:
      fire(OnMouseDown, TMouseButton::Left);
      isClicked_ = true;
      break;
    case kWmLButtonUp:
      // A left down then a left up raise OnMouseDown, OnClick, OnMouseUp in that order. isClicked_
      // is cleared only when OnClick is set.
      if (isClicked_ && OnClick) {
        OnClick();
        isClicked_ = false;
      }
      fire(OnMouseUp, TMouseButton::Left);
      break;
    case kWmLButtonDblClk:
    case kWmRButtonDblClk:
    case kWmMButtonDblClk:
      if (OnDblClick) OnDblClick();
      break;
    case kWmRButtonDown:
      fire(OnMouseDown, TMouseButton::Right);
      break;
    case kWmRButtonUp:
      fire(OnMouseUp, TMouseButton::Right);
      break;
    case kWmMButtonDown:
      fire(OnMouseDown, TMouseButton::Middle);
      break;
    case kWmMButtonUp:
      fire(OnMouseUp, TMouseButton::Middle);
      break;
    case kNinBalloonHide:
    case kNinBalloonTimeout:
      data_.Flags &= ~kNifInfo;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace qov::wizard
