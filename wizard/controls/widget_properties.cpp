// How the widgets show their components' properties: each property as the view applies it when
// the form is built and whenever the model changes it.

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/text/text.h"
#include "wizard/controls/AeroButtons.h"
#include "wizard/controls/AeroPngImage.h"
#include "wizard/controls/GlowLabel.h"
#include "wizard/controls/accelerators.h"
#include "wizard/controls/common_animation.h"
#include "wizard/controls/drawn_widgets.h"
#include "wizard/controls/edit_mask.h"
#include "wizard/controls/rtf_reader.h"
#include "wizard/controls/widget_factory.h"

namespace qov::wizard {

namespace {

using platform::AsciiEqualsIgnoringCase;

// Converts a model string to a QString, reading its bytes as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Returns an empty list when the property is not stored, so callers can loop over the result
// without checking first.
std::vector<std::string> Lines(const TDialogComponent& c, std::string_view property) {
  const TFormValue* v = c.Stored(property);
  return v == nullptr ? std::vector<std::string>() : StringListLines(*v);
}

// Puts a newline between lines but none after the last one. For example, {"a", "b"} gives "a\nb",
// and an empty list gives "".
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\n";
    text += lines[i];
  }
  return text;
}

// A label's caption as it is drawn: "&&" shows one "&" and "&X" makes X the label's letter,
// unless the label's ShowAccelChar is False. The letter is underlined once Alt was pressed in the
// window. Rich text only where a "&" asks for it; every other caption is shown as plain text
// (never read as HTML).
void SetLabelCaption(QLabel* label, const std::string& caption, bool showAccelChar) {
  const QString text = Q(caption);
  // Both properties are cleared first, so a caption without a letter never keeps the letter or
  // cued text of the caption it replaces.
  label->setProperty(kAccelLetter, QVariant());
  label->setProperty(kCuedCaption, QVariant());
  // Without accelerator handling, or without any "&", the caption is set literally. A "<b>" in it
  // therefore shows as typed.
  if (!showAccelChar || !text.contains('&')) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return;
  }
  // Two HTML forms are built side by side: plain leaves the letter as it is, and cued underlines
  // it. The window can later switch between them without parsing the caption again.
  QString plain, cued;
  QChar letter;
  // Inside rich text, a newline has to become "<br>" to keep the line break. A carriage return is
  // dropped, so a CR LF pair breaks only once.
  const auto escaped = [](QChar c) -> QString {
    if (c == '\n') return "<br>";
    if (c == '\r') return {};
    return QString(c).toHtmlEscaped();
  };
  // For example, "Save &&As &File" gives plain "Save &amp;As File", cued "Save &amp;As
  // <u>F</u>ile", and the letter 'f'.
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      plain += escaped(text[i]);
      cued += escaped(text[i]);
    } else if (i + 1 < text.size()) {
      ++i;
      if (text[i] == '&') {
        plain += "&amp;";
        cued += "&amp;";
        continue;
      }
      // Only the first marked letter becomes the accelerator, stored in lower case. A later "&X"
      // is still underlined in the cued form but is not a second letter.
      if (letter.isNull()) letter = text[i].toLower();
      plain += escaped(text[i]);
      cued += "<u>" + escaped(text[i]) + "</u>";
    }  // a lone "&" at the end shows nothing
  }
  // pre-wrap keeps runs of spaces and word wrapping as they would be in plain text, which HTML
  // would otherwise collapse.
  const QString span = "<span style=\"white-space:pre-wrap\">%1</span>";
  // A caption such as "a && b" finds no letter. It is still shown as rich text, but with no cue
  // stored.
  if (!letter.isNull()) {
    label->setProperty(kAccelLetter, QString(letter));
    label->setProperty(kCuedCaption, span.arg(cued));
  }
  // The window property decides which of the two forms is shown now. The stored cued text lets the
  // window change this later.
  const bool cuesShown = label->window()->property(kKeyboardCuesShown).toBool();
  label->setTextFormat(Qt::RichText);
  label->setText(span.arg(cuesShown ? cued : plain));
}

