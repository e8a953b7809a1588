#include "wizard/qtui/message_box.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

namespace {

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

// The system's captions: OK and Cancel have no accelerator (Enter and Escape serve them).
std::string CaptionOf(int result) {
  switch (result) {
    case engine::kIdCancel:
      return "Cancel";
    case engine::kIdAbort:
      return "&Abort";
    case engine::kIdRetry:
      return "&Retry";
    case engine::kIdIgnore:
      return "&Ignore";
    case engine::kIdYes:
      return "&Yes";
    case engine::kIdNo:
      return "&No";
    default:
      return "OK";
  }
}

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), text.size()); }

}  // namespace

bool MessageBoxHasCloseAnswer(std::uint32_t style) {
  const std::uint32_t buttons = style & engine::kMbTypeMask;
  return buttons != engine::kMbYesNo && buttons != engine::kMbAbortRetryIgnore;
}

std::vector<std::pair<int, std::string>> MessageBoxButtons(std::uint32_t style) {
  std::vector<std::pair<int, std::string>> buttons;
  for (const int id : ButtonsOf(style)) buttons.emplace_back(id, CaptionOf(id));
  return buttons;
}

int CaptionWidth(const QString& caption, const QFont& font) {
  // The title bar's icon, its close box and the margins around them.
  constexpr int kTitleBarRoom = 96;
  QFont bold(font);
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(caption) + kTitleBarRoom;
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
  // One role for all: the button box then keeps the order they are added in on every desktop
  // (with their own roles, a desktop's layout would sort them, Abort last).
  for (const auto& [id, text] : MessageBoxButtons(style)) {
    buttons_.emplace_back(addButton(Q(text), QMessageBox::ActionRole), id);
  }
  setDefaultButton(qobject_cast<QPushButton*>(ButtonFor(engine::DefaultMessageBoxResult(style))));
  if (MessageBoxHasCloseAnswer(style)) {
    // Cancel where there is one, else the only button, OK.
    QAbstractButton* cancel = ButtonFor(engine::kIdCancel);
    setEscapeButton(cancel != nullptr ? cancel : ButtonFor(engine::kIdOk));
  } else {
    setWindowFlag(Qt::WindowCloseButtonHint, false);
  }
  // The box sizes itself to its text; a caption wider than the text widens it, so that the caption
  // shows whole, as the system's boxes do. (Last: setting the icon or buttons lays the box out
  // anew.)
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addItem(new QSpacerItem(CaptionWidth(windowTitle(), font()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

QAbstractButton* TStyledMessageBox::ButtonFor(int result) const {
  for (const auto& [button, id] : buttons_) {
    if (id == result) return button;
  }
  return nullptr;
}

int TStyledMessageBox::ResultOf(const QAbstractButton* button) const {
  for (const auto& [candidate, id] : buttons_) {
    if (candidate == button) return id;
  }
  return 0;
}

int TStyledMessageBox::Run() {
  exec();
  const int result = ResultOf(clickedButton());
  return result != 0 ? result : engine::DefaultMessageBoxResult(style_);
}

void TStyledMessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel) && !MessageBoxHasCloseAnswer(style_)) {
    event->accept();  // nothing answers it
    return;
  }
  // A button's letter presses it, as in the system's boxes, without Alt too.
  if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    const QString key = event->text().toLower();
    for (const auto& [button, id] : buttons_) {
      const QString caption = button->text();
      const qsizetype amp = caption.indexOf(u'&');
      if (!key.isEmpty() && amp >= 0 && amp + 1 < caption.size() &&
          caption.mid(amp + 1, 1).toLower() == key) {
        event->accept();
        button->click();
        return;
      }
    }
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
