#include "wizard/qtui/keyboard_cues.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QWidget>

namespace qov::wizard {
namespace {

// Set on a window once Alt was pressed in it.
constexpr char kCuesShown[] = "qovKeyboardCuesShown";

class TKeyboardCueStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_UnderlineShortcut) {
      return widget != nullptr && widget->window()->property(kCuesShown).toBool() ? 1 : 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

class TAltWatcher : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) return false;
    QWidget* window = widget->window();
    if (window->property(kCuesShown).toBool()) return false;
    window->setProperty(kCuesShown, true);
    // Each widget paints its own text: all of them are drawn again with their letters.
    window->update();
    for (QWidget* child : window->findChildren<QWidget*>()) child->update();
    return false;
  }
};

}  // namespace

void InstallKeyboardCues(QApplication& application) {
  QApplication::setStyle(new TKeyboardCueStyle);
  application.installEventFilter(new TAltWatcher(&application));
}

}  // namespace qov::wizard