// A memo wraps its lines unless told not to, or given a horizontal scroll bar to reach them.
bool MemoWraps(const TDialogComponent& memo) {
  // For example, WordWrap True with ssVertical wraps, while WordWrap True with ssBoth does not.
  const std::string bars = memo.TextValue("ScrollBars");
  return memo.BooleanValue("WordWrap") && bars != "ssHorizontal" && bars != "ssBoth";
}

// Rows arrive in tree order, each with its depth. Each row becomes a child of the last item seen
// one level up.
void FillTree(QTreeWidget* tree, const std::vector<TTreeNodeRow>& rows, bool images) {
  tree->clear();
  // Every icon gets the size of image 0, so all the feature images share one icon size.
  if (images) tree->setIconSize(FeatureImage(0).size());
  std::vector<QTreeWidgetItem*> path;  // the last item of each level
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TTreeNodeRow& row = rows[i];
    // A level deeper than the tree so far is clamped. A row at level 3 that follows a level-0 row
    // becomes that row's child, at level 1.
    const std::size_t level =
        std::min<std::size_t>(static_cast<std::size_t>(row.Level), path.size());
    // Dropping the deeper entries makes path.back() the new item's parent. A level of 0 leaves the
    // path empty, so the item goes at the top.
    path.resize(level);
    auto* item = level == 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(path.back());
    item->setText(0, Q(row.Text));
    // The row's index is stored on the item, so TreeItemAt and the node properties can find it by
    // number.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    // A negative image index gives the item no icon.
    if (images && row.Image >= 0) item->setIcon(0, QIcon(FeatureImage(row.Image)));
    path.push_back(item);
  }
  tree->expandAll();
}

// Searches all items in tree order for the stored row index. It returns null when no item has that
// number, for example in an empty tree.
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

// Matches case-insensitively against the four PNG slots, Picture.Data and Glyph.Data.
bool IsPictureProperty(std::string_view property) {
  for (const auto& [name, slot] : kPngSlots) {
    if (AsciiEqualsIgnoringCase(property, name)) return true;
  }
  return AsciiEqualsIgnoringCase(property, "Picture.Data") ||
         AsciiEqualsIgnoringCase(property, "Glyph.Data");
}

}  // namespace

QImage DecodePicture(const TDialogComponent& component, std::string_view property) {
  const TFormValue* value = component.Stored(property);
  // An unstored property gives a null image, not an error.
  if (value == nullptr) return {};
  // This lambda always throws. Its QImage return type only lets it stand where an image is
  // expected.
  const auto fail = [&]() -> QImage {
    throw EFormReadError("Error reading " + component.Name() + "." + std::string(property) + ": " +
                         std::string(kInvalidPropertyValue));
  };
  // Only binary data can hold a picture. A property of any other type fails.
  if (value->Type != TValueType::vaBinary) fail();
  // Picture.Data names its graphic class first; an image or glyph property holds the graphic.
  const bool hasClassName = AsciiEqualsIgnoringCase(property, "Picture.Data");
  TPictureData picture;
  try {
    // An error from splitting the data is replaced by one naming this component and property.
    picture = SplitPictureData(value->Text, hasClassName);
  } catch (const EFormReadError&) {
    fail();
  }
  // Picture data with no bytes gives a null image without an error.
  if (picture.Bytes.empty()) return {};
  // Qt picks the decoder from the bytes themselves, so no format is passed.
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(picture.Bytes.data()),
                                  static_cast<int>(picture.Bytes.size()));
  if (image.isNull()) fail();
  return image;
}

