#include "wizard/qtui/retry_dialogs.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "engine/messages/engine_messages.h"

namespace qov::wizard {
namespace {

constexpr int kExtractTimeoutMs = 60000;

QString Message(int id) { return QString::fromStdString(engine::EngineMessages(id)); }

// Fixed size, white, Tahoma 11 px, as the setup's other small dialogs.
void SetUpDialog(QDialog& dialog, const char* name, int caption, int width, int height) {
  dialog.setObjectName(name);
  dialog.setWindowTitle(Message(caption));
  dialog.setFixedSize(width, height);
  QFont font("Tahoma");
  font.setPixelSize(11);
  dialog.setFont(font);
  QPalette palette = dialog.palette();
  palette.setColor(QPalette::Window, Qt::white);
  dialog.setPalette(palette);
  dialog.setAutoFillBackground(true);
}

QLabel* Picture(QWidget* parent, const char* name, QStyle::StandardPixmap which, int x, int y,
                int size) {
  auto* picture = new QLabel(parent);
  picture->setObjectName(name);
  picture->setGeometry(x, y, size, size);
  picture->setPixmap(parent->style()->standardIcon(which).pixmap(size, size));
  return picture;
}

// A wrapped text is as high as its lines need, at least the place's height: a text that comes out
// longer in the dialog's font loses no words.
QLabel* Text(QWidget* parent, const char* name, int message, QRect place, bool wrap) {
  auto* label = new QLabel(Message(message), parent);
  label->setObjectName(name);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (wrap) place.setHeight(std::max(place.height(), label->heightForWidth(place.width())));
  label->setGeometry(place);
  return label;
}

// The buttons' row below the last text (at `y` at least, `gap` under the text), and the dialog's
// height with `margin` under the buttons.
int ButtonsRow(QDialog& dialog, const QLabel& last, int y, int gap, int margin) {
  const int row = std::max(y, last.geometry().bottom() + 1 + gap);
  dialog.setFixedSize(dialog.width(), row + 25 + margin);
  return row;
}

// A label with its edit below it; the label's "&" gives the edit's accelerator.
QLineEdit* Field(QWidget* parent, const char* labelName, const char* editName, int message, int x,
                 int y, const QString& value) {
  auto* label = new QLabel(Message(message), parent);
  label->setObjectName(labelName);
  label->move(x, y);
  auto* edit = new QLineEdit(value, parent);
  edit->setObjectName(editName);
  edit->setGeometry(x, y + 16, 113, 21);
  label->setBuddy(edit);
  return edit;
}

void Buttons(QDialog& dialog, int ok, int cancel, int x, int y) {
  auto* accept = new QPushButton(Message(ok), &dialog);
  accept->setObjectName("BitBtn1");
  accept->setGeometry(x, y, 75, 25);
  accept->setDefault(true);
  QObject::connect(accept, &QPushButton::clicked, &dialog, &QDialog::accept);
  auto* reject = new QPushButton(Message(cancel), &dialog);
  reject->setObjectName("BitBtn2");
  reject->setGeometry(x + 80, y, 75, 25);
  QObject::connect(reject, &QPushButton::clicked, &dialog, &QDialog::reject);
}

}  // namespace

TqovProxy::TqovProxy(const QString& server, const QString& port, const QString& user,
                     const QString& password, const QString& failure, QWidget* owner)
    : QDialog(owner) {
  SetUpDialog(*this, "qovProxy", engine::kMsgRetryDownloadCaption, 310, 290);
  Picture(this, "Image1", QStyle::SP_MessageBoxWarning, 16, 16, 24);
  Text(this, "Label1", engine::kMsgRetryDownloadQuestion, {48, 16, 241, 33}, true);
  auto* group = new QGroupBox(Message(engine::kMsgProxyInformation), this);
  group->setObjectName("GroupBox1");
  group->setGeometry(16, 64, 273, 129);
  server_ = Field(group, "Label2", "Server", engine::kMsgProxyServer, 16, 24, server);
  port_ = Field(group, "Label3", "Port", engine::kMsgProxyPort, 16, 72, port);
  user_ = Field(group, "Label5", "User", engine::kMsgProxyUser, 144, 24, user);
  password_ = Field(group, "Label6", "Password", engine::kMsgProxyPassword, 144, 72, password);
  // A secret is never shown: whoever looks at the screen sees masks.
  password_->setEchoMode(QLineEdit::Password);
  Picture(this, "Image2", QStyle::SP_MessageBoxInformation, 16, 200, 17);
  const QLabel* note =
      Text(this, "Label4", engine::kMsgDownloadResumeNote, {40, 200, 241, 41}, true);
  auto* failed = new QLabel(failure, this);
  failed->setObjectName("Failure");
  failed->setWordWrap(true);
  failed->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  failed->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const QRect place(16, note->geometry().bottom() + 9, 273, 0);
  failed->setGeometry(place.adjusted(0, 0, 0, failed->heightForWidth(place.width())));
  Buttons(*this, engine::kMsgYes, engine::kMsgNo, 136, ButtonsRow(*this, *failed, 248, 7, 17));
  server_->setFocus();
}

TqovExtract::TqovExtract(QWidget* owner) : QDialog(owner) {
  SetUpDialog(*this, "qovExtract", engine::kMsgRetryExtractionCaption, 354, 200);
  Picture(this, "Image1", QStyle::SP_MessageBoxWarning, 16, 16, 24);
  Text(this, "Label1", engine::kMsgRetryExtractionQuestion, {48, 16, 289, 33}, true);
  download_ = new QRadioButton(Message(engine::kMsgDownloadFreshCopy), this);
  download_->setObjectName("Download");
  download_->setGeometry(16, 64, 321, 17);
  download_->setChecked(true);
  extract_ = new QRadioButton(Message(engine::kMsgExtractAgain), this);
  extract_->setObjectName("Extract");
  extract_->setGeometry(16, 80, 321, 17);
  Picture(this, "Image2", QStyle::SP_MessageBoxInformation, 16, 112, 17);
  const QLabel* note =
      Text(this, "Label4", engine::kMsgExtractionCancelNote, {40, 112, 297, 33}, true);
  Buttons(*this, engine::kMsgOK, engine::kMsgCancel, 184, ButtonsRow(*this, *note, 160, 15, 15));
  timer_ = new QTimer(this);
  timer_->setObjectName("Timer");
  timer_->setInterval(kExtractTimeoutMs);
  timer_->setSingleShot(true);
  // Nobody at the machine: a fresh copy is the choice that can still succeed.
  connect(timer_, &QTimer::timeout, this, [this] {
    download_->setChecked(true);
    accept();
  });
}

void TqovExtract::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  timer_->start();
}

void TqovExtract::hideEvent(QHideEvent* event) {
  timer_->stop();
  QDialog::hideEvent(event);
}

}  // namespace qov::wizard
