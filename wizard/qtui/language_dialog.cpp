#include "wizard/qtui/language_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "engine/messages/engine_messages.h"

namespace qov::wizard {

namespace {

QString Message(int id) { return QString::fromStdString(engine::EngineMessages(id)); }

}  // namespace

TSetLanguage::TSetLanguage(const std::vector<std::string>& languages, int selected) {
  setObjectName("SetLanguage");
  setWindowTitle(Message(engine::kMsgSelectLanguageCaption));
  setFixedSize(241, 127);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);

  auto* icon = new QLabel(this);
  icon->setObjectName("Image1");
  icon->setGeometry(16, 16, 32, 32);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));

  auto* prompt = new QLabel(Message(engine::kMsgSelectLanguagePrompt), this);
  prompt->setObjectName("Label1");
  prompt->setGeometry(56, 16, 169, 33);
  prompt->setWordWrap(true);

  langCombo_ = new QComboBox(this);
  langCombo_->setObjectName("LangCombo");
  langCombo_->setGeometry(56, 56, 169, 21);
  for (const std::string& language : languages) {
    langCombo_->addItem(QString::fromStdString(language));
  }
  langCombo_->setCurrentIndex(selected);

  auto* ok = new QPushButton(Message(engine::kMsgOK), this);
  ok->setObjectName("BitBtn1");
  ok->setGeometry(72, 88, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* cancel = new QPushButton(Message(engine::kMsgCancel), this);
  cancel->setObjectName("BitBtn2");
  cancel->setGeometry(152, 88, 75, 25);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  langCombo_->setFocus();
}

}  // namespace qov::wizard
