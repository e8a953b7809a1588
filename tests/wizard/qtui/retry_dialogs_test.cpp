// The web-media retry dialogs, built and photographed offscreen.

#include "wizard/qtui/retry_dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>

#include "tests/wizard/qtui/page_fixture.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

void Photograph(QWidget& window, const char* name) {
  fs::create_directories(kPictures);
  window.grab().save(QString::fromStdString((kPictures / name).string()));
}

// Every wrapped text shows all its lines, and the buttons sit below the texts, inside the dialog.
void ExpectTextsWhole(const QDialog& dialog) {
  const auto buttons = dialog.findChildren<QPushButton*>();
  ASSERT_FALSE(buttons.isEmpty());
  for (const QLabel* label : dialog.findChildren<QLabel*>()) {
    if (!label->wordWrap()) continue;
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "a line is cut off";
    for (const QPushButton* button : buttons) {
      EXPECT_GT(button->y(), label->geometry().bottom());
      EXPECT_LE(button->geometry().bottom(), dialog.height());
    }
  }
}

TEST(RetryDialogs, DownloadQuestionShowsAndHandsBackTheProxyFields) {
  testing::TestApplication();
  const QString failure = "http://127.0.0.1:9/Core.7zip: Couldn't connect to server";
  TqovProxy dialog("proxy.example", "8080", "agent", "pw", failure);
  dialog.show();
  EXPECT_EQ(dialog.width(), 310);
  EXPECT_GE(dialog.height(), 290);
  ExpectTextsWhole(dialog);
  // What failed, address and why, above the buttons.
  const auto* failed = dialog.findChild<QLabel*>("Failure");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text(), failure);
  EXPECT_LT(failed->geometry().bottom(), dialog.findChild<QPushButton*>("BitBtn1")->y());
  EXPECT_EQ(dialog.windowTitle(), "Retry Download?");
  EXPECT_EQ(dialog.Server().text(), "proxy.example");
  EXPECT_EQ(dialog.Port().text(), "8080");
  EXPECT_EQ(dialog.User().text(), "agent");
  EXPECT_EQ(dialog.Password().text(), "pw");
  // The password is masked on the screen, as every secret is.
  EXPECT_EQ(dialog.Password().echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.Server().echoMode(), QLineEdit::Normal);
  // Each label's accelerator leads to its own field.
  for (const auto& [label, edit] : {std::pair{"Label2", "Server"},
                                    {"Label3", "Port"},
                                    {"Label5", "User"},
                                    {"Label6", "Password"}}) {
    const auto* text = dialog.findChild<QLabel*>(label);
    ASSERT_NE(text, nullptr) << label;
    EXPECT_EQ(text->buddy(), dialog.findChild<QLineEdit*>(edit)) << label;
  }
  Photograph(dialog, "RetryDownload.png");
  dialog.Port().setText("3128");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Port().text(), "3128");
}

TEST(RetryDialogs, ExtractionQuestionChoosesAFreshDownloadWhenNobodyAnswers) {
  testing::TestApplication();
  TqovExtract dialog;
  EXPECT_FALSE(dialog.Timer().isActive()) << "the timer runs only while the dialog is shown";
  dialog.show();
  EXPECT_EQ(dialog.width(), 354);
  EXPECT_GE(dialog.height(), 200);
  ExpectTextsWhole(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Retry Extraction?");
  EXPECT_TRUE(dialog.Download().isChecked());
  EXPECT_TRUE(dialog.Timer().isActive());
  EXPECT_EQ(dialog.Timer().interval(), 60000);
  Photograph(dialog, "RetryExtraction.png");

  // The user leans to extracting again but does not answer.
  dialog.Extract().setChecked(true);
  dialog.Timer().start(1);
  QElapsedTimer waited;
  waited.start();
  while (dialog.isVisible() && waited.elapsed() < 5000) QCoreApplication::processEvents();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.Download().isChecked());
  EXPECT_FALSE(dialog.Timer().isActive());
}

}  // namespace
}  // namespace qov::wizard
