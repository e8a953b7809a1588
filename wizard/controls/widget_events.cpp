// The user's input on the widgets, back into the model: values typed, chosen and checked, and the
// events the components fire for clicks and keys.

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>

#include "wizard/controls/edit_mask.h"
#include "wizard/controls/widget_factory.h"

namespace qov::wizard {

namespace {

// Clicks and mouse events of widgets that have no click signal of their own.
class MouseEvents : public QObject {
 public:
  MouseEvents(TFormModel& model, TDialogComponent& component, QObject* parent)
      : QObject(parent), model_(model), component_(component) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || !widget->isEnabled()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      RunGuarded([&] { model_.FireEvent(component_, "OnMouseDown"); });
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      RunGuarded([&] {
        model_.FireEvent(component_, "OnMouseUp");
        if (mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
          model_.FireEvent(component_, "OnClick");
        }
      });
    }
    return false;
  }

 private:
  TFormModel& model_;
  TDialogComponent& component_;
};

// A tree view's mouse-up (with what lay under the pointer; watched on its viewport) and its
// context-menu key (watched on the tree itself).
class TreeEvents : public QObject {
 public:
  TreeEvents(TFormModel& model, TDialogComponent& component, QTreeWidget* tree)
      : QObject(tree), model_(model), component_(component), tree_(tree) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!tree_->isEnabled()) return false;
    if (event->type() == QEvent::MouseButtonRelease && watched == tree_->viewport()) {
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      QTreeWidgetItem* item = tree_->itemAt(at);
      bool onIcon = false;
      if (item != nullptr && !item->icon(0).isNull()) {
        const QRect row = tree_->visualItemRect(item);
        onIcon = at.x() >= row.left() && at.x() < row.left() + tree_->iconSize().width();
      }
      RunGuarded([&] {
        component_.Store(kHitTestProperty, TFormValue::Ident(onIcon ? "htOnIcon" : "htNowhere"));
        model_.FireEvent(component_, "OnMouseUp");
      });
    } else if (event->type() == QEvent::KeyRelease && watched == tree_ &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Menu) {
      RunGuarded([&] {
        component_.Store(kLastKeyProperty, TFormValue::Integer(kVkApps));
        model_.FireEvent(component_, "OnKeyUp");
      });
    }
    return false;
  }

 private:
  TFormModel& model_;
  TDialogComponent& component_;
  QTreeWidget* tree_;
};

// An edit's key-up, with the selection it leaves. A masked edit keeps one place selected until
// a character typed into its last free place fills it: only that key leaves no selection, so
// that a key that merely moves in a full field (Left to correct a digit) keeps the focus.
class EditKeyEvents : public QObject {
 public:
  EditKeyEvents(TFormModel& model, TDialogComponent& component, QLineEdit* edit)
      : QObject(edit), model_(model), component_(component), edit_(edit) {
    QObject::connect(edit, &QLineEdit::textEdited, this, [this] { typed_ = true; });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) EnterMask(static_cast<QFocusEvent*>(event)->reason());
    if (event->type() == QEvent::KeyPress) typed_ = false;
    if (event->type() == QEvent::KeyRelease && edit_->isEnabled()) {
      RunGuarded([&] {
        component_.Store(kSelLengthProperty, TFormValue::Integer(SelLength()));
        model_.FireEvent(component_, "OnKeyUp");
      });
    }
    return false;
  }

 private:
  // Focus that comes from the keyboard or with the page puts the caret on the first blank place
  // (where a masked edit starts the typing), unless it already stands before it.
  void EnterMask(Qt::FocusReason reason) {
    if (reason == Qt::MouseFocusReason || reason == Qt::PopupFocusReason) return;
    const TEditMask mask = MaskOf(component_);
    const QString shown = edit_->displayText();
    for (qsizetype i = 0; i < shown.size() && i < static_cast<qsizetype>(mask.Free.size()); ++i) {
      if (!mask.Free[static_cast<std::size_t>(i)] || shown[i] != mask.Blank) continue;
      if (edit_->cursorPosition() > i) edit_->setCursorPosition(static_cast<int>(i));
      return;
    }
  }

  qsizetype SelLength() const {
    const qsizetype selected = edit_->selectedText().size();
    if (!component_.Class().InheritsFrom("TMaskEdit")) return selected;
    if (!typed_ || selected > 0) return std::max<qsizetype>(selected, 1);
    const TEditMask mask = MaskOf(component_);
    const int cursor = edit_->cursorPosition();
    bool filled = false;
    if (!mask.Empty()) {
      filled = cursor > mask.LastFree();
    } else {
      const std::int64_t maxLength = component_.IntegerValue("MaxLength");
      filled = maxLength > 0 && edit_->text().size() == maxLength && cursor == edit_->text().size();
    }
    return filled ? 0 : 1;
  }

  TFormModel& model_;
  TDialogComponent& component_;
  QLineEdit* edit_;
  bool typed_ = false;  // the key being handled changed the text
};

