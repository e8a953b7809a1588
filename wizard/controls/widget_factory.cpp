#include "wizard/controls/widget_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "wizard/controls/AeroButtons.h"
#include "wizard/controls/AeroPngImage.h"
#include "wizard/controls/GlowLabel.h"
#include "wizard/controls/common_animation.h"
#include "wizard/controls/edit_mask.h"
#include "wizard/controls/rtf_reader.h"
#include "wizard/controls/tab_order.h"

namespace qov::wizard {

namespace {

using platform::AsciiEqualsIgnoringCase;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QColor ToQColor(std::int32_t color) {
  const std::uint32_t rgb = ColorToRgb(color);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool ColorOf(const TDialogComponent& c, std::string_view property, QColor& color) {
  const TFormValue* v = c.Stored(property);
  std::int32_t value = 0;
  if (v != nullptr) {
    if (v->IsInteger()) {
      value = static_cast<std::int32_t>(v->Int);
    } else if (!TextToColor(v->Text, value)) {
      return false;
    }
  } else {
    const TPropertyInfo* info = c.Class().FindProperty(property);
    if (info == nullptr || !TextToColor(info->Default, value)) return false;
  }
  color = ToQColor(value);
  return true;
}

std::vector<std::string> Lines(const TDialogComponent& c, std::string_view property) {
  const TFormValue* v = c.Stored(property);
  return v == nullptr ? std::vector<std::string>() : StringListLines(*v);
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

// A shape as the framework draws it: pen outline over a brush fill.
class ShapeWidget : public QWidget {
 public:
  ShapeWidget(const TDialogComponent& component, QWidget* parent)
      : QWidget(parent), component_(component) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor fill(Qt::white), line(Qt::black);
    ColorOf(component_, "Brush.Color", fill);
    ColorOf(component_, "Pen.Color", line);
    const TFormValue* style = component_.Stored("Brush.Style");
    const bool clear = style != nullptr && style->Text == "bsClear";
    const int penWidth = std::max<int>(1, static_cast<int>(component_.IntegerValue("Pen.Width")));
    painter.setPen(QPen(line, penWidth));
    painter.setBrush(clear ? QBrush(Qt::NoBrush) : QBrush(fill));
    QRect r = rect().adjusted(penWidth / 2, penWidth / 2, -(penWidth + 1) / 2, -(penWidth + 1) / 2);
    const std::string shape = component_.TextValue("Shape");
    if (shape == "stSquare" || shape == "stRoundSquare" || shape == "stCircle") {
      const int side = std::min(r.width(), r.height());
      r = QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
    }
    if (shape == "stEllipse" || shape == "stCircle") {
      painter.drawEllipse(r);
    } else if (shape == "stRoundRect" || shape == "stRoundSquare") {
      const int radius = std::min(r.width(), r.height()) / 4;
      painter.drawRoundedRect(r, radius, radius);
    } else {
      painter.drawRect(r);
    }
  }

 private:
  const TDialogComponent& component_;
};

// The form's window. Where the system would draw glass but draws none (a themed desktop without
// composition, which is every desktop here), the glass margins show the caption's gradient
// colour of an active or inactive window.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(const TDialogComponent& form) : QWidget(nullptr, Qt::Dialog), form_(form) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!form_.BooleanValue("GlassFrame.Enabled") || !IsWindowsVistaOrLater()) return;
    const QRect client = rect();
    QRegion glass(client);
    if (!form_.BooleanValue("GlassFrame.SheetOfGlass")) {
      const auto margin = [&](const char* name) {
        return static_cast<int>(form_.IntegerValue(name));
      };
      glass -= client.adjusted(margin("GlassFrame.Left"), margin("GlassFrame.Top"),
                               -margin("GlassFrame.Right"), -margin("GlassFrame.Bottom"));
    }
    std::int32_t color = 0;
    TextToColor(form_.BooleanValue("WindowIsActive") ? "clGradientActiveCaption"
                                                     : "clGradientInactiveCaption",
                color);
    QPainter painter(this);
    painter.setClipRegion(glass);
    painter.fillRect(client, ToQColor(color));
  }

 private:
  const TDialogComponent& form_;
};

// A label's caption as it is drawn: "&&" shows one "&" and "&X" underlines X, unless the label's
// ShowAccelChar is False. Rich text only where a "&" asks for it; every other caption is shown
// as plain text (never read as HTML).
void SetLabelCaption(QLabel* label, const std::string& caption, bool showAccelChar) {
  const QString text = Q(caption);
  if (!showAccelChar || !text.contains('&')) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return;
  }
  QString html;
  const auto escaped = [](QChar c) -> QString {
    if (c == '\n') return "<br>";
    if (c == '\r') return {};
    return QString(c).toHtmlEscaped();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      html += escaped(text[i]);
    } else if (i + 1 < text.size()) {
      ++i;
      html += text[i] == '&' ? QString("&amp;") : "<u>" + escaped(text[i]) + "</u>";
    }  // a lone "&" at the end shows nothing
  }
  label->setTextFormat(Qt::RichText);
  label->setText("<span style=\"white-space:pre-wrap\">" + html + "</span>");
}