void TFormView::ApplyAll(TDialogComponent& component) {
  // A non-visual component has no widget, so there is nothing to apply.
  if (WidgetOf(component) == nullptr) return;
  // One property per group is enough: "Left" reapplies all six bounds and "Font.Name" the whole
  // font. The font is applied before "Caption", so a label sized to its text is measured in its
  // own font while loading. "Items.Strings" comes before "ItemIndex" so the index points into
  // filled items.
  for (const char* property :
       {"Left",      "Font.Name",    "Color",         "Caption",           "EditMask",
        "Text",      "Enabled",      "Visible",       "Items.Strings",     "Lines.Strings",
        "Checked",   "Picture.Data", "PngImage.Data", "Glyph.Data",        "Position",
        "ItemIndex", "MaxLength",    "ReadOnly",      "TreeNodes.Strings", "ScrollBars",
        "PageSize",  "CommonAVI",    "Indent",        "TextHint"}) {
    Apply(component, property);
  }
  // The PNG button's other images.
  for (const char* property : {"PngImageDisabled.Data", "PngImageDown.Data", "PngImageHot.Data"}) {
    Apply(component, property);
  }
}

// Each call takes exactly one branch, chosen by a case-insensitive name match. A branch that
// depends on other properties reads them all from the model.
void TFormView::Apply(TDialogComponent& component, std::string_view property) {
  QWidget* widget = WidgetOf(component);
  if (widget == nullptr) return;
  // The flag is restored to its earlier value, not simply cleared. A nested Apply, such as the
  // caption one from a font change, then leaves it raised for the outer call.
  const bool wasSyncing = syncing_;
  syncing_ = true;
  const TClassInfo& cls = component.Class();
  const auto is = [&](std::string_view name) { return AsciiEqualsIgnoringCase(property, name); };
  const bool isForm = &component == &model_.Form();

  // Any one of the six bounds properties rereads all of them, so the widget always matches the
  // model's full rectangle.
  if (is("Left") || is("Top") || is("Width") || is("Height") || is("ClientWidth") ||
      is("ClientHeight")) {
    // The form is sized but not moved. ClientWidth and ClientHeight win over Width and Height when
    // they are stored.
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
    // A control with ParentFont True keeps the font Qt passes down from its parent.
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
      // Set members are compared exactly, with case. An unstored style turns off bold, italic,
      // underline and strike-out.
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
      // Font.Color changes the palette only when it is stored and ColorOf can read it. Otherwise
      // the inherited text colour stays.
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
    // The form always uses its own colour. A control does so when it stores Color, or when its
    // class has ParentColor and it is False.
    const bool own = isForm || component.Stored("Color") != nullptr ||
                     (cls.FindProperty("ParentColor") && !component.BooleanValue("ParentColor"));
    const bool transparent = component.BooleanValue("Transparent");
    // Transparent controls, shapes and colours ColorOf cannot read keep the palette they have.
    if (own && !transparent && cls.Widget != TWidgetKind::Shape &&
        ColorOf(component, "Color", color)) {
      QPalette palette = widget->palette();
      palette.setColor(QPalette::Window, color);
      palette.setColor(QPalette::Base, color);
      palette.setColor(QPalette::Button, color);
      widget->setPalette(palette);
      // Only these container kinds fill their whole background. Other widgets use the colour only
      // where their style paints with these roles.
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
      // On the form, Caption becomes the window title and Text is ignored.
      if (is("Caption")) widget->setWindowTitle(Q(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Only a component of the Label kind treats its caption as text. Other components shown by a
      // QLabel, such as pictures, skip this.
      if (cls.Widget == TWidgetKind::Label) {
        SetLabelCaption(label, text, component.BooleanValue("ShowAccelChar"));
        // An object property reads back as its class: the control is named by the stored value.
        const TFormValue* focusControl = component.Stored("FocusControl");
        label->setProperty(kFocusControl,
                           focusControl != nullptr && focusControl->Type == TValueType::vaIdent
                               ? Q(focusControl->Text)
                               : QString());
        // A static text is the system's static control, which wraps words within its box.
        label->setWordWrap(component.BooleanValue("WordWrap") || cls.InheritsFrom("TStaticText"));
        const std::string align = component.TextValue("Alignment");
        // Unknown alignment or layout values fall back to left and top.
        Qt::Alignment h = align == "taCenter"         ? Qt::AlignHCenter
                          : align == "taRightJustify" ? Qt::AlignRight
                                                      : Qt::AlignLeft;
        const std::string layout = component.TextValue("Layout");
        Qt::Alignment v = layout == "tlCenter"   ? Qt::AlignVCenter
                          : layout == "tlBottom" ? Qt::AlignBottom
                                                 : Qt::AlignTop;
        label->setAlignment(h | v);
        // The contents margins hold the text back from the glow edges, matching the alignment just
        // worked out.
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
        // This may write new bounds into the model, so it runs only after the font, wrapping and
        // margins are set.
        if (cls.InheritsFrom("TLabel")) AdjustLabelBounds(component, *label);
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      // The text is rewritten only when it differs from what the edit holds now. Echoing back the
      // user's own input leaves the edit alone.
      if (EditText(component, *edit) != text) ShowEditText(component, *edit, text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A combo box takes only Text. An editable one shows any text, while a fixed one selects the
      // matching item; with no match, findText gives -1 and nothing is selected.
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
      // A tab page sits in the tab widget's internal stack, so the QTabWidget is the page's
      // grandparent.
      if (auto* tabs = qobject_cast<QTabWidget*>(
              widget->parentWidget() ? widget->parentWidget()->parentWidget() : nullptr)) {
        tabs->setTabText(tabs->indexOf(widget), Q(text));
      }
    } else if (cls.Widget == TWidgetKind::Panel || cls.Widget == TWidgetKind::Placeholder) {
      // A panel shows its caption centred, and so does a Flash frame without a movie (what it
      // says instead); a child label does the drawing.
      auto* label = widget->findChild<QLabel*>("__caption", Qt::FindDirectChildrenOnly);
      // The caption label is created only for a non-empty caption. Later captions, empty ones
      // included, reuse it.
      if (label == nullptr && !text.empty()) {
        label = new QLabel(widget);
        label->setObjectName("__caption");
        label->setAlignment(Qt::AlignCenter);
        // Letting mouse events pass through and lowering the label keep clicks and the child
        // controls above it on the panel.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setWordWrap(cls.Widget == TWidgetKind::Placeholder);
        label->lower();
        label->show();  // also when the caption comes while the page is shown
      }
      if (label != nullptr) {
        label->setText(Q(text));
        // The label covers the panel as it is sized when the caption is applied.
        label->setGeometry(widget->rect());
      }
    }
  } else if (is("Glow") || is("GlowSize") || is("ShowAccelChar") || is("AutoSize") ||
             is("WordWrap") || is("Alignment") || is("Layout")) {
    // These properties change how the caption is drawn or measured, so the whole caption is
    // applied again.
    Apply(component, "Caption");
  } else if (is("Enabled")) {
    widget->setEnabled(component.BooleanValue("Enabled"));
  } else if (is("Visible")) {
    // The form's visibility does not come from Visible; the window stays hidden until it is shown.
    if (!isForm) widget->setVisible(component.BooleanValue("Visible"));
  } else if (is("Items.Strings")) {
    const std::vector<std::string> items = Lines(component, "Items.Strings");
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      // Rebuilding the list drops its check marks and selection. Both are applied again from the
      // model at the end.
      list->clear();
      for (const std::string& item : items) {
        auto* row = new QListWidgetItem(Q(item), list);
        // A check list box starts each row unchecked. Its marks come from kCheckMarksProperty.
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
          // A drive combo box takes each item's icon from the item's first character.
          combo->addItem(DriveIcon(*combo->style(), item[0]), Q(item));
        } else {
          combo->addItem(Q(item));
        }
      }
      combo->setEditable(component.TextValue("Style") == "csDropDown" ||
                         component.TextValue("Style") == "csSimple");
      // Qt makes the first item added to an empty combo box current. Resetting to -1 lets an
      // ItemIndex of -1 leave nothing selected.
      combo->setCurrentIndex(-1);
      Apply(component, "ItemIndex");
      // Text is applied after ItemIndex, so an editable combo's stored text wins over the item's
      // text.
      Apply(component, "Text");
    }
  } else if (is(kSelectedItemsProperty)) {
    auto* list = qobject_cast<QListWidget*>(widget);
    const TFormValue* stored = component.Stored(kSelectedItemsProperty);
    // Selection marks apply only to a multi-select list. For example, marks {"0", "1"} on three
    // rows select row 1 only, and rows beyond the marks stay unselected.
    if (list != nullptr && stored != nullptr && component.BooleanValue("MultiSelect")) {
      const std::vector<std::string> marks = StringListLines(*stored);
      for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setSelected(static_cast<std::size_t>(i) < marks.size() && marks[i] == "1");
      }
    }
  } else if (is(kCheckMarksProperty)) {
    auto* list = qobject_cast<QListWidget*>(widget);
    const TFormValue* stored = component.Stored(kCheckMarksProperty);
    // Unstored marks uncheck every row. Only the exact text "1" checks a row.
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
      // The text is set only when it changed, so model updates from typing do not reset the
      // cursor.
      if (memo->toPlainText() != text) memo->setPlainText(text);
      memo->setLineWrapMode(MemoWraps(component) ? QPlainTextEdit::WidgetWidth
                                                 : QPlainTextEdit::NoWrap);
    } else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
      // A rich edit shows rich text formatted; the model keeps its source.
      const std::string source = text.toStdString();
      // qovRtfSource holds the last RTF source that was read. The same source is not read again
      // when it comes back unchanged.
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
    // Both Checked and State set the button from Checked, and only on a checkable button.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      if (button->isCheckable()) button->setChecked(component.BooleanValue("Checked"));
    }
    // After loading, checking a radio button moves its group's single tab stop to it.
    if (!loading_ && cls.Widget == TWidgetKind::RadioButton) {
      ApplyRadioTabStops(component.ParentControl());
    }
  } else if (IsPictureProperty(property) && component.Stored(property) != nullptr) {
    // This throws EFormReadError for data that is not a picture.
    const QImage image = DecodePicture(component, property);
    if (auto* png = dynamic_cast<TAeroPngButton*>(widget)) {
      for (const auto& [name, slot] : kPngSlots) {
        // The slot is chosen by which PNG property is being applied.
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
      // The icon is shown at the picture's own size.
      button->setIconSize(image.size());
    }
  } else if (is("Position") || is("Min") || is("Max") || is("Progress") || is("MinValue") ||
             is("MaxValue")) {
    if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
      // A gauge reads MinValue, MaxValue and Progress; the other bars read Min, Max and Position.
      const bool gauge = cls.Widget == TWidgetKind::Gauge;
      const int min = static_cast<int>(component.IntegerValue(gauge ? "MinValue" : "Min"));
      const int max = static_cast<int>(component.IntegerValue(gauge ? "MaxValue" : "Max"));
      bar->setRange(min, max);
      // A value outside the range fills or empties the bar (Qt would keep the last one).
      const std::int64_t value = component.IntegerValue(gauge ? "Progress" : "Position");
      // For example, with Min 0 and Max 100, Position 150 shows 100. With Min 10 and Max 5, the
      // upper bound becomes 10, so every value shows as 10.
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
        // In a multi-select list, NoUpdate moves only the current row and leaves the selection
        // made from the marks.
        list->setCurrentRow(index, QItemSelectionModel::NoUpdate);
      } else {
        list->setCurrentRow(index);
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A negative index leaves the combo as it is. When items are refilled, the combo was already
      // reset to -1.
      if (index >= 0) combo->setCurrentIndex(index);
    }
  } else if (is("PageSize") || is("LineSize") || is("Frequency") || is("TickMarks") ||
             is("TickStyle") || is("Orientation")) {
    // Any of the six slider properties reapplies all of them.
    if (auto* slider = qobject_cast<QSlider*>(widget)) {
      const bool vertical = component.TextValue("Orientation") == "trVertical";
      slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
      slider->setPageStep(static_cast<int>(component.IntegerValue("PageSize")));
      slider->setSingleStep(static_cast<int>(component.IntegerValue("LineSize")));
      slider->setTickInterval(static_cast<int>(component.IntegerValue("Frequency")));
      const std::string marks = component.TextValue("TickMarks");
      // tsNone hides the ticks whatever TickMarks says. Otherwise tmTopLeft and tmBoth are mapped,
      // and every other value puts the ticks below.
      slider->setTickPosition(component.TextValue("TickStyle") == "tsNone" ? QSlider::NoTicks
                              : marks == "tmTopLeft"                       ? QSlider::TicksAbove
                              : marks == "tmBoth"                          ? QSlider::TicksBothSides
                                                                           : QSlider::TicksBelow);
    }
  } else if (is("Active") || is("CommonAVI") || is("Repetitions")) {
    if (auto* animation = dynamic_cast<TCommonAnimation*>(widget)) {
      animation->SetKind(component.TextValue("CommonAVI"));
      animation->SetRepetitions(static_cast<int>(component.IntegerValue("Repetitions")));
      // The animation is started or stopped last, after its kind and repetitions are set.
      animation->SetActive(component.BooleanValue("Active"));
    }
  } else if (is("EditMask")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setInputMask(MaskOf(component).QtMask);
      // After a new mask, the stored text is shown again through it.
      ShowEditText(component, *edit, component.TextValue("Text"));
    }
  } else if (is("MaxLength")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      const auto length = component.IntegerValue("MaxLength");
      // A MaxLength of 0 or less means no limit of its own, so Qt's default of 32767 is used.
      edit->setMaxLength(length > 0 ? static_cast<int>(length) : 32767);
    }
  } else if ((is("Indent") || is("TextHint")) && !cls.FindProperty(property)) {
    // Not a property of this class.
  } else if (is("Indent")) {
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      // Indent is applied as the tree's indentation in pixels.
      tree->setIndentation(static_cast<int>(component.IntegerValue("Indent")));
    }
  } else if (is("TextHint")) {
    const QString hint = Q(component.TextValue("TextHint"));
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setPlaceholderText(hint);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->setPlaceholderText(hint);
  } else if (is("ScrollBars")) {
    // A memo shows the bars it was given (its preparation adds those its text needs).
    if (auto* memo = qobject_cast<QAbstractScrollArea*>(widget);
        memo != nullptr &&
        (cls.Widget == TWidgetKind::Memo || cls.Widget == TWidgetKind::RichText)) {
      // Each bar is either always on or always off, as stored. For example, ssBoth shows both bars
      // and ssNone shows neither.
      const std::string bars = component.TextValue("ScrollBars");
      const bool both = bars == "ssBoth";
      memo->setHorizontalScrollBarPolicy(both || bars == "ssHorizontal" ? Qt::ScrollBarAlwaysOn
                                                                        : Qt::ScrollBarAlwaysOff);
      memo->setVerticalScrollBarPolicy(both || bars == "ssVertical" ? Qt::ScrollBarAlwaysOn
                                                                    : Qt::ScrollBarAlwaysOff);
      if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        // Whether a memo wraps depends on its scroll bars, so wrapping is worked out again here.
        plain->setLineWrapMode(MemoWraps(component) ? QPlainTextEdit::WidgetWidth
                                                    : QPlainTextEdit::NoWrap);
      }
    }
  } else if (is("ReadOnly") || is("PasswordChar")) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
      edit->setReadOnly(component.BooleanValue("ReadOnly"));
      const std::string mask = component.TextValue("PasswordChar");
      // An empty PasswordChar or "#0" means normal echo. Any other character hides the text with
      // Qt's own password character, not the stored one.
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
        // Refilling the tree drops its item styling. The fixed nodes are greyed again by their row
        // numbers, and the selection is reapplied after.
        FillTree(tree, TreeNodeRows(component), component.Stored("Images") != nullptr);
        // A feature the script fixed is greyed, as its choice cannot change.
        for (const std::string& row : Lines(component, kFixedNodesProperty)) {
          if (QTreeWidgetItem* item = TreeItemAt(tree, std::atoi(row.c_str()))) {
            item->setForeground(0, tree->palette().brush(QPalette::Disabled, QPalette::Text));
          }
        }
      }
      const TFormValue* selected = component.Stored(kSelectedNodeProperty);
      // With no stored selected node, the tree has no current item.
      tree->setCurrentItem(
          selected
              ? TreeItemAt(tree, static_cast<int>(component.IntegerValue(kSelectedNodeProperty)))
              : nullptr);
    }
  } else if (is("Align")) {
    // Align affects how a control's siblings are laid out, so the parent's children are aligned
    // again.
    AlignChildren(component.ParentControl());
  } else if (isForm && (is("WindowIsActive") || property.rfind("GlassFrame.", 0) == 0)) {
    // What the controls on the glass margin paint with has changed.
    widget->update();
  }
  // Restoring the flag lets an outer Apply still see it raised after this nested call returns.
  syncing_ = wasSyncing;
}