// Enter and Escape on a page, as on a dialog of the system: Enter presses the focused push button,
// or else the one marked Default; Escape presses the one marked Cancel (whose click may ask
// first). Only what the focused control leaves reaches the window: an edit's Enter does, a memo's
// does not.
class DialogKeys : public QObject {
 public:
  DialogKeys(const TFormView& view, const TFormModel& model, QWidget* window)
      : QObject(window), view_(view), model_(model), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter && key->key() != Qt::Key_Escape) return false;
    QAbstractButton* button = nullptr;
    if (enter) button = qobject_cast<QPushButton*>(window_->focusWidget());
    if (button == nullptr) button = Marked(enter ? "Default" : "Cancel");
    if (button == nullptr || !button->isEnabled() || !button->isVisibleTo(window_)) return false;
    button->click();
    return true;
  }

 private:
  QAbstractButton* Marked(std::string_view property) const {
    for (const auto& component : model_.Components()) {
      if (component->Class().FindProperty(property) == nullptr ||
          !component->BooleanValue(property)) {
        continue;
      }
      if (auto* button = qobject_cast<QAbstractButton*>(view_.WidgetOf(*component))) return button;
    }
    return nullptr;
  }

  const TFormView& view_;
  const TFormModel& model_;
  QWidget* window_;
};

}  // namespace

void TFormView::ConnectDialogKeys() {
  window_->installEventFilter(new DialogKeys(*this, model_, window_.get()));
}

void TFormView::Connect(TDialogComponent& component, QWidget* widget) {
  TFormModel& model = model_;
  TDialogComponent* c = &component;
  // User input only (not the view following the model), and never an exception into Qt.
  const auto user = [this](const std::function<void()>& code) {
    if (!syncing_) RunGuarded(code);
  };
  if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    QObject::connect(check, &QCheckBox::clicked, check, [&model, c, user](bool on) {
      user([&] { model.SetValue(*c, "Checked", TFormValue::Boolean(on)); });
    });
  } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    QObject::connect(radio, &QRadioButton::clicked, radio, [&model, c, user](bool) {
      user([&] { model.SetValue(*c, "Checked", TFormValue::Boolean(true)); });
    });
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [&model, c, user] { user([&] { model.FireEvent(*c, "OnClick"); }); });
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&model, c, user, edit] {
      user([&] { model.SetValue(*c, "Text", TFormValue::String(EditText(*c, *edit))); });
    });
    edit->installEventFilter(new EditKeyEvents(model, component, edit));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [&model, c, user, memo] {
      user([&] {
        std::vector<std::string> lines;
        for (const QString& line : memo->toPlainText().split('\n'))
          lines.push_back(line.toStdString());
        model.SetValue(*c, "Lines.Strings", TFormValue::StringList(lines));
      });
    });
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [&model, c, user, list] {
      user([&] {
        c->Store("ItemIndex", TFormValue::Integer(list->currentRow()));
        if (c->BooleanValue("MultiSelect")) {
          std::vector<std::string> marks;
          for (int i = 0; i < list->count(); ++i) {
            marks.push_back(list->item(i)->isSelected() ? "1" : "0");
          }
          c->Store(kSelectedItemsProperty, TFormValue::StringList(marks));
        }
        model.FireEvent(*c, "OnClick");
        model.FireEvent(*c, "OnChange");
      });
    });
    QObject::connect(list, &QListWidget::itemChanged, list,
                     [&model, c, user, list](QListWidgetItem*) {
                       user([&] {
                         std::vector<std::string> marks;
                         for (int i = 0; i < list->count(); ++i) {
                           marks.push_back(list->item(i)->checkState() == Qt::Checked ? "1" : "0");
                         }
                         c->Store(kCheckMarksProperty, TFormValue::StringList(marks));
                         model.FireEvent(*c, "OnClickCheck");
                       });
                     });
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QObject::connect(combo, &QComboBox::activated, combo, [&model, c, user, combo](int index) {
      user([&] {
        c->Store("ItemIndex", TFormValue::Integer(index));
        c->Store("Text", TFormValue::String(combo->currentText().toStdString()));
        model.FireEvent(*c, "OnClick");
        model.FireEvent(*c, "OnChange");
      });
    });
    QObject::connect(combo, &QComboBox::editTextChanged, combo,
                     [&model, c, user](const QString& text) {
                       user([&] {
                         c->Store("Text", TFormValue::String(text.toStdString()));
                         model.FireEvent(*c, "OnChange");
                       });
                     });
  } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
    QObject::connect(slider, &QSlider::valueChanged, slider, [&model, c, user](int value) {
      user([&] { model.SetValue(*c, "Position", TFormValue::Integer(value)); });
    });
  } else if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
    QObject::connect(
        tree, &QTreeWidget::currentItemChanged, tree, [&model, c, user](QTreeWidgetItem* item) {
          user([&] {
            c->Store(kSelectedNodeProperty,
                     TFormValue::Integer(item ? item->data(0, Qt::UserRole).toInt() : -1));
            model.FireEvent(*c, "OnChange");
          });
        });
    tree->viewport()->installEventFilter(new TreeEvents(model, component, tree));
    tree->installEventFilter(new TreeEvents(model, component, tree));
  } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                     [&model, c, user] { user([&] { model.FireEvent(*c, "OnChange"); }); });
  } else {
    widget->installEventFilter(new MouseEvents(model, component, widget));
  }
}

}  // namespace qov::wizard