// A bevel: a sunken or raised box, frame or line in the button shadow and highlight colours.
class BevelWidget : public QWidget {
 public:
  BevelWidget(const TDialogComponent& component, QWidget* parent)
      : QWidget(parent), component_(component) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    std::int32_t shadow = 0, highlight = 0;
    TextToColor("clBtnShadow", shadow);
    TextToColor("clBtnHighlight", highlight);
    const bool lowered = component_.TextValue("Style") != "bsRaised";
    // The first colour runs along the top and left, the second along the bottom and right.
    QColor first = ToQColor(lowered ? shadow : highlight);
    QColor second = ToQColor(lowered ? highlight : shadow);
    const int w = width(), h = height();
    const auto line = [&](const QColor& color, int x1, int y1, int x2, int y2) {
      painter.setPen(color);
      painter.drawLine(x1, y1, x2, y2);
    };
    const auto box = [&](int left, int top, int right, int bottom) {
      line(first, left, bottom, left, top);
      line(first, left, top, right, top);
      line(second, right, top, right, bottom);
      line(second, right, bottom, left, bottom);
    };
    const std::string shape = component_.TextValue("Shape");
    if (shape == "bsFrame") {
      std::swap(first, second);
      box(1, 1, w - 1, h - 1);
      std::swap(first, second);
      second = first;
      box(0, 0, w - 2, h - 2);
    } else if (shape == "bsTopLine") {
      line(first, 0, 0, w, 0);
      line(second, 0, 1, w, 1);
    } else if (shape == "bsBottomLine") {
      line(first, 0, h - 2, w, h - 2);
      line(second, 0, h - 1, w, h - 1);
    } else if (shape == "bsLeftLine") {
      line(first, 0, 0, 0, h);
      line(second, 1, 0, 1, h);
    } else if (shape == "bsRightLine") {
      line(first, w - 2, 0, w - 2, h);
      line(second, w - 1, 0, w - 1, h);
    } else if (shape != "bsSpacer") {
      box(0, 0, w - 1, h - 1);
    }
  }

 private:
  const TDialogComponent& component_;
};

// The depth of a folder list's row, which the row is indented by.
constexpr int kFolderLevelRole = Qt::UserRole + 1;
constexpr int kFolderIndent = 10;

class FolderLevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    indented.rect.setLeft(option.rect.left() +
                          index.data(kFolderLevelRole).toInt() * kFolderIndent);
    QStyledItemDelegate::paint(painter, indented, index);
  }
};

// A folder list as the system draws it: each folder on the way down open and one step further
// in, the folders inside the current one closed, one step below it.
void DecorateFolderList(QListWidget& list, const TDialogComponent& component) {
  // The rows on the way: the root and each folder below it, one a part of the path.
  int depth = 0;
  const std::string folder = component.TextValue("Directory");
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '\\' && (i == 0 || folder[i - 1] == '\\')) ++depth;
  }
  const QIcon open = list.style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = list.style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (int i = 0; i < list.count(); ++i) {
    QListWidgetItem* row = list.item(i);
    row->setIcon(i < depth ? open : closed);
    row->setData(kFolderLevelRole, std::min(i, depth));
  }
}

QIcon DriveIcon(const QStyle& style, char letter) {
  const std::optional<platform::DriveMapping> drive =
      platform::FindDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  const platform::DriveType type = drive ? drive->type : platform::DriveType::Fixed;
  return style.standardIcon(type == platform::DriveType::CdRom       ? QStyle::SP_DriveCDIcon
                            : type == platform::DriveType::Remote    ? QStyle::SP_DriveNetIcon
                            : type == platform::DriveType::Removable ? QStyle::SP_DriveFDIcon
                                                                     : QStyle::SP_DriveHDIcon);
}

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

// The mask of a masked edit (none for another edit).
TEditMask MaskOf(const TDialogComponent& component) {
  if (!component.Class().InheritsFrom("TMaskEdit")) return {};
  return ParseEditMask(component.TextValue("EditMask"));
}

// The text an edit holds as its component keeps it.
std::string EditText(const TDialogComponent& component, const QLineEdit& edit) {
  const TEditMask mask = MaskOf(component);
  return mask.Empty() ? edit.text().toStdString() : MaskedEditText(mask, edit.displayText());
}

// Shows a stored text in an edit. A masked edit takes it place by place: a literal of the text
// that stands where the mask has it is passed over, a space leaves a place blank (Qt's own
// setText would close such a gap).
void ShowEditText(const TDialogComponent& component, QLineEdit& edit, const std::string& text) {
  const TEditMask mask = MaskOf(component);
  const QString value = Q(text);
  edit.setText(mask.Empty() ? value : QString());
  if (mask.Empty()) return;
  const QString empty = edit.displayText();  // the literals and the blanks
  qsizetype next = 0;
  for (qsizetype place = 0; place < empty.size() && next < value.size(); ++place) {
    if (!mask.Free[static_cast<std::size_t>(place)]) {
      if (value[next] == empty[place]) ++next;
      continue;
    }
    const QChar c = value[next++];
    if (c == u' ') continue;
    edit.setCursorPosition(static_cast<int>(place));
    edit.insert(QString(c));
  }
  edit.setCursorPosition(0);
}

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

