#include "wizard/qtui/message_box.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <algorithm>
#include <vector>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

namespace {

QMessageBox::StandardButton ButtonOf(int result) {
  switch (result) {
    case engine::kIdOk:
      return QMessageBox::Ok;
    case engine::kIdCancel:
      return QMessageBox::Cancel;
    case engine::kIdAbort:
      return QMessageBox::Abort;
    case engine::kIdRetry:
      return QMessageBox::Retry;
    case engine::kIdIgnore:
      return QMessageBox::Ignore;
    case engine::kIdYes:
      return QMessageBox::Yes;
    case engine::kIdNo:
      return QMessageBox::No;
    default:
      return QMessageBox::NoButton;
  }
}

std::vector<int> ButtonsOf(std::uint32_t style) {
  switch (style & engine::kMbTypeMask) {
    case engine::kMbOkCancel:
      return {engine::kIdOk, engine::kIdCancel};
    case engine::kMbAbortRetryIgnore:
      return {engine::kIdAbort, engine::kIdRetry, engine::kIdIgnore};
    case engine::kMbYesNoCancel:
      return {engine::kIdYes, engine::kIdNo, engine::kIdCancel};
    case engine::kMbYesNo:
      return {engine::kIdYes, engine::kIdNo};
    case engine::kMbRetryCancel:
      return {engine::kIdRetry, engine::kIdCancel};
    default:
      return {engine::kIdOk};
  }
}

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

}  // namespace

bool MessageBoxHasCloseAnswer(std::uint32_t style) {
  const std::uint32_t buttons = style & engine::kMbTypeMask;
  return buttons != engine::kMbYesNo && buttons != engine::kMbAbortRetryIgnore;
}

TStyledMessageBox::TStyledMessageBox(QWidget* owner, std::string_view caption,
                                     std::string_view text, std::uint32_t style)
    : QMessageBox(owner), style_(style) {
  setWindowTitle(Q(caption));
  setText(Q(text));
  switch (style & engine::kMbIconMask) {
    case engine::kMbIconError:
      setIcon(QMessageBox::Critical);
      break;
    case engine::kMbIconQuestion:
      setIcon(QMessageBox::Question);
      break;
    case engine::kMbIconWarning:
      setIcon(QMessageBox::Warning);
      break;
    case engine::kMbIconInformation:
      setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const int id : ButtonsOf(style)) buttons |= ButtonOf(id);
  setStandardButtons(buttons);
  setDefaultButton(ButtonOf(engine::DefaultMessageBoxResult(style)));
  if (MessageBoxHasCloseAnswer(style)) {
    // Cancel where there is one, else the only button, OK.
    const std::vector<int> ids = ButtonsOf(style);
    const bool cancel = std::find(ids.begin(), ids.end(), engine::kIdCancel) != ids.end();
    setEscapeButton(ButtonOf(cancel ? engine::kIdCancel : engine::kIdOk));
  } else {
    setWindowFlag(Qt::WindowCloseButtonHint, false);
  }
}

int TStyledMessageBox::ResultOf(QMessageBox::StandardButton button) const {
  for (const int id : ButtonsOf(style_)) {
    if (ButtonOf(id) == button) return id;
  }
  return 0;
}

int TStyledMessageBox::Run() {
  exec();
  const int result = ResultOf(standardButton(clickedButton()));
  return result != 0 ? result : engine::DefaultMessageBoxResult(style_);
}

void TStyledMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel) && !MessageBoxHasCloseAnswer(style_)) {
    event->accept();  // nothing answers it
    return;
  }
  QMessageBox::keyPressEvent(event);
}

void TStyledMessageBox::closeEvent(QCloseEvent* event) {
  if (!MessageBoxHasCloseAnswer(style_)) {
    event->ignore();
    return;
  }
  QMessageBox::closeEvent(event);
}

}  // namespace qov::wizard
