#include "wizard/qtui/startup_windows.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "engine/messages/engine_messages.h"

namespace qov::wizard {

namespace {

QString Message(int id) { return QString::fromStdString(engine::EngineMessages(id)); }

}  // namespace

TStartupPlacement PlaceStartupWindows(bool splash, int splashWidth, int splashHeight, int initWidth,
                                      int initHeight, int screenWidth, int screenHeight) {
  TStartupPlacement placement;
  if (!splash) {
    placement.InitLeft = (screenWidth - initWidth) / 2;
    placement.InitTop = (screenHeight - initHeight) / 2;
    return placement;
  }
  placement.SplashLeft = (screenWidth - splashWidth) / 2;
  placement.SplashTop = (screenHeight - splashHeight) / 2;
  placement.InitLeft = placement.SplashLeft + splashWidth / 2 + 50;
  placement.InitTop = placement.SplashTop + splashHeight + 25;
  if (placement.InitTop > screenHeight - initHeight - 45) {
    placement.InitTop = screenHeight - initHeight - 45;
  }
  if (placement.InitLeft > screenWidth - initWidth - 25) {
    placement.InitLeft = screenWidth - initWidth - 25;
  }
  return placement;
}

bool WriteLogoResource(const std::string& hostPath) {
  // The product's mark: a blue rounded square with a white "S".
  QImage logo(32, 32, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x1F, 0x5F, 0xA8));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
  QFont font("Tahoma");
  font.setPixelSize(22);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "S");
  painter.end();
  return logo.save(QString::fromStdString(hostPath), "PNG");
}

TSetupInit::TSetupInit()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("SetupInit");
  setFixedSize(369, 89);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  setWindowTitle(Message(engine::kMsgWizardTitle));
  logo_ = new QLabel(this);
  logo_->setObjectName("AeroPngImage1");
  logo_->setGeometry(16, 16, 32, 32);
  message_ = new QLabel(Message(engine::kMsgPreparingWizard), this);
  message_->setObjectName("GlowLabel1");
  message_->setGeometry(56, 10, 297, 45);
  message_->setWordWrap(true);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName("ProgressBar");
  progressBar_->setGeometry(16, 56, 337, 17);
  progressBar_->setTextVisible(false);
}

void TSetupInit::LoadLogo(const std::string& hostPath) {
  const QPixmap picture(QString::fromStdString(hostPath));
  if (!picture.isNull()) logo_->setPixmap(picture.scaled(32, 32, Qt::KeepAspectRatio));
}

}  // namespace qov::wizard