void FillTree(QTreeWidget* tree, const std::vector<TTreeNodeRow>& rows, bool images) {
  tree->clear();
  if (images) tree->setIconSize(FeatureImage(0).size());
  std::vector<QTreeWidgetItem*> path;  // the last item of each level
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TTreeNodeRow& row = rows[i];
    const std::size_t level =
        std::min<std::size_t>(static_cast<std::size_t>(row.Level), path.size());
    path.resize(level);
    auto* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(path.back());
    item->setText(0, Q(row.Text));
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    if (images && row.Image >= 0) item->setIcon(0, QIcon(FeatureImage(row.Image)));
    path.push_back(item);
  }
  tree->expandAll();
}

QTreeWidgetItem* TreeItemAt(QTreeWidget* tree, int node) {
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    if ((*it)->data(0, Qt::UserRole).toInt() == node) return *it;
  }
  return nullptr;
}

// The PNG button's image slots by property.
constexpr std::pair<const char*, TPngSlot> kPngSlots[] = {{"PngImage.Data", kPngNormal},
                                                          {"PngImageDisabled.Data", kPngDisabled},
                                                          {"PngImageDown.Data", kPngDown},
                                                          {"PngImageHot.Data", kPngHot}};

bool IsPictureProperty(std::string_view property) {
  for (const auto& [name, slot] : kPngSlots) {
    if (AsciiEqualsIgnoringCase(property, name)) return true;
  }
  return AsciiEqualsIgnoringCase(property, "Picture.Data") ||
         AsciiEqualsIgnoringCase(property, "Glyph.Data");
}

// What a PNG button on the form's glass margin erases its background with: the caption's
// gradient colour of an active or inactive window (no desktop composition here).
std::optional<QColor> PngButtonBackground(const TFormModel& model, const TDialogComponent& button,
                                          const QWidget& widget) {
  const TDialogComponent& form = model.Form();
  const TGlassFrame glass{form.BooleanValue("GlassFrame.Enabled"),
                          static_cast<int>(form.IntegerValue("GlassFrame.Left")),
                          static_cast<int>(form.IntegerValue("GlassFrame.Top")),
                          static_cast<int>(form.IntegerValue("GlassFrame.Right")),
                          static_cast<int>(form.IntegerValue("GlassFrame.Bottom")),
                          form.BooleanValue("GlassFrame.SheetOfGlass")};
  const QWidget* window = widget.window();
  TPngEraseFacts facts;
  facts.VistaOrLater = IsWindowsVistaOrLater();
  facts.CompositionEnabled = DesktopCompositionEnabled();
  facts.ParentIsForm = button.ParentControl() == nullptr;
  facts.OnGlassMargin = IsOnGlassMargin(glass, window->width(), window->height(), widget.x(),
                                        widget.y(), widget.width(), widget.height());
  facts.FormHasWindowIsActive = form.Class().FindProperty("WindowIsActive") != nullptr;
  facts.WindowIsActive = form.BooleanValue("WindowIsActive");
  std::int32_t color = 0;
  switch (PngButtonErase(facts)) {
    case TPngErase::ActiveCaption:
      TextToColor("clGradientActiveCaption", color);
      return ToQColor(color);
    case TPngErase::InactiveCaption:
      TextToColor("clGradientInactiveCaption", color);
      return ToQColor(color);
    default:
      return std::nullopt;
  }
}

// The PNG buttons; null for another class.
QWidget* CreatePngButton(const TFormModel& model, const TDialogComponent& component,
                         QWidget* parent) {
  const TClassInfo& cls = component.Class();
  if (!cls.InheritsFrom("TAeroPngButton")) return nullptr;
  TAeroPngButton* button = nullptr;
  if (cls.InheritsFrom("TAeroBackButton")) {
    const int dpi = parent != nullptr ? parent->logicalDpiX() : 96;
    button = new TAeroBackButton(dpi, parent);
  } else {
    button = new TAeroPngButton(parent);
  }
  button->GlassBackground = [&model, &component, button] {
    return PngButtonBackground(model, component, *button);
  };
  return button;
}

// A click in a track bar's channel moves the thumb a page toward the click, as the system's
// track bar does (some desktop styles jump to the click instead).
class TTrackBarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::NoButton;
    if (hint == SH_Slider_PageSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

QStyle* TrackBarStyle() {
  static QStyle* style = [] {
    auto* made = new TTrackBarStyle();
    made->setParent(QCoreApplication::instance());
    return made;
  }();
  return style;
}

std::exception_ptr& KeptError() {
  static std::exception_ptr kept;
  return kept;
}

}  // namespace

void RunGuarded(const std::function<void()>& code) {
  try {
    code();
  } catch (...) {
    if (!KeptError()) KeptError() = std::current_exception();
  }
}

void RethrowKeptError() {
  std::exception_ptr error = std::exchange(KeptError(), nullptr);
  if (error) std::rethrow_exception(error);
}

bool HasKeptError() { return KeptError() != nullptr; }

