#include "wizard/qtui/keyboard_cues.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

QImage Drawn(QWidget& widget) {
  QApplication::processEvents();
  return widget.grab().toImage();
}

// A page's letters are hidden until Alt is pressed in its window, then underlined there (the
// button and the label of a control alike), and only there: another window keeps them hidden.
TEST(KeyboardCues, LettersShowOnceAltIsPressedInTheWindow) {
  QApplication& application = testing::TestApplication();
  InstallKeyboardCues(application);
  QWidget page;
  auto* layout = new QVBoxLayout(&page);
  auto* label = new QLabel("&Folder:");
  auto* next = new QPushButton("&Next >");
  label->setBuddy(next);
  layout->addWidget(label);
  layout->addWidget(next);
  QWidget other;
  auto* otherLayout = new QVBoxLayout(&other);
  auto* otherNext = new QPushButton("&Next >");
  otherLayout->addWidget(otherNext);
  page.show();
  other.show();

  const QImage hidden = Drawn(*next);
  const QImage hiddenLabel = Drawn(*label);
  const QImage otherBefore = Drawn(*otherNext);

  QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(next, &alt);
  EXPECT_NE(Drawn(*next), hidden);
  EXPECT_NE(Drawn(*label), hiddenLabel);
  EXPECT_EQ(Drawn(*otherNext), otherBefore);
}

}  // namespace
}  // namespace qov::wizard
