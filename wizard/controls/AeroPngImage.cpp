/*
 * Shows a PNG image stored as ARGB32 and sizes the widget to it. When disabled, it paints a copy
 * whose alpha BlendPngAlpha has scaled, and a change of enabled state triggers a repaint.
 */
#include "wizard/controls/AeroPngImage.h"

#include <QEvent>
#include <QPainter>

#include "wizard/controls/AeroButtons.h"

namespace qov::wizard {

namespace {

// Alpha becomes a / 256 × 128, about half: 255 gives 128.
constexpr int kBlendAmount = 127;

}  // namespace

TAeroPngImage::TAeroPngImage(QWidget* parent) : QWidget(parent) { resize(32, 32); }

void TAeroPngImage::SetPngImage(const QImage& image) {
  image_ = image.convertToFormat(QImage::Format_ARGB32);
  if (image.width() > 0 && image.height() > 0) resize(image.size());
  update();
}

void TAeroPngImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  if (isEnabled()) {
    painter.drawImage(rect(), image_);
    return;
  }
  QImage blended = image_;
  BlendPngAlpha(blended, kBlendAmount);
  painter.drawImage(rect(), blended);
}

void TAeroPngImage::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(event);
}

}  // namespace qov::wizard