QImage DecodePicture(const TDialogComponent& component, std::string_view property) {
  const TFormValue* value = component.Stored(property);
  if (value == nullptr) return {};
  const auto fail = [&]() -> QImage {
    throw EFormReadError("Error reading " + component.Name() + "." + std::string(property) + ": " +
                         std::string(kInvalidPropertyValue));
  };
  if (value->Type != TValueType::vaBinary) fail();
  // Picture.Data names its graphic class first; an image or glyph property holds the graphic.
  const bool hasClassName = AsciiEqualsIgnoringCase(property, "Picture.Data");
  TPictureData picture;
  try {
    picture = SplitPictureData(value->Text, hasClassName);
  } catch (const EFormReadError&) {
    fail();
  }
  if (picture.Bytes.empty()) return {};
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(picture.Bytes.data()),
                                  static_cast<int>(picture.Bytes.size()));
  if (image.isNull()) fail();
  return image;
}

QPixmap FeatureImage(int index) {
  if (index < 0 || index > 5) return {};
  QPixmap pixmap(32, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool installed = index == 1 || index == 4 || index == 5;
  // A drive: grey box with a light front; a second drive behind for "with sub-features".
  const auto drive = [&](int x, int y) {
    painter.setPen(QColor(0x50, 0x50, 0x50));
    painter.setBrush(QColor(0xC8, 0xC8, 0xC8));
    painter.drawRect(x, y, 12, 7);
    painter.setPen(installed ? QColor(0x20, 0xA0, 0x20) : QColor(0x80, 0x80, 0x80));
    painter.drawLine(x + 8, y + 5, x + 10, y + 5);
  };
  if (index == 3 || index == 5) drive(6, 3);
  drive(3, 6);
  if (!installed) {
    QPen cross(QColor(0xD0, 0x10, 0x10), 2);
    painter.setPen(cross);
    painter.drawLine(17, 4, 25, 12);
    painter.drawLine(25, 4, 17, 12);
  } else if (index == 1) {
    painter.setPen(QPen(QColor(0x10, 0x90, 0x10), 2));
    painter.drawLine(17, 9, 20, 12);
    painter.drawLine(20, 12, 27, 3);
  }
  return pixmap;
}

TFormView::TFormView(TFormModel& model) : model_(model) {
  window_ = std::make_unique<FormWindow>(model_.Form());
  widgets_[&model_.Form()] = window_.get();
  for (const auto& component : model_.Components()) Create(*component);
  ApplyAll(model_.Form());
  for (const auto& component : model_.Components()) ApplyAll(*component);
  AlignChildren(nullptr);
  for (const auto& component : model_.Components()) AlignChildren(component.get());
  ApplyTabOrder();
  model_.PropertyChanged = [this](TDialogComponent& component, std::string_view property) {
    Apply(component, property);
  };
  model_.ComponentAdded = [this](TDialogComponent& component) {
    Create(component);
    ApplyAll(component);
    // Drawn on the form beneath the page's controls.
    if (QWidget* widget = WidgetOf(component)) widget->lower();
  };
  loading_ = false;
}

TFormView::~TFormView() {
  model_.PropertyChanged = nullptr;
  model_.ComponentAdded = nullptr;
}

QWidget* TFormView::WidgetOf(const TDialogComponent& component) const {
  const auto found = widgets_.find(&component);
  return found == widgets_.end() ? nullptr : found->second;
}

// Tab walks the page's tab chain; a windowed control without TabStop takes the focus only from a
// click.
void TFormView::ApplyTabOrder() {
  for (const auto& component : model_.Components()) {
    QWidget* widget = WidgetOf(*component);
    if (widget == nullptr || !component->Class().IsWindowed()) continue;
    if (!component->BooleanValue("TabStop") && (widget->focusPolicy() & Qt::TabFocus)) {
      widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
    }
  }
  QWidget* previous = nullptr;
  for (TDialogComponent* component : TabChain(model_)) {
    QWidget* widget = WidgetOf(*component);
    if (widget == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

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
  if (cls.Widget == TWidgetKind::None) return;
  TDialogComponent* parentComponent = component.ParentControl();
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
        static_cast<QListWidget*>(widget)->setItemDelegate(new FolderLevelDelegate(widget));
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
      widget = new BevelWidget(component, parent);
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
      widget = new ShapeWidget(component, parent);
      break;
    case TWidgetKind::Progress:
    case TWidgetKind::Gauge:
      widget = new QProgressBar(parent);
      break;
    case TWidgetKind::PageControl:
      widget = new QTabWidget(parent);
      break;
    case TWidgetKind::TabSheet: {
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
    case TWidgetKind::None:
    case TWidgetKind::Form:
      return;
  }
  widget->setObjectName(Q(component.Name()));
  widgets_[&component] = widget;
  Connect(component, widget);
}

void TFormView::ApplyAll(TDialogComponent& component) {
  if (WidgetOf(component) == nullptr) return;
  for (const char* property :
       {"Left",      "Font.Name",    "Color",         "Caption",           "EditMask",
        "Text",      "Enabled",      "Visible",       "Items.Strings",     "Lines.Strings",
        "Checked",   "Picture.Data", "PngImage.Data", "Glyph.Data",        "Position",
        "ItemIndex", "MaxLength",    "ReadOnly",      "TreeNodes.Strings", "ScrollBars",
        "PageSize",  "CommonAVI"}) {
    Apply(component, property);
  }
  // The PNG button's other images.
  for (const char* property : {"PngImageDisabled.Data", "PngImageDown.Data", "PngImageHot.Data"}) {
    Apply(component, property);
  }
}

void TFormView::Apply(TDialogComponent& component, std::string_view property) {
  QWidget* widget = WidgetOf(component);
  if (widget == nullptr) return;
  const bool wasSyncing = syncing_;
  syncing_ = true;
  const TClassInfo& cls = component.Class();
  const auto is = [&](std::string_view name) { return AsciiEqualsIgnoringCase(property, name); };
  const bool isForm = &component == &model_.Form();

  if (is("Left") || is("Top") || is("Width") || is("Height") || is("ClientWidth") ||
      is("ClientHeight")) {
    if (isForm) {
      const int width =
          static_cast<int>(component.Stored("ClientWidth") ? component.IntegerValue("ClientWidth")
                                                           : component.IntegerValue("Width"));
      const int height =
          static_cast<int>(component.Stored("ClientHeight") ? component.IntegerValue("ClientHeight")
                                                            : component.IntegerValue("Height"));
      widget->setFixedSize(width, height);
    } else if (cls.Widget != TWidgetKind::TabSheet) {
      widget->setGeometry(static_cast<int>(component.IntegerValue("Left")),
                          static_cast<int>(component.IntegerValue("Top")),
                          static_cast<int>(component.IntegerValue("Width")),
                          static_cast<int>(component.IntegerValue("Height")));
    }
  } else if (property.rfind("Font.", 0) == 0 || is("ParentFont")) {
    if (isForm || !component.BooleanValue("ParentFont")) {
      QFont font = widget->font();
      const std::string name = component.TextValue("Font.Name");
      font.setFamily(Q(name.empty() ? "MS Sans Serif" : name));
      // A negative height is a pixel size; a positive one is the cell height, leading included.
      std::int64_t height =
          component.Stored("Font.Height") ? component.IntegerValue("Font.Height") : -11;
      font.setPixelSize(
          static_cast<int>(height < 0 ? -height : std::max<std::int64_t>(1, height * 4 / 5)));
      const TFormValue* style = component.Stored("Font.Style");
      const auto has = [&](std::string_view member) {
        if (style == nullptr) return false;
        for (const std::string& m : style->Set) {
          if (m == member) return true;
        }
        return false;
      };
      font.setBold(has("fsBold"));
      font.setItalic(has("fsItalic"));
      font.setUnderline(has("fsUnderline"));
      font.setStrikeOut(has("fsStrikeOut"));
      widget->setFont(font);
      // A label sized to its text follows its font.
      if (!loading_ && cls.InheritsFrom("TLabel")) Apply(component, "Caption");
      QColor text;
      if (component.Stored("Font.Color") && ColorOf(component, "Font.Color", text)) {
        // Only the active and inactive colours: a disabled control keeps the style's greyed
        // text whatever its font colour, as the controls' children inherit this palette too.
        QPalette palette = widget->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
          palette.setColor(group, QPalette::WindowText, text);
          palette.setColor(group, QPalette::Text, text);
          palette.setColor(group, QPalette::ButtonText, text);
        }
        widget->setPalette(palette);
      }
    }
  } else if (is("Color") || is("ParentColor")) {
    QColor color;
    const bool own = isForm || component.Stored("Color") != nullptr ||
                     (cls.FindProperty("ParentColor") && !component.BooleanValue("ParentColor"));
    const bool transparent = component.BooleanValue("Transparent");
    if (own && !transparent && cls.Widget != TWidgetKind::Shape &&
        ColorOf(component, "Color", color)) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Window, color);
      palette.setColor(QPalette::Base, color);
      palette.setColor(QPalette::Button, color);
      widget->setPalette(palette);
      widget->setAutoFillBackground(
          cls.Widget == TWidgetKind::Form || cls.Widget == TWidgetKind::Panel ||
          cls.Widget == TWidgetKind::Placeholder || cls.Widget == TWidgetKind::Label ||
          cls.Widget == TWidgetKind::GroupBox || cls.Widget == TWidgetKind::TabSheet || isForm);
    }
  } else if ((is("Caption") || is("Text")) && !cls.FindProperty(property) &&
             component.Stored(property) == nullptr) {
    // Not a property of this class: nothing to show.
  } else if (is("Caption") || is("Text")) {
    const std::string text = component.TextValue(property);
    if (isForm) {
      if (is("Caption")) widget->setWindowTitle(Q(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      if (cls.Widget == TWidgetKind::Label) {
        SetLabelCaption(label, text, component.BooleanValue("ShowAccelChar"));
        label->setWordWrap(component.BooleanValue("WordWrap"));
        const std::string align = component.TextValue("Alignment");
        Qt::Alignment h = align == "taCenter"         ? Qt::AlignHCenter
                          : align == "taRightJustify" ? Qt::AlignRight
                                                      : Qt::AlignLeft;
        const std::string layout = component.TextValue("Layout");
        Qt::Alignment v = layout == "tlCenter"   ? Qt::AlignVCenter
                          : layout == "tlBottom" ? Qt::AlignBottom
                                                 : Qt::AlignTop;
        label->setAlignment(h | v);
        if (cls.InheritsFrom("TGlowLabel")) {
          // The text keeps the glow's margin from the sides it is aligned to.
          const TGlowOffset glow = GlowTextOffset(
              component.BooleanValue("Glow"), static_cast<int>(component.IntegerValue("GlowSize")),
              h == Qt::AlignHCenter ? TGlowAlign::Center
              : h == Qt::AlignRight ? TGlowAlign::Right
                                    : TGlowAlign::Left,
              v == Qt::AlignVCenter  ? TGlowLayout::Center
              : v == Qt::AlignBottom ? TGlowLayout::Bottom
                                     : TGlowLayout::Top);
          label->setContentsMargins(glow.Left, glow.Top, glow.Right, glow.Bottom);
        }
        if (cls.InheritsFrom("TLabel")) AdjustLabelBounds(component, *label);
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      if (EditText(component, *edit) != text) ShowEditText(component, *edit, text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      if (is("Text") && combo->currentText() != Q(text)) {
        if (combo->isEditable()) {
          combo->setEditText(Q(text));
        } else {
          const int index = combo->findText(Q(text));
          combo->setCurrentIndex(index);
        }
      }
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(Q(text));
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setTitle(Q(text));
    } else if (cls.Widget == TWidgetKind::TabSheet) {
      if (auto* tabs = qobject_cast<QTabWidget*>(
              widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr)) {
        tabs->setTabText(tabs->indexOf(widget), Q(text));
      }
    } else if (cls.Widget == TWidgetKind::Panel || cls.Widget == TWidgetKind::Placeholder) {
      // A panel shows its caption centred, and so does a Flash frame without a movie (what it
      // says instead); a child label does the drawing.
      auto* label = widget->findChild<QLabel*>("__caption", Qt::FindDirectChildrenOnly);
      if (label == nullptr && !text.empty()) {
        label = new QLabel(widget);
        label->setObjectName("__caption");
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setWordWrap(cls.Widget == TWidgetKind::Placeholder);
        label->lower();
        label->show();  // also when the caption comes while the page is shown
      }
      if (label != nullptr) {
        label->setText(Q(text));
        label->setGeometry(widget->rect());
      }
    }
  } else if (is("Glow") || is("GlowSize") || is("ShowAccelChar") || is("AutoSize") ||
             is("WordWrap") || is("Alignment") || is("Layout")) {
    Apply(component, "Caption");
  } else if (is("Enabled")) {
    widget->setEnabled(component.BooleanValue("Enabled"));
  } else if (is("Visible")) {
    if (!isForm) widget->setVisible(component.BooleanValue("Visible"));
  } else if (is("Items.Strings")) {
    const std::vector<std::string> items = Lines(component, "Items.Strings");
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      list->clear();
      for (const std::string& item : items) {
        auto* row = new QListWidgetItem(Q(item), list);
        if (cls.Widget == TWidgetKind::CheckListBox) {
          row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
          row->setCheckState(Qt::Unchecked);
        }
      }
      list->setSelectionMode(component.BooleanValue("MultiSelect")
                                 ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
      if (cls.InheritsFrom("TDirectoryListBox")) DecorateFolderList(*list, component);
      Apply(component, kCheckMarksProperty);
      Apply(component, kSelectedItemsProperty);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      combo->clear();
      for (const std::string& item : items) {
        if (cls.InheritsFrom("TDriveComboBox") && !item.empty()) {
          combo->addItem(DriveIcon(*combo->style(), item[0]), Q(item));
        } else {
          combo->addItem(Q(item));
        }
      }
      combo->setEditable(component.TextValue("Style") == "csDropDown" ||
                         component.TextValue("Style") == "csSimple");
      combo->setCurrentIndex(-1);
      Apply(component, "ItemIndex");
      Apply(component, "Text");
    }
  } else if (is(kSelectedItemsProperty)) {
    auto* list = qobject_cast<QListWidget*>(widget);
    const TFormValue* stored = component.Stored(kSelectedItemsProperty);
    if (list != nullptr && stored != nullptr && component.BooleanValue("MultiSelect")) {
      const std::vector<std::string> marks = StringListLines(*stored);
      for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setSelected(static_cast<std::size_t>(i) < marks.size() && marks[i] == "1");
      }
    }
  } else if (is(kCheckMarksProperty)) {
    auto* list = qobject_cast<QListWidget*>(widget);
    const TFormValue* stored = component.Stored(kCheckMarksProperty);
    if (list != nullptr && cls.Widget == TWidgetKind::CheckListBox) {
      const std::vector<std::string> marks =
          stored ? StringListLines(*stored) : std::vector<std::string>();
      for (int i = 0; i < list->count(); ++i) {
        const bool on = static_cast<std::size_t>(i) < marks.size() && marks[i] == "1";
        list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      }
    }
  } else if (is("Lines.Strings")) {
    const QString text = Q(Join(Lines(component, "Lines.Strings")));
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      if (memo->toPlainText() != text) memo->setPlainText(text);
      memo->setLineWrapMode(component.BooleanValue("WordWrap") ? QPlainTextEdit::WidgetWidth
                                                               : QPlainTextEdit::NoWrap);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
      // A rich edit shows rich text formatted; the model keeps its source.
      const std::string source = text.toStdString();
      if (LooksLikeRtf(source) && !component.BooleanValue("PlainText")) {
        if (rich->property("qovRtfSource").toString() != text) {
          ReadRtf(source, *rich->document());
          rich->setProperty("qovRtfSource", text);
          // The text opens at its start (the edit's cursor moved along with what was read).
          rich->moveCursor(QTextCursor::Start);
        }
      } else if (rich->toPlainText() != text || rich->property("qovRtfSource").isValid()) {
        rich->setProperty("qovRtfSource", QVariant());
        rich->setPlainText(text);
      }
    }
  } else if (is("Checked") || is("State")) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->isCheckable()) button->setChecked(component.BooleanValue("Checked"));
    }
  } else if (IsPictureProperty(property) && component.Stored(property) != nullptr) {
    const QImage image = DecodePicture(component, property);
    if (auto* png = dynamic_cast<TAeroPngButton*>(widget)) {
      for (const auto& [name, slot] : kPngSlots) {
        if (is(name)) png->SetPngImage(slot, image);
      }
    } else if (auto* picture = dynamic_cast<TAeroPngImage*>(widget)) {
      picture->SetPngImage(image);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setPixmap(QPixmap::fromImage(image));
      label->setScaledContents(component.BooleanValue("Stretch"));
      label->setAlignment(component.BooleanValue("Center") ? Qt::AlignCenter
                                                           : Qt::AlignLeft | Qt::AlignTop);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setIcon(QIcon(QPixmap::fromImage(image)));
      button->setIconSize(image.size());
    }
  } else if (is("Position") || is("Min") || is("Max") || is("Progress") || is("MinValue") ||
             is("MaxValue")) {
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
      const bool gauge = cls.Widget == TWidgetKind::Gauge;
      const int min = static_cast<int>(component.IntegerValue(gauge ? "MinValue" : "Min"));
      const int max = static_cast<int>(component.IntegerValue(gauge ? "MaxValue" : "Max"));
      bar->setRange(min, max);
      // A value outside the range fills or empties the bar (Qt would keep the last one).
      const std::int64_t value = component.IntegerValue(gauge ? "Progress" : "Position");
      bar->setValue(static_cast<int>(std::clamp<std::int64_t>(value, min, std::max(min, max))));
      bar->setTextVisible(gauge && component.BooleanValue("ShowText"));
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
      slider->setRange(static_cast<int>(component.IntegerValue("Min")),
                       static_cast<int>(component.IntegerValue("Max")));
      slider->setValue(static_cast<int>(component.IntegerValue("Position")));
    } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
      spin->setRange(static_cast<int>(component.IntegerValue("Min")),
                     static_cast<int>(component.IntegerValue("Max")));
      spin->setValue(static_cast<int>(component.IntegerValue("Position")));
    }
  } else if (is("ItemIndex")) {
    const int index = static_cast<int>(component.IntegerValue("ItemIndex"));
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      // A multi-selection list keeps its selected items; the index only moves the focus.
      if (component.BooleanValue("MultiSelect")) {
        list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
      } else {
        list->setCurrentRow(index);
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      if (index >= 0) combo->setCurrentIndex(index);
    }
  } else if (is("PageSize") || is("LineSize") || is("Frequency") || is("TickMarks") ||
             is("TickStyle") || is("Orientation")) {
    if (auto* slider = qobject_cast<QSlider*>(widget)) {
      const bool vertical = component.TextValue("Orientation") == "trVertical";
      slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
      slider->setPageStep(static_cast<int>(component.IntegerValue("PageSize")));
      slider->setSingleStep(static_cast<int>(component.IntegerValue("LineSize")));
      slider->setTickInterval(static_cast<int>(component.IntegerValue("Frequency")));
      const std::string marks = component.TextValue("TickMarks");
      slider->setTickPosition(component.TextValue("TickStyle") == "tsNone" ? QSlider::NoTicks
                              : marks == "tmTopLeft"                       ? QSlider::TicksAbove
                              : marks == "tmBoth"                          ? QSlider::TicksBothSides
                                                                           : QSlider::TicksBelow);
    }
  } else if (is("Active") || is("CommonAVI") || is("Repetitions")) {
    if (auto* animation = dynamic_cast<TCommonAnimation*>(widget)) {
      animation->SetKind(component.TextValue("CommonAVI"));
      animation->SetRepetitions(static_cast<int>(component.IntegerValue("Repetitions")));
      animation->SetActive(component.BooleanValue("Active"));
    }
  } else if (is("EditMask")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setInputMask(MaskOf(component).QtMask);
      ShowEditText(component, *edit, component.TextValue("Text"));
    }
  } else if (is("MaxLength")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      const auto length = component.IntegerValue("MaxLength");
      edit->setMaxLength(length > 0 ? static_cast<int>(length) : 32767);
    }
  } else if (is("ScrollBars")) {
    // A memo shows the bars it was given (its preparation adds those its text needs).
    if (auto* memo = qobject_cast<QAbstractScrollArea*>(widget);
        memo != nullptr &&
        (cls.Widget == TWidgetKind::Memo || cls.Widget == TWidgetKind::RichText)) {
      const std::string bars = component.TextValue("ScrollBars");
      const bool both = bars == "ssBoth";
      memo->setHorizontalScrollBarPolicy(both || bars == "ssHorizontal" ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
      memo->setVerticalScrollBarPolicy(both || bars == "ssVertical" ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
    }
  } else if (is("ReadOnly") || is("PasswordChar")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setReadOnly(component.BooleanValue("ReadOnly"));
      const std::string mask = component.TextValue("PasswordChar");
      edit->setEchoMode(mask.empty() || mask == "#0" ? QLineEdit::Normal : QLineEdit::Password);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
      memo->setReadOnly(component.BooleanValue("ReadOnly"));
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget);
               rich != nullptr && qobject_cast<QTextBrowser*>(widget) == nullptr) {
      // An HTML viewer has no ReadOnly: it stays a browser, whose links take clicks.
      rich->setReadOnly(component.BooleanValue("ReadOnly"));
    }
  } else if (is(kTreeNodesProperty) || is(kSelectedNodeProperty)) {
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      if (is(kTreeNodesProperty)) {
        FillTree(tree, TreeNodeRows(component), component.Stored("Images") != nullptr);
      }
      const TFormValue* selected = component.Stored(kSelectedNodeProperty);
      tree->setCurrentItem(
          selected
              ? TreeItemAt(tree, static_cast<int>(component.IntegerValue(kSelectedNodeProperty)))
              : nullptr);
    }
  } else if (is("Align")) {
    AlignChildren(component.ParentControl());
  } else if (isForm && (is("WindowIsActive") || property.rfind("GlassFrame.", 0) == 0)) {
    // What the controls on the glass margin paint with has changed.
    widget->update();
  }
  syncing_ = wasSyncing;
}

