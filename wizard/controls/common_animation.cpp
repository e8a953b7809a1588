/*
 * Draws the system's file-operation animations from vector shapes, one picture per frame. The
 * constructor ties a timer to Step, which advances frame_ through kFrames and repaints. paintEvent
 * turns frame_ into a fraction t of the cycle and draws the scene chosen by the kind identifier.
 * SetActive starts and stops the timer, and SetRepetitions can stop it after a number of full
 * cycles.
 */
#include "wizard/controls/common_animation.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace qov::wizard {

namespace {

// A folder of the system's yellow, its tab up left.
void DrawFolder(QPainter& p, const QRectF& r) {
  p.setPen(QColor(0x9A, 0x7A, 0x20));
  p.setBrush(QColor(0xF2, 0xD0, 0x6A));
  p.drawRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.2));
  p.drawRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85));
}

// A sheet of paper with a few lines of text.
void DrawPaper(QPainter& p, const QRectF& r) {
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QColor(0x40, 0x60, 0xB0));
  for (int line = 1; line <= 3; ++line) {
    const double y = r.top() + r.height() * line / 4.5;
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
  }
}

// A bin body that narrows by 12% of the width on each side toward the bottom. Its lid extends one
// pixel past each side.
void DrawBin(QPainter& p, const QRectF& r) {
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(QColor(0xC8, 0xD8, 0xE8));
  QPainterPath body;
  body.moveTo(r.left(), r.top() + r.height() * 0.15);
  body.lineTo(r.right(), r.top() + r.height() * 0.15);
  body.lineTo(r.right() - r.width() * 0.12, r.bottom());
  body.lineTo(r.left() + r.width() * 0.12, r.bottom());
  body.closeSubpath();
  p.drawPath(body);
  p.drawRect(QRectF(r.left() - 1, r.top(), r.width() + 2, r.height() * 0.15));
}

// A monitor taking 70% of the height, with its screen inset by 3 pixels, above a stand 40% wide.
void DrawComputer(QPainter& p, const QRectF& r) {
  p.setPen(QColor(0x40, 0x40, 0x40));
  p.setBrush(QColor(0xD0, 0xD0, 0xD0));
  p.drawRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.7));
  p.setBrush(QColor(0x30, 0x60, 0xA0));
  p.drawRect(r.left() + 3, r.top() + 3, r.width() - 6, r.height() * 0.7 - 6);
  p.setBrush(QColor(0xD0, 0xD0, 0xD0));
  p.drawRect(QRectF(r.left() + r.width() * 0.3, r.top() + r.height() * 0.75, r.width() * 0.4,
                    r.height() * 0.25));
}

// The handle runs from 0.7 to 1.6 radii along the diagonal, starting just outside the lens, since
// 0.7·√2 ≈ 0.99.
void DrawMagnifier(QPainter& p, const QPointF& centre, double radius) {
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
  p.setBrush(QColor(0xE0, 0xF0, 0xFF, 0xA0));
  p.drawEllipse(centre, radius, radius);
  p.setPen(QPen(QColor(0x50, 0x30, 0x10), 3));
  p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7),
             centre + QPointF(radius * 1.6, radius * 1.6));
}

}  // namespace

TCommonAnimation::TCommonAnimation(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kFrameMs);
  // Passing this as the context object ends the connection when the widget is destroyed.
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

void TCommonAnimation::SetKind(std::string_view kind) {
  kind_ = kind;
  // A new kind always starts from its first frame.
  frame_ = 0;
  update();
}

void TCommonAnimation::SetActive(bool active) {
  if (active == timer_.isActive()) return;
  if (active) {
    // frame_ is not reset here, so after a restart the first counted loop ends at the next wrap to
    // frame 0.
    loops_ = 0;
    timer_.start();
  } else {
    timer_.stop();
  }
}

void TCommonAnimation::SetRepetitions(int repetitions) { repetitions_ = repetitions; }

void TCommonAnimation::Step() {
  frame_ = (frame_ + 1) % kFrames;
  // The loop counter advances only when a cycle wraps and repetitions_ is positive, so zero or a
  // negative value loops forever. With repetitions 2, the timer stops on the second wrap.
  if (frame_ == 0 && repetitions_ > 0 && ++loops_ >= repetitions_) timer_.stop();
  update();
}

void TCommonAnimation::paintEvent(QPaintEvent*) {
  if (kind_ == "aviNone") return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width(), h = height();
  // Sizes the pictures to fit three across and keep clear of the top. For example, at 320×60 the
  // side is min(100, 48) = 48.
  const double side = std::min(w / 3.2, h * 0.8);
  const QRectF left(w * 0.05, h - side - 2, side, side);
  const QRectF right(w * 0.95 - side, h - side - 2, side, side);
  const double t = static_cast<double>(frame_) / kFrames;
  if (kind_ == "aviFindFolder" || kind_ == "aviFindFile" || kind_ == "aviFindComputer") {
    const QRectF middle((w - side) / 2, h - side - 2, side, side);
    if (kind_ == "aviFindFolder") DrawFolder(p, middle);
    if (kind_ == "aviFindFile") DrawPaper(p, middle.adjusted(side * 0.2, 0, -side * 0.2, 0));
    if (kind_ == "aviFindComputer") DrawComputer(p, middle);
    // The glass circles over what it searches.
    const double angle = 2 * M_PI * t;
    DrawMagnifier(p, middle.center() + QPointF(std::cos(angle), std::sin(angle)) * side * 0.3,
                  side * 0.25);
    return;
  }
  // EmptyRecycle draws a bin on the left and nothing on the right. DeleteFile and RecycleFile draw
  // a folder then a bin, and any other kind draws two folders.
  const bool fromBin = kind_ == "aviEmptyRecycle";
  const bool toBin = kind_ == "aviDeleteFile" || kind_ == "aviRecycleFile";
  if (fromBin) {
    DrawBin(p, left);
  } else {
    DrawFolder(p, left);
  }
  if (toBin) {
    DrawBin(p, right);
  } else if (!fromBin) {
    DrawFolder(p, right);
  }
  // The sheet flies in an arc from the left picture to the right one.
  const double paper = side * 0.45;
  const double x = left.center().x() + (right.center().x() - left.center().x()) * t - paper / 2;
  // y sits just above the left picture at t = 0 and peaks at t = 0.5, where max() clamps it to 2.
  const double y = left.top() - std::sin(M_PI * t) * (left.top() - 2) - paper * 0.2;
  DrawPaper(p, QRectF(x, std::max(2.0, y), paper, paper * 1.2));
}

}  // namespace qov::wizard
