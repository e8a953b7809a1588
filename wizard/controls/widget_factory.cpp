// The view's frame: one widget made for each visual component, the tab order, the controls'
// alignment in their parents, and the guard that keeps exceptions out of Qt. How the widgets show
// the properties is in widget_properties.cpp; how user input reaches the model, widget_events.cpp.

#include "wizard/controls/widget_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <set>
#include <utility>

#include "wizard/controls/AeroPngImage.h"
#include "wizard/controls/common_animation.h"
#include "wizard/controls/drawn_widgets.h"
#include "wizard/controls/tab_order.h"

namespace qov::wizard {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Holds an exception caught by RunGuarded until RethrowKeptError takes it. It is a function-local
// static, so every view shares one slot.
std::exception_ptr& KeptError() {
  static std::exception_ptr kept;
  return kept;
}

}  // namespace

void RunGuarded(const std::function<void()>& code) {
  try {
    code();
  } catch (...) {
    // Only the earliest error is kept; any caught while one is pending are dropped.
    if (!KeptError()) KeptError() = std::current_exception();
  }
}

void RethrowKeptError() {
  // exchange empties the slot before rethrowing, so each kept error is rethrown once and
  // HasKeptError turns false again.
  std::exception_ptr error = std::exchange(KeptError(), nullptr);
  if (error) std::rethrow_exception(error);
}

bool HasKeptError() { return KeptError() != nullptr; }

TFormView::TFormView(TFormModel& model) : model_(model) {
  window_ = CreateFormWindow(model_.Form());
  // The form maps to the window itself, so WidgetOf finds it like any other component.
  widgets_[&model_.Form()] = window_.get();
  // Every widget is created before any property is applied or any layout is done. Create looks up
  // the parent's widget and falls back to the window when it finds none.
  for (const auto& component : model_.Components()) Create(*component);
  ApplyAll(model_.Form());
  for (const auto& component : model_.Components()) ApplyAll(*component);
  // Runs after every ApplyAll so it divides the sizes the properties set. The form's level goes
  // first, so the top-level aligned controls have their final size before their own children are
  // laid out.
  AlignChildren(nullptr);
  for (const auto& component : model_.Components()) AlignChildren(component.get());
  // The tab order comes after layout and focus policies, and ApplyRadioTabStops then overrides the
  // focus policy of radio buttons.
  ApplyTabOrder();
  ConnectDialogKeys();
  // From here the model drives the view: each changed property is reapplied to its widget, and a
  // component added later gets a widget of its own.
  model_.PropertyChanged = [this](TDialogComponent& component, std::string_view property) {
    Apply(component, property);
  };
  model_.ComponentAdded = [this](TDialogComponent& component) {
    Create(component);
    ApplyAll(component);
    // Drawn on the form beneath the page's controls.
    if (QWidget* widget = WidgetOf(component)) widget->lower();
  };
  // Cleared only after every widget, layout, tab order and callback is in place.
  loading_ = false;
}

TFormView::~TFormView() {
  // Both callbacks capture this, and clearing them keeps the model from calling into a destroyed
  // view.
  model_.PropertyChanged = nullptr;
  model_.ComponentAdded = nullptr;
}

QWidget* TFormView::WidgetOf(const TDialogComponent& component) const {
  // Components that Create skipped have no entry and give nullptr.
  const auto found = widgets_.find(&component);
  return found == widgets_.end() ? nullptr : found->second;
}