// A label sized to its text takes the text's size (a word-wrapped one wraps at its width); a
// glowing label keeps the glow's margin around that on all four sides. The bounds a form file
// stores already hold the margin, so a label read from its file keeps them unless it is sized
// to its text.
void TFormView::AdjustLabelBounds(TDialogComponent& component, const QWidget& label) {
  const auto value = [&](const char* name) {
    return static_cast<int>(component.IntegerValue(name));
  };
  QRect bounds(value("Left"), value("Top"), value("Width"), value("Height"));
  const int glowSize = value("GlowSize");
  const bool glowing = component.Class().InheritsFrom("TGlowLabel") &&
                       IsGlowing(component.BooleanValue("Glow"), glowSize);
  int& added = glowMargins_[&component];
  if (loading_) added = glowing ? GlowMargin(glowSize) : 0;
  bounds.adjust(added, added, -added, -added);
  added = 0;
  if (component.BooleanValue("AutoSize")) {
    std::string text = component.TextValue("Caption");
    if (component.BooleanValue("ShowAccelChar")) text = StripAccelChars(text);
    if (text.empty()) text = " ";  // an empty label keeps the height of a line
    const QFontMetrics metrics(label.font());
    const bool wrap = component.BooleanValue("WordWrap");
    const QSize size =
        metrics
            .boundingRect(QRect(0, 0, wrap ? std::max(bounds.width(), 1) : 0, 0),
                          Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0), Q(text))
            .size();
    const int right = bounds.left() + bounds.width();
    bounds.setSize(size);
    if (component.TextValue("Alignment") == "taRightJustify") {
      bounds.moveLeft(right - size.width());
    }
  }
  if (glowing) {
    added = GlowMargin(glowSize);
    bounds.adjust(-added, -added, added, added);
  }
  const std::pair<const char*, int> edges[] = {{"Left", bounds.left()},
                                               {"Top", bounds.top()},
                                               {"Width", bounds.width()},
                                               {"Height", bounds.height()}};
  bool moved = false;
  for (const auto& [name, edge] : edges) {
    if (value(name) == edge) continue;
    model_.SetValue(component, name, TFormValue::Integer(edge));
    moved = true;
  }
  if (moved && loading_) Apply(component, "Left");  // the view does not follow the model yet
}