// A label sized to its text takes the text's size (a word-wrapped one wraps at its width); a
// glowing label keeps the glow's margin around that on all four sides. The bounds a form file
// stores already hold the margin, so a label read from its file keeps them unless it is sized
// to its text.
void TFormView::AdjustLabelBounds(TDialogComponent& component, const QWidget& label) {
  // Every bound and the glow size are read from the model as int.
  const auto value = [&](const char* name) {
    return static_cast<int>(component.IntegerValue(name));
  };
  QRect bounds(value("Left"), value("Top"), value("Width"), value("Height"));
  const int glowSize = value("GlowSize");
  const bool glowing = component.Class().InheritsFrom("TGlowLabel") &&
                       IsGlowing(component.BooleanValue("Glow"), glowSize);
  // This is the component's entry, created as 0 the first time. It is kept and updated in place.
  int& added = glowMargins_[&component];
  // Bounds read from a form file already include the glow margin. While loading, that margin is
  // worked out from the glow settings; afterwards the entry holds what the last call added.
  if (loading_) added = glowing ? GlowMargin(glowSize) : 0;
  // Removing the margin leaves the text's own box. For example, if GlowMargin gives 5, Left 10 and
  // Width 100 become 15 and 90.
  bounds.adjust(added, added, -added, -added);
  added = 0;
  if (component.BooleanValue("AutoSize")) {
    std::string text = component.TextValue("Caption");
    // Accelerator marks are removed before measuring, since "&&" and "&X" draw narrower than they
    // read.
    if (component.BooleanValue("ShowAccelChar")) text = StripAccelChars(text);
    // An empty caption is measured as one space, so the label keeps the height of a line.
    if (text.empty()) text = " ";  // an empty label keeps the height of a line
    const QFontMetrics metrics(label.font());
    const bool wrap = component.BooleanValue("WordWrap");
    // A width of 0 measures each line unwrapped. With wrapping, the text wraps at the current
    // width, never narrower than 1.
    const QSize size =
        metrics
            .boundingRect(QRect(0, 0, wrap ? std::max(bounds.width(), 1) : 0, 0),
                          Qt::TextExpandTabs | (wrap ? Qt::TextWordWrap : 0), Q(text))
            .size();
    // A right-justified label keeps its right edge. For example, Left 100 and Width 80 end at 180,
    // so a new width of 50 moves Left to 130.
    const int right = bounds.left() + bounds.width();
    bounds.setSize(size);
    if (component.TextValue("Alignment") == "taRightJustify") {
      bounds.moveLeft(right - size.width());
    }
  }
  if (glowing) {
    added = GlowMargin(glowSize);
    // The margin goes back on all four sides. The same amount is recorded, so the next call can
    // take it off again.
    bounds.adjust(-added, -added, added, added);
  }
  const std::pair<const char*, int> edges[] = {{"Left", bounds.left()},
                                               {"Top", bounds.top()},
                                               {"Width", bounds.width()},
                                               {"Height", bounds.height()}};
  // Only the edges that differ are written, so a label whose size did not change causes no model
  // change.
  bool moved = false;
  for (const auto& [name, edge] : edges) {
    if (value(name) == edge) continue;
    model_.SetValue(component, name, TFormValue::Integer(edge));
    moved = true;
  }
  // While loading, the view does not follow the model yet. The "Left" branch then applies all four
  // new edges to the widget directly.
  if (moved && loading_) Apply(component, "Left");  // the view does not follow the model yet
}

}  // namespace qov::wizard
