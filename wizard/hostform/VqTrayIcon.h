#pragma once
// TVqTrayIcon: a second tray icon whose balloon is either the notification area's own or one
// the program draws itself (TVqBalloonForm), for systems whose shell shows no balloon tips. At
// most one self-drawn balloon is open at a time (the balloon manager); it closes itself after
// its time, on a click, on its close button, or when the window it belongs to moves, resizes,
// closes or is minimised.

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "wizard/hostform/balloon_placement.h"
#include "wizard/hostform/utrayicon.h"

namespace qov::wizard {

enum TVqTrayIconInfoFlags {
  niifError = 0,
  niifInfo = 1,
  niifNone = 2,
  niifWarning = 3,
  niifApplication = 4
};

// Whether TVqTrayIcon draws the balloon itself: when asked to, on Windows 98 and NT 4 (major
// version 4 or less), for a text longer than the notification area takes (255 characters), or
// with a client form of the caller's.
bool UsesOwnBalloon(bool useOwnInfo, std::uint32_t majorVersion, std::string_view text,
                    bool clientForm);
// The notification area's balloon flags for the info type (the application's icon shows as
// information).
int NativeBalloonFlags(TVqTrayIconInfoFlags type);

struct TBalloonEvents {
  std::function<void()> OnBalloonShow, OnBalloonHide, OnBalloonTimeout, OnBalloonUserClick;
};

// The close image's three states.
enum class TCloseState { Inactive, Active, Pushed };

class TVqBalloonForm : public QWidget {
 public:
  TVqBalloonForm(std::string_view title, std::string_view text, TVqTrayIconInfoFlags type,
                 bool fade, int alpha, TBalloonEvents events);
  ~TVqBalloonForm() override;

  // Lays the balloon out against the anchor (empty: none) and shows it for `seconds` (0: until
  // it is closed). The watched window's moves, resizes, closing and minimising close it, and so
  // does a window that takes the activation from it (or from the balloon) and covers part of
  // the balloon; a balloon that does not point at the notification area also closes when the
  // program loses the activation.
  void Start(const TBalloonRect& anchor, bool pointsAtTray, int seconds, QWidget* watched);
  void CloseBalloonForm(bool withFade);

  const TBalloonLayout& Layout() const { return layout_; }
  QLabel& TitleLabel() { return *title_; }
  QLabel& TextLabel() { return *text_; }
  TCloseState CloseState() const { return closeState_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetCloseState(TCloseState state);
  void CloseIfCoveredBy(QWidget* activated, bool balloonLost);
  void FadeTo(int target);
  QRect CloseRect() const;

  TBalloonEvents events_;
  bool fade_;
  int alpha_;
  bool pointsAtTray_ = true;  // fades in the finer steps
  bool hasIcon_ = false;
  bool closing_ = false;
  bool closePressed_ = false;
  TCloseState closeState_ = TCloseState::Inactive;
  TBalloonLayout layout_;
  QLabel* title_;
  QLabel* text_;
  QLabel* icon_;
  QLabel* close_;
  QTimer autoHide_;
  QPointer<QWidget> watched_;
};

// Shows a self-drawn balloon; false when one is open already (the request is dropped).
bool ShowBalloonWindow(std::string_view title, std::string_view text, TVqTrayIconInfoFlags type,
                       bool fade, int alpha, int seconds, const TBalloonRect& anchor,
                       bool pointsAtTray, TBalloonEvents events = {});
// Closes the open balloon, if any.
void CloseBalloon(bool noFade);
// The balloon open now, or null.
TVqBalloonForm* OpenBalloon();

// The screen's work area and taskbar edge as the balloon places itself by them.
TBalloonRect GetWorkArea();
int GetTaskbarEdge();

class TVqTrayIcon {
 public:
  TVqTrayIcon(std::shared_ptr<TTrayBackend> backend, std::uint32_t majorVersion);
  ~TVqTrayIcon();

  std::string InfoText, InfoTitle;
  int InfoTimeout = 10000;
  TVqTrayIconInfoFlags InfoFlags = niifNone;
  bool UseOwnInfo = false;
  bool FadeEffect = true;
  TBalloonEvents Events;
  // Whether to call the notification area once more after a failed call.
  std::function<void(bool& doRetry)> OnFail;

  bool Active() const { return active_; }
  void SetActive(bool value);
  void SetTip(std::string_view tip);

  void ShowInfo();
  void ShowBalloon(std::string_view text, std::string_view title, TVqTrayIconInfoFlags type);
  void HideNativeBalloon(bool closeOwn);
  // The icon's place in the notification area; empty when it cannot be found.
  TBalloonRect GetIconRect() const;

 private:
  void FillData();
  bool Notify(int message);

  std::shared_ptr<TTrayBackend> backend_;
  std::uint32_t majorVersion_;
  bool active_ = false;
  std::string tip_;
  TNotifyIconData data_;
};

}  // namespace qov::wizard