void TFormView::AlignChildren(TDialogComponent* parent) {
  QWidget* container = parent ? WidgetOf(*parent) : window_.get();
  if (container == nullptr) return;
  QRect free(QPoint(0, 0),
             parent ? container->size() : container->minimumSize().expandedTo(container->size()));
  for (const auto& child : model_.Components()) {
    if (child->ParentControl() != parent) continue;
    QWidget* widget = WidgetOf(*child);
    const std::string align = child->TextValue("Align");
    if (widget == nullptr || align == "alNone" || align == "alCustom" || align.empty()) continue;
    const int w = widget->width(), h = widget->height();
    if (align == "alTop") {
      widget->setGeometry(free.left(), free.top(), free.width(), h);
      free.setTop(free.top() + h);
    } else if (align == "alBottom") {
      widget->setGeometry(free.left(), free.bottom() + 1 - h, free.width(), h);
      free.setBottom(free.bottom() - h);
    } else if (align == "alLeft") {
      widget->setGeometry(free.left(), free.top(), w, free.height());
      free.setLeft(free.left() + w);
    } else if (align == "alRight") {
      widget->setGeometry(free.right() + 1 - w, free.top(), w, free.height());
      free.setRight(free.right() - w);
    } else if (align == "alClient") {
      widget->setGeometry(free);
    }
  }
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
