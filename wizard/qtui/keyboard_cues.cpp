#include "wizard/qtui/keyboard_cues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProxyStyle>
#include <QWidget>

#include "wizard/controls/accelerators.h"

namespace qov::wizard {
namespace {

// The letter or digit of Alt and a key (neither Ctrl nor the logo key held); null for another key.
QChar AltLetter(const QKeyEvent& key) {
  if (!(key.modifiers() & Qt::AltModifier) ||
      (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    return {};
  }
  const int code = key.key();
  if ((code >= Qt::Key_A && code <= Qt::Key_Z) || (code >= Qt::Key_0 && code <= Qt::Key_9)) {
    return QChar(code).toLower();
  }
  return {};
}

// The control a label's letter focuses in the window: the shown, enabled label with that letter
// names it by its FocusControl; null when none does.
QWidget* ControlOfLetter(QWidget* window, QChar letter) {
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->property(kAccelLetter).toString() != QString(letter) ||
        !label->isVisibleTo(window) || !label->isEnabled()) {
      continue;
    }
    const QString name = label->property(kFocusControl).toString();
    if (name.isEmpty()) continue;
    auto* control = window->findChild<QWidget*>(name);
    if (control != nullptr && control->isVisibleTo(window) && control->isEnabled()) return control;
  }
  return nullptr;
}

class TKeyboardCueStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_UnderlineShortcut) {
      return widget != nullptr && widget->window()->property(kKeyboardCuesShown).toBool() ? 1 : 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

class TAltWatcher : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    const auto& key = *static_cast<QKeyEvent*>(event);
    if (key.key() == Qt::Key_Alt) {
      ShowCues(widget->window());
      return false;
    }
    // Buttons' letters are shortcuts, taken before the key reaches a widget; a letter that got
    // this far is a label's, or nobody's: it types nothing either way. Taken once, where the key
    // comes first.
    const QChar letter = AltLetter(key);
    const bool first = widget == QApplication::focusWidget() ||
                       (QApplication::focusWidget() == nullptr && widget->isWindow());
    if (letter.isNull() || !first) return false;
    if (QWidget* control = ControlOfLetter(widget->window(), letter)) {
      control->setFocus(Qt::ShortcutFocusReason);
    }
    return true;
  }

 private:
  static void ShowCues(QWidget* window) {
    if (window->property(kKeyboardCuesShown).toBool()) return;
    window->setProperty(kKeyboardCuesShown, true);
    // Each widget paints its own text: all of them are drawn again with their letters.
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>()) {
      const QVariant cued = child->property(kCuedCaption);
      if (auto* label = qobject_cast<QLabel*>(child); label != nullptr && cued.isValid()) {
        label->setText(cued.toString());
      }
      child->update();
    }
  }
};

}  // namespace

void InstallKeyboardCues(QApplication& application) {
  QApplication::setStyle(new TKeyboardCueStyle);
  application.installEventFilter(new TAltWatcher(&application));
}

}  // namespace qov::wizard