// Tab walks the page's tab chain; a windowed control without TabStop takes the focus only from a
// click.
void TFormView::ApplyTabOrder() {
  for (const auto& component : model_.Components()) {
    QWidget* widget = WidgetOf(*component);
    if (widget == nullptr || !component->Class().IsWindowed()) continue;
    // Only the TabFocus bit is removed. A widget that never accepted Tab focus is left as it is.
    if (!component->BooleanValue("TabStop") && (widget->focusPolicy() & Qt::TabFocus)) {
      widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
    }
  }
  QWidget* previous = nullptr;
  std::set<const TDialogComponent*> radioParents;
  // setTabOrder links consecutive widgets of the chain. A chained component without a widget is
  // skipped, so its neighbours are linked directly.
  for (TDialogComponent* component : TabChain(model_)) {
    if (component->Class().Widget == TWidgetKind::RadioButton) {
      // Each parent holding a radio button is recorded once, so its group gets its single stop
      // after the whole chain is linked.
      radioParents.insert(component->ParentControl());
    }
    QWidget* widget = WidgetOf(*component);
    if (widget == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
  for (const TDialogComponent* parent : radioParents) ApplyRadioTabStops(parent);
}

// As in a Windows dialog, Tab reaches a group of radio buttons once, at its checked button.
void TFormView::ApplyRadioTabStops(const TDialogComponent* parent) {
  std::vector<const TDialogComponent*> group;
  // The group is collected in tab-chain order, so with nothing checked the stop falls on the first
  // button Tab would reach.
  for (const TDialogComponent* component : TabChain(model_)) {
    if (component->Class().Widget == TWidgetKind::RadioButton &&
        component->ParentControl() == parent) {
      group.push_back(component);
    }
  }
  const auto checked = std::find_if(group.begin(), group.end(), [](const TDialogComponent* c) {
    return c->BooleanValue("Checked");
  });
  // For buttons A, B, C in tab order with B checked, B gets StrongFocus and A and C get
  // ClickFocus. With none checked A is the stop, and an empty group sets nothing.
  const TDialogComponent* stop =
      checked != group.end() ? *checked : (group.empty() ? nullptr : group.front());
  for (const TDialogComponent* component : group) {
    if (QWidget* widget = WidgetOf(*component)) {
      widget->setFocusPolicy(component == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
  }
}

// Keeps a focus that is already enabled and visible. Otherwise it focuses the first chain widget
// that is enabled, visible within the window and accepts Tab. TabFocusReason lets an edit's
// EnterMask place the caret as it would after a Tab.
void TFormView::FocusFirstControl() {
  const QWidget* focused = window_->focusWidget();
  if (focused != nullptr && focused->isEnabled() && focused->isVisibleTo(window_.get())) return;
  for (TDialogComponent* component : TabChain(model_)) {
    QWidget* widget = WidgetOf(*component);
    if (widget == nullptr || !widget->isEnabled() || !widget->isVisibleTo(window_.get()) ||
        !(widget->focusPolicy() & Qt::TabFocus)) {
      continue;
    }
    widget->setFocus(Qt::TabFocusReason);
    return;
  }
}

void TFormView::Create(TDialogComponent& component) {
  const TClassInfo& cls = component.Class();
  // Non-visual components get no widget and so no entry in widgets_.
  if (cls.Widget == TWidgetKind::None) return;
  TDialogComponent* parentComponent = component.ParentControl();
  // A component without a parent, or whose parent has no widget, is placed directly on the window.
  QWidget* parent = parentComponent ? WidgetOf(*parentComponent) : window_.get();
  if (parent == nullptr) parent = window_.get();
  // A tab sheet's children lie on its page; the page control's own widget is the tab bar.
  QWidget* widget = nullptr;
  switch (cls.Widget) {
    case TWidgetKind::Label:
      widget = new QLabel(parent);
      break;
    case TWidgetKind::Edit:
      widget = new QLineEdit(parent);
      break;
    case TWidgetKind::Memo:
      widget = new QPlainTextEdit(parent);
      break;
    case TWidgetKind::RichText:
      widget = new QTextEdit(parent);
      break;
    case TWidgetKind::Button:
      widget = new QPushButton(parent);
      break;
    case TWidgetKind::ToolButton:
      // CreatePngButton may return nullptr, and the button then falls back to a plain QToolButton.
      widget = CreatePngButton(model_, component, parent);
      if (widget == nullptr) widget = new QToolButton(parent);
      break;
    case TWidgetKind::CheckBox:
      widget = new QCheckBox(parent);
      break;
    case TWidgetKind::RadioButton:
      // Radio groups follow the model (siblings on the same control), not Qt's auto-exclusion.
      widget = new QRadioButton(parent);
      static_cast<QRadioButton*>(widget)->setAutoExclusive(false);
      break;
    case TWidgetKind::ListBox:
    case TWidgetKind::CheckListBox:
      widget = new QListWidget(parent);
      if (cls.InheritsFrom("TDirectoryListBox")) {
        static_cast<QListWidget*>(widget)->setItemDelegate(CreateFolderLevelDelegate(widget));
      }
      break;
    case TWidgetKind::ComboBox:
      widget = new QComboBox(parent);
      break;
    case TWidgetKind::GroupBox:
      widget = new QGroupBox(parent);
      break;
    case TWidgetKind::Panel:
    case TWidgetKind::Placeholder:
      widget = new QFrame(parent);
      break;
    case TWidgetKind::Bevel:
      widget = CreateBevel(component, parent);
      // A bevel is drawn over what lies beneath it and takes no clicks.
      widget->setAttribute(Qt::WA_TransparentForMouseEvents);
      break;
    case TWidgetKind::Image:
      if (cls.InheritsFrom("TAeroPngImage")) {
        widget = new TAeroPngImage(parent);
      } else {
        widget = new QLabel(parent);
      }
      break;
    case TWidgetKind::Shape:
      widget = CreateShape(component, parent);
      break;
    case TWidgetKind::Progress:
    case TWidgetKind::Gauge:
      widget = new QProgressBar(parent);
      break;
    case TWidgetKind::PageControl:
      widget = new QTabWidget(parent);
      break;
    case TWidgetKind::TabSheet: {
      // Made without a parent: in a QTabWidget, addTab reparents it onto a new page with the
      // Caption as the tab's text; anywhere else it goes straight onto the parent.
      widget = new QWidget();
      if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
        tabs->addTab(widget, Q(component.TextValue("Caption")));
      } else {
        widget->setParent(parent);
      }
      break;
    }
    case TWidgetKind::TrackBar:
      widget = new QSlider(Qt::Horizontal, parent);
      widget->setStyle(TrackBarStyle());
      break;
    case TWidgetKind::Animation:
      widget = new TCommonAnimation(parent);
      break;
    case TWidgetKind::UpDown:
      widget = new QSpinBox(parent);
      break;
    case TWidgetKind::TreeView:
      widget = new QTreeWidget(parent);
      static_cast<QTreeWidget*>(widget)->setHeaderHidden(true);
      break;
    case TWidgetKind::Html:
      widget = new QTextBrowser(parent);
      break;
    // Both return before the code below, which would otherwise use a null widget: None never gets
    // this far, and the form is the window made in the constructor.
    case TWidgetKind::None:
    case TWidgetKind::Form:
      return;
  }
  widget->setObjectName(Q(component.Name()));
  // Mapped before Connect, so anything that looks the widget up while its signals and event
  // filters are wired finds it.
  widgets_[&component] = widget;
  Connect(component, widget);
}

// Lays out one parent's aligned children in model order by carving up a free rectangle. alTop and
// alBottom take their height at the full free width, alLeft and alRight their width at the full
// free height, and alClient fills what remains without shrinking it.
void TFormView::AlignChildren(TDialogComponent* parent) {
  QWidget* container = parent ? WidgetOf(*parent) : window_.get();
  if (container == nullptr) return;
  // The window uses at least its minimum size, so top-level layout fits a window that has not yet
  // grown to it. Other containers use their current size.
  QRect free(QPoint(0, 0),
             parent ? container->size() : container->minimumSize().expandedTo(container->size()));
  for (const auto& child : model_.Components()) {
    if (child->ParentControl() != parent) continue;
    QWidget* widget = WidgetOf(*child);
    const std::string align = child->TextValue("Align");
    // alNone, alCustom and an empty Align keep the widget's own geometry and take nothing from the
    // free area.
    if (widget == nullptr || align == "alNone" || align == "alCustom" || align.empty()) continue;
    const int w = widget->width(), h = widget->height();
    if (align == "alTop") {
      widget->setGeometry(free.left(), free.top(), free.width(), h);
      free.setTop(free.top() + h);
    } else if (align == "alBottom") {
      // QRect::bottom() is top plus height minus 1, hence the +1. With a free area from 0 to 199
      // and h 30, y is 170 and bottom becomes 169.
      widget->setGeometry(free.left(), free.bottom() + 1 - h, free.width(), h);
      free.setBottom(free.bottom() - h);
    } else if (align == "alLeft") {
      widget->setGeometry(free.left(), free.top(), w, free.height());
      free.setLeft(free.left() + w);
    } else if (align == "alRight") {
      // Same +1 as for bottom. With a free area from 0 to 299 and w 40, x is 260 and right becomes
      // 259.
      widget->setGeometry(free.right() + 1 - w, free.top(), w, free.height());
      free.setRight(free.right() - w);
    } else if (align == "alClient") {
      widget->setGeometry(free);
    }
  }
}

}  // namespace qov::wizard
