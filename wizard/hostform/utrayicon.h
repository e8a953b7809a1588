#pragma once
// TCustomTrayIcon / TTrayIcon: the icon of the setup in the notification area, its tip and its
// balloon, an optional animation through a list of icons, and the notification area's mouse
// messages turned into events. The notification area itself is a TTrayBackend: the Qt one
// (QSystemTrayIcon) in the program, a recording one in tests, since the offscreen platform has
// none.

#include <QIcon>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

// The notification-area calls and the parts of the notification data they carry.
inline constexpr int kNimAdd = 0;
inline constexpr int kNimModify = 1;
inline constexpr int kNimDelete = 2;
inline constexpr unsigned kNifMessage = 1;
inline constexpr unsigned kNifIcon = 2;
inline constexpr unsigned kNifTip = 4;
inline constexpr unsigned kNifInfo = 16;

// The longest texts the notification data holds, in characters.
inline constexpr std::size_t kTipChars = 127;
inline constexpr std::size_t kBalloonTextChars = 255;
inline constexpr std::size_t kBalloonTitleChars = 63;

// The icon's callback message and the mouse and balloon notifications it carries.
inline constexpr unsigned kTrayCallbackMessage = 1025;  // WM_USER + 1
inline constexpr unsigned kWmQueryEndSession = 17;
inline constexpr unsigned kWmEndSession = 22;
inline constexpr int kWmMouseMove = 512;
inline constexpr int kWmLButtonDown = 513;
inline constexpr int kWmLButtonUp = 514;
inline constexpr int kWmLButtonDblClk = 515;
inline constexpr int kWmRButtonDown = 516;
inline constexpr int kWmRButtonUp = 517;
inline constexpr int kWmRButtonDblClk = 518;
inline constexpr int kWmMButtonDown = 519;
inline constexpr int kWmMButtonUp = 520;
inline constexpr int kWmMButtonDblClk = 521;
inline constexpr int kNinBalloonHide = 1027;
inline constexpr int kNinBalloonTimeout = 1028;
// Sent when the notification area was made anew (the taskbar restarted).
inline constexpr unsigned kWmTaskbarCreated = 0xC000;

// The balloon's icon: none, information, warning, error.
enum TBalloonFlags { bfNone = 0, bfInfo = 1, bfWarning = 2, bfError = 3 };

// The notification data of one icon.
struct TNotifyIconData {
  unsigned Flags = 0;
  unsigned CallbackMessage = 0;
  QIcon Icon;
  std::string Tip;
  std::string BalloonText;
  std::string BalloonTitle;
  int Timeout = 0;
  int BalloonFlags = bfNone;
  // Set only on the call that shows the balloon: the balloon fields travel with later calls
  // too, and a notification area shows a balloon again for each call that asks for it.
  bool ShowBalloon = false;
};

// The first `limit` characters of a UTF-8 text (a character is never cut in two).
std::string FirstChars(std::string_view text, std::size_t limit);

class TTrayBackend {
 public:
  virtual ~TTrayBackend() = default;
  // Whether the desktop has a notification area at all.
  virtual bool Available() const = 0;
  // One call (kNimAdd, kNimModify, kNimDelete) with the icon's data; false when it failed.
  virtual bool Notify(int message, const TNotifyIconData& data) = 0;
  // Where the notification area's messages for the icon go (its callback message, the mouse
  // or balloon notification).
  std::function<void(unsigned message, std::intptr_t lParam)> Callback;
};

// The Qt notification area (QSystemTrayIcon): a click, a double click and the context menu
// request arrive as the button messages they stand for.
std::shared_ptr<TTrayBackend> MakeQtTrayBackend();

// Raised when the icon cannot be added to or removed from the notification area.
class EOutOfResources : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kCannotCreateTrayIcon = "Cannot create shell notification icon";
inline constexpr std::string_view kCannotRemoveTrayIcon = "Cannot remove shell notification icon";

enum class TMouseButton { Left, Right, Middle };

class TCustomTrayIcon {
 public:
  // The tip starts as the application's title; the icon shown is `Icon`, or the application's
  // icon while `Icon` is empty.
  TCustomTrayIcon(std::shared_ptr<TTrayBackend> backend, std::string_view applicationTitle,
                  QIcon applicationIcon);
  virtual ~TCustomTrayIcon();
  TCustomTrayIcon(const TCustomTrayIcon&) = delete;
  TCustomTrayIcon& operator=(const TCustomTrayIcon&) = delete;

  bool Visible() const { return visible_; }
  // Adds or removes the icon; raises EOutOfResources when the notification area refuses.
  virtual void SetVisible(bool value);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string_view value);
  const std::string& BalloonHint() const { return balloonHint_; }
  void SetBalloonHint(std::string_view value);
  const std::string& BalloonTitle() const { return balloonTitle_; }
  void SetBalloonTitle(std::string_view value);
  int BalloonTimeout() const { return data_.Timeout; }
  void SetBalloonTimeout(int milliseconds) { data_.Timeout = milliseconds; }
  int BalloonFlags = bfNone;
  void SetIcon(const QIcon& icon);
  // The animation's frames.
  void SetIcons(std::vector<QIcon> icons);
  int IconIndex() const { return iconIndex_; }
  virtual void SetIconIndex(int value);
  bool Animate() const { return animate_; }
  void SetAnimate(bool value);
  void SetAnimateInterval(int milliseconds) { animateTimer_.setInterval(milliseconds); }

  // Shows the balloon with the balloon fields; whether the notification area took it.
  virtual bool ShowBalloonHint();
  // The notification area's messages.
  virtual std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  // One tick of the animation.
  virtual void DoOnAnimate();

  std::function<void()> OnClick, OnDblClick, OnAnimate;
  std::function<void(TMouseButton)> OnMouseDown, OnMouseUp;
  std::function<void()> OnMouseMove;

  const TNotifyIconData& Data() const { return data_; }
  const QIcon& CurrentIcon() const { return currentIcon_; }
  QTimer& AnimationTimer() { return animateTimer_; }

 private:
  bool Notify(int message);
  void Refresh();
  void SetDefaultIcon();

  std::shared_ptr<TTrayBackend> backend_;
  QIcon applicationIcon_;
  QIcon icon_;
  QIcon currentIcon_;
  std::vector<QIcon> icons_;
  std::string hint_, balloonHint_, balloonTitle_;
  int iconIndex_ = 0;
  bool animate_ = false;
  bool visible_ = false;
  bool isClicked_ = false;
  QTimer animateTimer_;
  TNotifyIconData data_;
};

using TTrayIcon = TCustomTrayIcon;

}  // namespace qov::wizard
