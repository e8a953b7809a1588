#include "wizard/controls/drawn_widgets.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/files/path_mapper.h"
#include "wizard/controls/AeroButtons.h"
#include "wizard/controls/widget_factory.h"

namespace qov::wizard {

namespace {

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

// A dialog frame has no minimise or maximise button whatever BorderIcons says; other frames show
// those BorderIcons asks for.
Qt::WindowFlags FormWindowFlags(const TDialogComponent& form) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  const TFormValue* icons = form.Stored("BorderIcons");
  const auto has = [&](std::string_view icon) {
    if (icons == nullptr) return icon != "biHelp";  // the class's default: all but help
    return std::find(icons->Set.begin(), icons->Set.end(), icon) != icons->Set.end();
  };
  if (has("biSystemMenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (form.TextValue("BorderStyle") != "bsDialog") {
    if (has("biMinimize")) flags |= Qt::WindowMinimizeButtonHint;
    if (has("biMaximize")) flags |= Qt::WindowMaximizeButtonHint;
  }
  return flags;
}

// The form's window. Where the system would draw glass but draws none (a themed desktop without
// composition, which is every desktop here), the glass margins show the caption's gradient
// colour of an active or inactive window.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(const TDialogComponent& form)
      : QWidget(nullptr, FormWindowFlags(form)), form_(form) {}

 protected:
  // A page keeps its size (its form's, or the one its preparation sets): a resize from outside,
  // a window manager's that ignored the fixed size, is undone.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
      const QSize fixed = minimumSize();
      if (fixed != maximumSize() || windowHandle() == nullptr) return;
      if (windowHandle()->size() != fixed) windowHandle()->resize(fixed);
    });
  }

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

}  // namespace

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

std::unique_ptr<QWidget> CreateFormWindow(const TDialogComponent& form) {
  return std::make_unique<FormWindow>(form);
}

QWidget* CreateShape(const TDialogComponent& component, QWidget* parent) {
  return new ShapeWidget(component, parent);
}

QWidget* CreateBevel(const TDialogComponent& component, QWidget* parent) {
  return new BevelWidget(component, parent);
}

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

QStyle* TrackBarStyle() {
  static QStyle* style = [] {
    auto* made = new TTrackBarStyle();
    made->setParent(QCoreApplication::instance());
    return made;
  }();
  return style;
}

QStyledItemDelegate* CreateFolderLevelDelegate(QObject* parent) {
  return new FolderLevelDelegate(parent);
}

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

}  // namespace qov::wizard
