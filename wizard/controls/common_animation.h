#pragma once
// The system's common animations (a file copied from folder to folder, a folder searched, ...)
// as a small looping picture: this platform has no clips of its own to play, and plays no AVI
// file. While active it runs its frames over and over (Repetitions 0) or that many times.

#include <QTimer>
#include <QWidget>
#include <string>
#include <string_view>

namespace qov::wizard {

class TCommonAnimation : public QWidget {
 public:
  static constexpr int kFrames = 12;
  static constexpr int kFrameMs = 80;

  explicit TCommonAnimation(QWidget* parent);

  // CommonAVI's identifier ("aviCopyFiles"); aviNone and unknown ones draw nothing.
  void SetKind(std::string_view kind);
  void SetActive(bool active);
  void SetRepetitions(int repetitions);
  int Frame() const { return frame_; }
  bool Running() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void Step();

  std::string kind_ = "aviNone";
  QTimer timer_;
  int frame_ = 0;
  int repetitions_ = 0;
  int loops_ = 0;
};

}  // namespace qov::wizard
