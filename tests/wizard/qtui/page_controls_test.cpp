// What the user meets on a page, driven with clicks and keys on the offscreen platform: a rich
// licence shown formatted and read to its end, memos that need no scrolling, which labels act
// on a click (also after a progress refresh), labels sized to their text and their glow, edits
// that move on when filled, masked edits that keep to their mask, the first focus and Tab by
// TabOrder, progress bars fed values outside their range, track bars that page, a common
// animation that runs, bevels, Flash frames (also designer-made) and imitated glass drawn, a
// sound link that plays or says why not, and message boxes whose buttons stand in the system's
// order, that Escape cannot answer and that belong to the right window.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAudioDevice>
#include <QCompleter>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/messages/engine_messages.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "tools/qovform/form_text.h"
#include "wizard/controls/accelerators.h"
#include "wizard/controls/common_animation.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/dialog_progress.h"
#include "wizard/dialogs/folder_controls.h"
#include "wizard/qtui/message_box.h"

namespace qov::wizard {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

constexpr std::int64_t kReadToEnd = 0x7FFFFFFF;

void SavePicture(QWidget& window, const std::string& name) {
  fs::create_directories(kPictures);
  ASSERT_TRUE(window.grab().save(QString::fromStdString((kPictures / name).string())));
}

// A colour of the system's by its name, as the page draws it.
QColor SystemColor(const char* name) {
  std::int32_t color = 0;
  EXPECT_TRUE(TextToColor(name, color)) << name;
  const std::uint32_t value = ColorToRgb(color);
  return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

class PageControls : public PageTest {
 protected:
  engine::TShowDialogResult Show(const std::string& key) {
    ui_->PrepareDialog(key);
    return ui_->ShowDialog(key, true);
  }
};

// A licence of several screens: a title in bold and large, a paragraph with italic and
// underlined words and characters written as \'xx and \u.
std::string LicenceRtf() {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
      "{\\colortbl ;\\red0\\green64\\blue128;}"
      "{\\*\\generator Licence Writer 1.0;}"
      "\\pard\\qc\\b\\fs32\\cf1 End-User Licence Agreement\\cf0\\b0\\fs20\\par"
      "\\pard\\sa120 Please read this agreement \\i carefully\\i0 . By installing the "
      "\\ul Sorvanta Demo\\ulnone  software you accept it. Caf\\'e9 \\u8364? 5.\\par";
  for (int i = 1; i <= 30; ++i) {
    rtf += "\\b " + std::to_string(i) + ".\\b0  Clause " + std::to_string(i) +
           " of the agreement, long enough to wrap once or twice in the licence pane of the "
           "page.\\par";
  }
  return rtf + "}";
}

TEST_F(PageControls, RtfLicence_IsShownFormattedAndReadOnlyWhenScrolledToItsEnd) {
  WriteSupportFile("license.rtf", LicenceRtf());
  Load(
      "0", "Licence",
      WizardPage("Licence",
                 {Obj("TLabel", "lblTitle",
                      Join(Bounds(16, 12, 300, 16), {P("Caption", "Licence Agreement")})),
                  Obj("TRichEdit", "redLicence", Join(Bounds(16, 36, 465, 200), {P("Tag", 2)})),
                  Obj("TBevel", "bvlButtons",
                      Join(Bounds(0, 266, 497, 2), {P("Shape", TFormValue::Ident("bsTopLine"))}))}),
      // Next only once the licence is read.
      "IF (redLicence.MaxLength = 1048576)  THEN  btnNext.Enabled := False;\r\n"
      "IF (redLicence.MaxLength = 2147483647)  THEN  btnNext.Enabled := True;\r\n");
  auto* rich = qobject_cast<QTextEdit*>(Widget("0", "redLicence"));
  ASSERT_NE(rich, nullptr);
  std::int64_t atStart = 0;
  bool nextAtStart = true;
  int shownFrom = -1;
  Later({[&] {
           atStart = Control("0", "redLicence").IntegerValue("MaxLength");
           shownFrom = rich->verticalScrollBar()->value();
           nextAtStart = Widget("0", "btnNext")->isEnabled();
           SavePicture(*Page("0").Window(), "LicenceRtf.png");
           rich->setFocus();
           QTest::keyClick(rich, Qt::Key_End);
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(shownFrom, 0);  // the licence opens at its title
  EXPECT_NE(atStart, kReadToEnd);
  EXPECT_FALSE(nextAtStart);
  EXPECT_EQ(Control("0", "redLicence").IntegerValue("MaxLength"), kReadToEnd);

  QTextDocument& document = *rich->document();
  const QString shown = document.toPlainText();
  EXPECT_FALSE(shown.contains("\\rtf")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("Licence Writer"));
  EXPECT_TRUE(shown.startsWith("End-User Licence Agreement\nPlease read"));
  EXPECT_TRUE(shown.contains(QString::fromUtf8("Café € 5.")));
  const auto formatOf = [&](const char* piece) {
    QTextCursor at(&document);
    at.setPosition(document.find(piece).selectionStart() + 1);
    return at.charFormat();
  };
  EXPECT_TRUE(formatOf("End-User").font().bold());
  EXPECT_DOUBLE_EQ(formatOf("End-User").fontPointSize(), 16.0);
  EXPECT_EQ(formatOf("End-User").foreground().color(), QColor(0, 64, 128));
  EXPECT_EQ(static_cast<int>(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask),
            static_cast<int>(Qt::AlignHCenter));
  EXPECT_FALSE(formatOf("Please").font().bold());
  EXPECT_TRUE(formatOf("carefully").fontItalic());
  EXPECT_TRUE(formatOf("Sorvanta Demo").fontUnderline());
  EXPECT_EQ(rich->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(rich->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// A memo given a horizontal bar to reach its long lines does not wrap them.
TEST_F(PageControls, ReadOnlyMemoWithoutAVerticalBar_CountsAsReadAtOnce) {
  const struct {
    const char* bars;
    bool readAtOnce;
    bool wraps;
  } cases[] = {{"ssNone", true, true},
               {"ssHorizontal", true, false},
               {"ssVertical", false, true},
               {"ssBoth", false, false}};
  int page = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bars);
    const std::string key = std::to_string(page++);
    std::vector<std::string> lines(40, "A line of the readme");
    Load(key, "Readme" + key,
         WizardPage("Readme", {Obj("TMemo", "memReadme",
                                   Join(Bounds(16, 16, 465, 120),
                                        {P("ScrollBars", TFormValue::Ident(c.bars)),
                                         P("Lines.Strings", TFormValue::StringList(lines))}))}));
    std::int64_t shownWith = 0;
    bool wrapped = false;
    Later({[&] {
             shownWith = Control(key, "memReadme").IntegerValue("MaxLength");
             wrapped = qobject_cast<QPlainTextEdit*>(Widget(key, "memReadme"))->lineWrapMode() ==
                       QPlainTextEdit::WidgetWidth;
           },
           [&] { Click(key, "btnNext"); }});
    EXPECT_EQ(Show(key).Outcome, engine::TDialogOutcome::Next);
    EXPECT_EQ(shownWith == kReadToEnd, c.readAtOnce);
    EXPECT_EQ(wrapped, c.wraps);
  }
}

TEST_F(PageControls, Clicks_OnlyPlainLabelsAndImagesActByTheirTag) {
  // A glow label is no button: its Tag 3 marks an information label, and a click must not
  // ask to cancel. A plain label with Tag 2 goes back; a form shape acts as an image.
  Load("0", "Clicks",
       WizardPage("Clicks",
                  {Obj("TGlowLabel", "glwInfo",
                       Join(Bounds(16, 16, 200, 20), {P("Caption", "Free space"), P("Tag", 3)})),
                   Obj("TLabel", "lblBack",
                       Join(Bounds(16, 46, 200, 20), {P("Caption", "Go back"), P("Tag", 2)})),
                   Obj("TRzFormShape", "shpRepair", Join(Bounds(16, 76, 60, 40), {P("Tag", 5)}))}));
  const auto clickOn = [this](const char* name) {
    QWidget* widget = Widget("0", name);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  };
  ui_->MessageBoxAnswers = {engine::kIdYes};
  Later({[&] { clickOn("glwInfo"); }, [&] { clickOn("lblBack"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Back);
  EXPECT_TRUE(ui_->MessageTexts.empty());  // nobody was asked to cancel
  EXPECT_EQ(Control("0", "glwInfo").TextValue("OnClick"), "");

  Later({[&] { clickOn("shpRepair"); }});
  const engine::TShowDialogResult custom = Show("0");
  EXPECT_EQ(custom.Outcome, engine::TDialogOutcome::Custom);
  EXPECT_EQ(custom.CustomResult, "shpRepair");
}

TEST_F(PageControls, LabelCaptions_DrawTheirAcceleratorsAsTheSystemDoes) {
  Load("0", "Labels",
       WizardPage("Labels",
                  {Obj("TLabel", "lblAccel",
                       Join(Bounds(16, 16, 200, 16), {P("Caption", "Save && E&xit <now>")})),
                   Obj("TLabel", "lblPlain",
                       Join(Bounds(16, 40, 200, 16),
                            {P("Caption", "Fish && Chips"), B("ShowAccelChar", false)}))}));
  ui_->PrepareDialog("0");
  auto* accel = qobject_cast<QLabel*>(Widget("0", "lblAccel"));
  // The letter is underlined only once Alt was pressed in the window (the cued caption).
  const auto underlined = [](const QString& html, QChar letter) {
    QTextDocument drawn;
    drawn.setHtml(html);
    EXPECT_EQ(drawn.toPlainText().toStdString(), "Save & Exit <now>");
    QTextCursor cursor(&drawn);
    cursor.setPosition(static_cast<int>(drawn.toPlainText().indexOf(letter)) + 1);
    return cursor.charFormat().fontUnderline();
  };
  EXPECT_FALSE(underlined(accel->text(), 'x'));
  const QString cued = accel->property(kCuedCaption).toString();
  EXPECT_TRUE(underlined(cued, 'x'));
  EXPECT_FALSE(underlined(cued, 'E'));
  EXPECT_EQ(accel->property(kAccelLetter).toString(), "x");
  auto* plain = qobject_cast<QLabel*>(Widget("0", "lblPlain"));
  EXPECT_EQ(plain->textFormat(), Qt::PlainText);
  EXPECT_EQ(plain->text().toStdString(), "Fish && Chips");
}

TEST_F(PageControls, LabelBounds_HoldTheGlowAndFitTheTextOfAutoSizedLabels) {
  Load("0", "Sizes",
       WizardPage(
           "Sizes",
           {Obj("TGlowLabel", "glwTitle",
                Join(Bounds(16, 16, 200, 30), {P("Caption", "Welcome"), B("AutoSize", false),
                                               B("Glow", true), P("GlowSize", 10)})),
            Obj("TGlowLabel", "glwReady",
                Join(Bounds(16, 60, 300, 40), {P("Caption", "&Ready"), B("Glow", true)})),
            Obj("TLabel", "lblSpace",
                Join(Bounds(200, 110, 280, 16),
                     {P("Caption", "Disk space"),
                      P("Alignment", TFormValue::Ident("taRightJustify"))})),
            Obj("TLabel", "lblFixed",
                Join(Bounds(16, 140, 300, 16), {P("Caption", "Fixed"), B("AutoSize", false)})),
            Obj("TRzCheckBox", "chkMore", Join(Bounds(16, 170, 200, 17), {P("Caption", "More")}))}),
       "IF (chkMore.Checked = True)  THEN  glwTitle.GlowSize := 20;\r\n"
       "IF (chkMore.Checked = True)  THEN  glwReady.Glow := False;\r\n"
       "IF (chkMore.Checked = True)  THEN  glwReady.Caption := Ready to install;\r\n");
  const auto bounds = [this](const char* name) {
    const TDialogComponent& c = Control("0", name);
    const QRect model(
        static_cast<int>(c.IntegerValue("Left")), static_cast<int>(c.IntegerValue("Top")),
        static_cast<int>(c.IntegerValue("Width")), static_cast<int>(c.IntegerValue("Height")));
    EXPECT_EQ(Widget("0", name)->geometry(), model) << name;
    return model;
  };
  const QFontMetrics metrics(Widget("0", "glwReady")->font());
  const auto text = [&](const char* caption) { return metrics.size(Qt::TextExpandTabs, caption); };
  // Read from the form file: the stored bounds already hold the glow's margin of 6.
  EXPECT_EQ(bounds("glwTitle"), QRect(16, 16, 200, 30));
  EXPECT_EQ(bounds("glwReady"), QRect(QPoint(16, 60), text("Ready") + QSize(12, 12)));
  EXPECT_EQ(bounds("lblSpace"), QRect(QPoint(480 - text("Disk space").width(), 110),
                                      text("Disk space")));  // the right edge stays
  EXPECT_EQ(bounds("lblFixed"), QRect(16, 140, 300, 16));

  QRect title, ready;
  Later({[&] {
           SavePicture(*Page("0").Window(), "LabelBounds.png");
           Click("0", "chkMore");
         },
         [&] {
           title = bounds("glwTitle");
           ready = bounds("glwReady");
           SavePicture(*Page("0").Window(), "LabelBoundsChanged.png");
           Click("0", "btnNext");
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  // GlowSize 20: the old margin of 6 goes, the new one of 11 comes.
  EXPECT_EQ(title, QRect(11, 11, 210, 40));
  // No glow any more, and a longer text: the label fits the text where its text began.
  EXPECT_EQ(ready, QRect(QPoint(22, 66), text("Ready to install")));
}

TEST_F(PageControls, FilledEdits_MoveTheFocusToTheNextTabStop) {
  Load("0", "Serial",
       WizardPage("Serial",
                  {Obj("TMaskEdit", "mskPart1",
                       Join(Bounds(16, 16, 60, 21),
                            {P("Hint", "PART1"), P("MaxLength", 4), P("TabOrder", 0)})),
                   Obj("TEdit", "edtPart2",
                       Join(Bounds(86, 16, 60, 21),
                            {P("Hint", "PART2"), P("MaxLength", 4), P("TabOrder", 1)})),
                   Obj("TEdit", "edtPart3",
                       Join(Bounds(156, 16, 60, 21), {P("Hint", "PART3"), P("TabOrder", 2)}))}));
  std::vector<std::string> focus;
  // Characters beyond ASCII, as a keyboard layout sends them.
  const auto typeText = [](QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  };
  const auto focused = [&] {
    QWidget* widget = QApplication::focusWidget();
    focus.push_back(widget != nullptr ? widget->objectName().toStdString() : "none");
  };
  Later({[&] {
           Page("0").Window()->activateWindow();
           Widget("0", "mskPart1")->setFocus();
           QTest::keyClicks(Widget("0", "mskPart1"), "123");
           focused();
           QTest::keyClicks(Widget("0", "mskPart1"), "4");
           focused();
           // Two characters of two bytes each are two of the four.
           typeText(Widget("0", "edtPart2"), QString::fromUtf8("ää"));
           focused();
           typeText(Widget("0", "edtPart2"), QString::fromUtf8("öö"));
           focused();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(focus, (std::vector<std::string>{"mskPart1", "edtPart2", "edtPart2", "edtPart3"}));
  EXPECT_EQ(engine::GetScriptVariable("PART1"), "1234");
  EXPECT_EQ(engine::GetScriptVariable("PART2"), "ääöö");
}

// A serial number in a masked edit: letters are refused, the empty places show the mask's blank,
// a key that only moves in a full field keeps the focus, and only a character typed into the
// last place moves on.
TEST_F(PageControls, MaskedEdit_TakesWhatItsMaskAllowsAndMovesOnOnlyWhenTypedFull) {
  Load("0", "Serial",
       WizardPage("Serial",
                  {Obj("TMaskEdit", "mskSerial",
                       Join(Bounds(16, 16, 80, 21),
                            {P("Hint", "SERIAL"), P("TabOrder", 0), P("EditMask", "0000;1;_")})),
                   Obj("TMaskEdit", "mskPhone",
                       Join(Bounds(16, 46, 120, 21), {P("Hint", "PHONE"), P("TabOrder", 1),
                                                      P("EditMask", "(000) 000;0;*")})),
                   Obj("TEdit", "edtName",
                       Join(Bounds(16, 76, 120, 21), {P("Hint", "NAME"), P("TabOrder", 2)})),
                   Obj("TMaskEdit", "mskCode",
                       Join(Bounds(16, 106, 80, 21),
                            {P("Hint", "CODE"), P("TabOrder", 3), P("EditMask", "0000;1;_")}))}));
  // A stored text with a gap comes back with the gap.
  engine::SetScriptVariable("CODE", "1 3", "test");
  auto* code = qobject_cast<QLineEdit*>(Widget("0", "mskCode"));
  auto* serial = qobject_cast<QLineEdit*>(Widget("0", "mskSerial"));
  auto* phone = qobject_cast<QLineEdit*>(Widget("0", "mskPhone"));
  std::vector<std::string> focus;
  const auto focused = [&] {
    QWidget* widget = QApplication::focusWidget();
    focus.push_back(widget != nullptr ? widget->objectName().toStdString() : "none");
  };
  QString emptyShown, afterLetters;
  std::string storedAfterLetters;
  Later({[&] {
           emptyShown = serial->displayText();
           SavePicture(*Page("0").Window(), "MaskedEditEmpty.png");
           focused();  // the first focus, where the typing starts
           QTest::keyClicks(serial, "ab");
           afterLetters = serial->displayText();
           storedAfterLetters = engine::GetScriptVariable("SERIAL");
           focused();
           QTest::keyClicks(serial, "123");
           focused();
           QTest::keyClicks(serial, "4");  // the last place: on to the next control
           focused();
           serial->setFocus();
           QTest::keyClick(serial, Qt::Key_End);
           QTest::keyClick(serial, Qt::Key_Left);  // to correct the last digit
           focused();
           QTest::keyClick(serial, Qt::Key_7);
           focused();
           QTest::keyClick(phone, Qt::Key_Home);
           QTest::keyClicks(phone, "555123");
           focused();
           SavePicture(*Page("0").Window(), "MaskedEditFilled.png");
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(emptyShown.toStdString(), "____");
  EXPECT_EQ(afterLetters.toStdString(), "____");
  EXPECT_EQ(storedAfterLetters, "");
  EXPECT_EQ(focus, (std::vector<std::string>{"mskSerial", "mskSerial", "mskSerial", "mskPhone",
                                             "mskSerial", "mskPhone", "edtName"}));
  EXPECT_EQ(engine::GetScriptVariable("SERIAL"), "1237");
  EXPECT_EQ(Control("0", "mskSerial").TextValue("Text"), "1237");
  // The literals stay out of the stored text when the mask says so; the field shows them.
  EXPECT_EQ(engine::GetScriptVariable("PHONE"), "555123");
  EXPECT_EQ(phone->displayText().toStdString(), "(555) 123");
  EXPECT_EQ(code->displayText().toStdString(), "1_3_");
  EXPECT_EQ(Control("0", "mskCode").TextValue("Text"), "1 3");
}

// The page a designer saved in its own order: the first focus and Tab follow TabOrder, not the
// file.
TEST_F(PageControls, TabOrder_GivesTheFirstFocusAndTheWayTabWalks) {
  std::vector<TFormObject> controls = {
      Obj("TAeroPngButton", "pngHelp", Join(Bounds(440, 16, 36, 36), {P("TabOrder", 3)})),
      Obj("TRzCheckBox", "chkDesktop",
          Join(Bounds(16, 46, 200, 17), {P("Caption", "Desktop icon"), P("TabOrder", 2)})),
      Obj("TRzCheckBox", "chkAccept",
          Join(Bounds(16, 16, 200, 17), {P("Caption", "I accept"), P("TabOrder", 1)})),
      Obj("TEdit", "edtDisabled",
          Join(Bounds(16, 76, 200, 21), {P("TabOrder", 0), B("Enabled", false)}))};
  TFormObject page = WizardPage("Order", controls);
  for (TFormObject& child : page.Children) {
    const int order = child.Name == "btnBack" ? 4 : child.Name == "btnNext" ? 5 : 6;
    if (child.Name.rfind("btn", 0) == 0) child.Properties.push_back(P("TabOrder", order));
  }
  Load("0", "Order", page);
  std::vector<std::string> focus;
  const auto focused = [&] {
    QWidget* widget = QApplication::focusWidget();
    focus.push_back(widget != nullptr ? widget->objectName().toStdString() : "none");
  };
  Later({[&] {
           focused();
           SavePicture(*Page("0").Window(), "TabOrderFirst.png");
           for (int i = 0; i < 6; ++i) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             focused();
             if (i == 0) SavePicture(*Page("0").Window(), "TabOrderSecond.png");
           }
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(focus, (std::vector<std::string>{"chkAccept", "chkDesktop", "pngHelp", "btnBack",
                                             "btnNext", "btnCancel", "chkAccept"}));
}

TEST_F(PageControls, TargetFolderEdit_SuggestsTheMachinesFoldersAsTheUserTypes) {
  for (const char* folder :
       {"C:\\Apps\\Sorvanta Demo\\", "C:\\Apps\\sorted\\", "C:\\Apps\\Other\\"}) {
    platform::CreateDirectories(folder);
  }
  platform::WriteWholeFile("C:\\Apps\\Somefile.txt", "not a folder");
  EXPECT_EQ(FolderSuggestions("C:\\Apps\\so"),
            (std::vector<std::string>{"C:\\Apps\\sorted", "C:\\Apps\\Sorvanta Demo"}));
  EXPECT_TRUE(FolderSuggestions("C:\\Apps\\x").empty());
  EXPECT_TRUE(FolderSuggestions("Apps").empty());  // no folder typed yet

  Load("0", "Folder",
       WizardPage("Folder",
                  {Obj("TEdit", "edtTarget",
                       Join(Bounds(16, 16, 300, 21), {P("Tag", 2), P("Hint", "TARGETDIR")})),
                   Obj("TEdit", "edtName", Join(Bounds(16, 46, 300, 21), {}))}));
  auto* target = qobject_cast<QLineEdit*>(Widget("0", "edtTarget"));
  ASSERT_NE(target->completer(), nullptr);
  EXPECT_EQ(qobject_cast<QLineEdit*>(Widget("0", "edtName"))->completer(), nullptr);
  QStringList offered;
  int popupPixels = 0;
  Later({[&] {
           target->setFocus();
           target->selectAll();
           QTest::keyClicks(target, "C:\\Apps\\Sor");
           QCompleter* completer = target->completer();
           for (int row = 0; completer->setCurrentRow(row); ++row) {
             offered << completer->currentCompletion();
           }
           popupPixels = QFontInfo(completer->popup()->font()).pixelSize();
           completer->popup()->hide();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(offered, (QStringList{"C:\\Apps\\sorted", "C:\\Apps\\Sorvanta Demo"}));
  // The list writes in the page's font, not the desktop's larger one.
  EXPECT_EQ(popupPixels, QFontInfo(target->font()).pixelSize());
}

TEST_F(PageControls, PercentBar_FedAValueOutsideItsRange_IsFullOrEmpty) {
  Load("0", "Percent",
       WizardPage("Percent",
                  {Obj("TProgressBar", "prgPercent",
                       Join(Bounds(16, 16, 300, 17), {P("Tag", 100), P("Hint", "PCT")}))}));
  ui_->PrepareDialog("0");
  ui_->ShowDialog("0", false);
  auto* bar = qobject_cast<QProgressBar*>(Widget("0", "prgPercent"));
  const struct {
    const char* value;
    int shown;
  } cases[] = {{"40", 40}, {"150", 100}, {"60", 60}, {"-5", 0}, {"100", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    engine::SetScriptVariable("PCT", c.value, "test");
    ui_->ShowProgress({"Installing", 1, 10, 0});
    EXPECT_EQ(bar->value(), c.shown);
  }
  ui_->HideDialog("0");
}

TEST_F(PageControls, BevelAndFlashFrame_AreDrawnOnThePage) {
  Load("0", "Movie",
       WizardPage("Movie",
                  {Obj("TFlashFrame", "flsMovie", Join(Bounds(16, 16, 465, 200), {P("Tag", 1)})),
                   Obj("TBevel", "bvlTop",
                       Join(Bounds(0, 266, 497, 2), {P("Shape", TFormValue::Ident("bsTopLine"))})),
                   Obj("TBevel", "bvlBox", Join(Bounds(16, 226, 200, 30), {})),
                   Obj("TAnimate", "aniCopy", Join(Bounds(240, 226, 60, 30), {}))}));
  QImage picture;
  Later({[&] {
           SavePicture(*Page("0").Window(), "BevelFlash.png");
           picture = Page("0").Window()->grab().toImage();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  ASSERT_FALSE(picture.isNull());
  const QColor shadow = SystemColor("clBtnShadow");
  const QColor highlight = SystemColor("clBtnHighlight");
  // The sunken line above the buttons: shadow over highlight.
  EXPECT_EQ(picture.pixelColor(100, 266), shadow);
  EXPECT_EQ(picture.pixelColor(100, 267), highlight);
  // The sunken box: shadow at its top and left, highlight at its bottom and right.
  EXPECT_EQ(picture.pixelColor(100, 226), shadow);
  EXPECT_EQ(picture.pixelColor(16, 240), shadow);
  EXPECT_EQ(picture.pixelColor(100, 255), highlight);
  EXPECT_EQ(picture.pixelColor(215, 240), highlight);
  EXPECT_TRUE(Control("0", "aniCopy").BooleanValue("Active"));
  // Without a movie the frame says what to add, on the page.
  auto* caption = Widget("0", "flsMovie")->findChild<QLabel*>("__caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->isVisible());
  EXPECT_EQ(caption->text().toStdString(),
            "Add a movie.swf file to your project to display it here.");
}

// A page the designer saved with a Flash frame (its four properties and a panel's) converts and
// shows the frame as a panel with its caption.
TEST_F(PageControls, DesignerMadeFlashFrame_ConvertsAndShows) {
  const std::string text =
      "object Movie: TPoolTemplate\n"
      "  Caption = 'Sorvanta Demo Setup'\n  ClientWidth = 497\n  ClientHeight = 313\n"
      "  object flsMovie: TFlashFrame\n"
      "    Left = 16\n    Top = 16\n    Width = 465\n    Height = 200\n"
      "    BevelOuter = bvLowered\n    Caption = 'The introduction plays here'\n"
      "    Color = clWhite\n    ParentColor = False\n    TabOrder = 0\n"
      "    AutoRegisterFlash = False\n    AutoSize = False\n    AutoScale = True\n"
      "    Loop = True\n"
      "  end\n"
      "  object btnNext: TButton\n"
      "    Left = 312\n    Top = 278\n    Width = 75\n    Height = 25\n"
      "    Caption = '&Next >'\n    Tag = 1\n    TabOrder = 1\n"
      "  end\n"
      "end\n";
  const std::string file = std::string(kSupport) + "Movie.dfm";
  platform::WriteWholeFile(file, tools::ConvertFormText(text, "Movie.txt"));
  platform::WriteWholeFile(file + ".qovf", "");
  LoadDialog("0", file);
  const TDialogComponent& frame = Control("0", "flsMovie");
  EXPECT_TRUE(frame.Class().InheritsFrom("TPanel"));
  EXPECT_TRUE(frame.BooleanValue("Loop"));
  EXPECT_FALSE(frame.BooleanValue("AutoRegisterFlash"));
  EXPECT_EQ(frame.TextValue("BevelOuter"), "bvLowered");
  // What the file leaves out is what the frame's constructor sets.
  TDialogComponent& plain =
      Page("0").Model().AddComponent(*FindFormClass("TFlashFrame"), "flsPlain", {});
  EXPECT_TRUE(plain.BooleanValue("AutoRegisterFlash"));
  EXPECT_TRUE(plain.BooleanValue("AutoScale"));
  EXPECT_FALSE(plain.BooleanValue("AutoSize"));
  EXPECT_EQ(plain.TextValue("BevelOuter"), "bvNone");
  QString shown;
  Later({[&] {
           SavePicture(*Page("0").Window(), "FlashFrameDesigned.png");
           auto* caption = Widget("0", "flsMovie")->findChild<QLabel*>("__caption");
           if (caption != nullptr && caption->isVisible()) shown = caption->text();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(shown.toStdString(), "The introduction plays here");
}

// A click in the channel moves the thumb by PageSize toward the click, the ticks stand every
// Frequency positions, and a common animation runs on the page.
TEST_F(PageControls, TrackBarPagesAndTicks_AnimationLoops) {
  Load("0", "Volume",
       WizardPage("Volume", {Obj("TTrackBar", "trkVolume",
                                 Join(Bounds(16, 16, 300, 45),
                                      {P("Hint", "VOLUME"), P("Max", 20), P("PageSize", 4),
                                       P("LineSize", 1), P("Frequency", 5), P("TabOrder", 0)})),
                             Obj("TAnimate", "aniCopy",
                                 Join(Bounds(16, 80, 272, 60),
                                      {P("CommonAVI", TFormValue::Ident("aviCopyFiles"))}))}));
  auto* slider = qobject_cast<QSlider*>(Widget("0", "trkVolume"));
  ASSERT_NE(slider, nullptr);
  auto* animation = dynamic_cast<TCommonAnimation*>(Widget("0", "aniCopy"));
  ASSERT_NE(animation, nullptr);
  std::vector<std::string> values;
  QImage first, later;
  int firstFrame = -1;
  Later({[&] {
           // In the channel, near its right end, where the style draws it.
           QStyleOptionSlider option;
           option.initFrom(slider);
           option.orientation = slider->orientation();
           option.minimum = slider->minimum();
           option.maximum = slider->maximum();
           option.tickPosition = slider->tickPosition();
           option.tickInterval = slider->tickInterval();
           option.subControls = QStyle::SC_All;
           const QRect channel = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                 QStyle::SC_SliderGroove, slider);
           const QPoint nearEnd(channel.right() - 5, channel.center().y());
           QTest::mouseClick(slider, Qt::LeftButton, {}, nearEnd);
           values.push_back(engine::GetScriptVariable("VOLUME"));
           QTest::mouseClick(slider, Qt::LeftButton, {}, nearEnd);
           values.push_back(engine::GetScriptVariable("VOLUME"));
           slider->setFocus();
           QTest::keyClick(slider, Qt::Key_Left);  // a line back
           values.push_back(engine::GetScriptVariable("VOLUME"));
           firstFrame = animation->Frame();
           first = Page("0").Window()->grab().toImage();
           SavePicture(*Page("0").Window(), "TrackBarAnimation.png");
         },
         [] {}, [] {}, [] {}, [] {}, [] {}, [] {},
         [&] { later = Page("0").Window()->grab().toImage(); }, [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(values, (std::vector<std::string>{"4", "8", "7"}));
  EXPECT_EQ(slider->tickInterval(), 5);
  EXPECT_EQ(slider->tickPosition(), QSlider::TicksBelow);
  EXPECT_TRUE(animation->Running());
  EXPECT_NE(animation->Frame(), firstFrame);
  // It draws, and the picture moves.
  ASSERT_FALSE(first.isNull());
  const QRect area = animation->geometry();
  EXPECT_NE(first.copy(area), later.copy(area));
  const QColor background = first.pixelColor(area.topLeft());
  int drawn = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) drawn += first.pixelColor(x, y) != background;
  }
  EXPECT_GT(drawn, 200);
}

TEST_F(PageControls, FlashFrameWithAMovie_SaysItCannotPlayIt) {
  WriteSupportFile("movie.swf", "FWS");
  Load("0", "Movie",
       WizardPage("Movie",
                  {Obj("TFlashFrame", "flsMovie", Join(Bounds(16, 16, 465, 200), {P("Tag", 1)}))}));
  Later({[&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  auto* caption = Widget("0", "flsMovie")->findChild<QLabel*>("__caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text().toStdString(), engine::EngineMessages(engine::kMsgFlashUnavailable));
}

TEST_F(PageControls, GlassSetByARule_ChangesTheFormAndItsPngButton) {
  Load("0", "Glass",
       WizardPage("Glass", {Obj("TVistaGlass", "glsPage"),
                            Obj("TRzCheckBox", "chkGlass",
                                Join(Bounds(16, 100, 200, 17), {P("Caption", "Glass")})),
                            Obj("TAeroPngButton", "pngHelp", Join(Bounds(440, 8, 24, 24), {}))}),
       "IF (chkGlass.Checked = True)  THEN  glsPage.GlassTop := 40;\r\n"
       "IF (chkGlass.Checked = True)  THEN  glsPage.GlassEnabled := True;\r\n");
  const QColor active = SystemColor("clGradientActiveCaption");
  const QColor inactive = SystemColor("clGradientInactiveCaption");
  QColor before, onGlass, onGlassInactive, marginInactive, onGlassAgain;
  const auto buttonColor = [&] {
    return Widget("0", "pngHelp")->grab().toImage().pixelColor(12, 12);
  };
  QWidget* page = Page("0").Window();
  // The offscreen platform does not take the activation from the page when another window
  // gets it; the page is told as the window system tells it.
  const auto tell = [page](QEvent::Type type) {
    QEvent event(type);
    QCoreApplication::sendEvent(page, &event);
  };
  Later({[&] {
           page->activateWindow();
           ASSERT_TRUE(QTest::qWaitFor([&] { return page->isActiveWindow(); }, 5000));
           before = buttonColor();
           Click("0", "chkGlass");
         },
         [&] {
           onGlass = buttonColor();
           tell(QEvent::WindowDeactivate);
           onGlassInactive = buttonColor();
           marginInactive = page->grab().toImage().pixelColor(250, 20);
           tell(QEvent::WindowActivate);
           onGlassAgain = buttonColor();
           Click("0", "btnNext");
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  const TDialogComponent& form = Page("0").Model().Form();
  EXPECT_TRUE(form.BooleanValue("GlassFrame.Enabled"));
  EXPECT_EQ(form.IntegerValue("GlassFrame.Top"), 40);
  EXPECT_NE(before, active);
  EXPECT_EQ(onGlass, active);
  // The button and the glass margin around it take the inactive window's colour, and the
  // active one again when the page gets the activation back.
  EXPECT_EQ(onGlassInactive, inactive);
  EXPECT_EQ(marginInactive, inactive);
  EXPECT_EQ(onGlassAgain, active);
}

// A white page whose glass frame the system cannot draw, as the form file stores it.
TFormObject GlassPage() {
  TFormObject page = WizardPage("Glassy", {});
  for (TFormProperty property :
       {P("BorderStyle", TFormValue::Ident("bsSingle")), P("Color", TFormValue::Ident("clWhite")),
        B("GlassFrame.Enabled", true), P("GlassFrame.Top", 40)}) {
    page.Properties.push_back(std::move(property));
  }
  return page;
}

TEST_F(PageControls, GlassWithoutComposition_IsImitatedOnceOnAThemedDesktop) {
  Load("0", "Glassy", GlassPage());
  QWidget* page = Page("0").Window();
  QImage picture;
  for (int showing = 1; showing <= 2; ++showing) {
    Later({[&] {
      page->activateWindow();
      ASSERT_TRUE(QTest::qWaitFor([&] { return page->isActiveWindow(); }, 5000));
      picture = page->grab().toImage();
      Click("0", "btnNext");
    }});
    EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  }
  SavePicture(*page, "GlassImitated.png");
  const TDialogComponent& form = Page("0").Model().Form();
  // The frame is drawn sizeable and 10 pixels larger, once; the page's own area stays.
  EXPECT_EQ(form.TextValue("BorderStyle"), "bsSizeable");
  EXPECT_EQ(form.IntegerValue("Width"), 497 + 10);
  EXPECT_EQ(form.IntegerValue("Height"), 313 + 10);
  EXPECT_EQ(page->size(), QSize(497, 313));
  EXPECT_EQ(page->minimumSize(), page->maximumSize());  // it refuses every resize
  int lines = 0;
  for (const auto& c : Page("0").Model().Components()) lines += c->Name() == "TavoSmartShape";
  EXPECT_EQ(lines, 1);
  // The glass margin in the active caption's gradient, a line where the glass ends, the page
  // below it.
  EXPECT_EQ(picture.pixelColor(250, 20), SystemColor("clGradientActiveCaption"));
  EXPECT_EQ(picture.pixelColor(250, 40), QColor(0xA9, 0xBF, 0xD6));
  EXPECT_EQ(picture.pixelColor(250, 60), QColor(Qt::white));
}

TEST_F(PageControls, GlassOnAnOlderSystem_TurnsAWhitePageToButtonFaceWithAGreyLine) {
  platform::OsProfile xp = platform::DefaultOsProfile(platform::Prefix::Current().UserName());
  xp.majorVersion = 5;
  xp.minorVersion = 1;
  platform::SetOsProfile(platform::MachineRegistry(), xp);
  Load("0", "Glassy", GlassPage());
  QImage picture;
  Later({[&] {
    picture = Page("0").Window()->grab().toImage();
    Click("0", "btnNext");
  }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  SavePicture(*Page("0").Window(), "GlassOlderSystem.png");
  const TDialogComponent& form = Page("0").Model().Form();
  EXPECT_EQ(form.TextValue("BorderStyle"), "bsSingle");
  EXPECT_EQ(form.TextValue("Color"), "clBtnFace");
  const QColor face = SystemColor("clBtnFace");
  EXPECT_EQ(picture.pixelColor(250, 20), face);  // no caption colour on the margin
  EXPECT_EQ(picture.pixelColor(250, 40), QColor(0xDF, 0xDF, 0xDF));
  EXPECT_EQ(picture.pixelColor(250, 60), face);
}

TEST_F(PageControls, ProgressRefresh_WiresTheClicksAgainOnThePageShownNow) {
  Load("0", "Progress",
       WizardPage("Progress",
                  {Obj("TLabel", "lblBack",
                       Join(Bounds(16, 16, 200, 20), {P("Caption", "Go back"), P("Tag", 2)}))}));
  ui_->PrepareDialog("0");
  DetachDialog("0");  // as when the next page was about to be prepared
  ASSERT_EQ(Control("0", "lblBack").HandlerName("OnClick"), "");
  std::string wired;
  Later({[&] {
    RefreshDialogProgress({"Copying files", 5, 10, 0});
    wired = Control("0", "lblBack").HandlerName("OnClick") + " " +
            Control("0", "btnNext").HandlerName("OnClick");
    QWidget* label = Widget("0", "lblBack");
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
  }});
  // Where nothing took the click, the showing ends so that the test fails rather than waits
  // (the timer goes with the page).
  TPoolTemplate* page = &Page("0");
  QTimer::singleShot(2000, page->Window(), [page] {
    if (page->DialogResult == -1) page->DialogResult = 2;
  });
  EXPECT_EQ(ui_->ShowDialog("0", true).Outcome, engine::TDialogOutcome::Back);
  EXPECT_EQ(wired, "Label1Click Button1Click");
}

TEST_F(PageControls, SoundLink_PlaysWithoutLeavingThePageOrSaysWhyNot) {
  WriteSupportFile("index.htm", "<html><body><a href=\"ding.wav\">Listen</a></body></html>");
  WriteSupportFile("ding.wav", "RIFF....WAVEfmt ");
  qov::testing::TempDir logDir;
  const fs::path log = logDir.Path() / "trace.log";
  engine::ResetTraceLog();
  engine::SetLogFileName(platform::ToWindowsPath(log));
  Load("0", "Html",
       WizardPage("Html",
                  {Obj("THTMLViewer", "htmPage", Join(Bounds(16, 16, 465, 200), {P("Tag", 1)}))}));
  auto* browser = qobject_cast<QTextBrowser*>(Widget("0", "htmPage"));
  QUrl shownAfter;
  Later({[&] {
           // A click on the middle of the link's text.
           const QTextCursor found = browser->document()->find("Listen");
           ASSERT_FALSE(found.isNull());
           QTextCursor middle(browser->document());
           middle.setPosition(found.selectionStart() + 3);
           QTest::mouseClick(browser->viewport(), Qt::LeftButton, {},
                             browser->cursorRect(middle).center());
           shownAfter = browser->source();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_TRUE(shownAfter.toLocalFile().endsWith("index.htm"))
      << shownAfter.toString().toStdString();
  engine::SetLogFileName("");
  engine::ResetTraceLog();
  // A machine without sound (a build server, this test's usual home) says so in the trace; one
  // with an output plays the sound instead, and the trace does not claim it stayed quiet.
  const bool quiet = qov::testing::AnyLineHas(
      qov::testing::ReadTraceLog(log),
      "< The sound " + std::string(kSupport) + "ding.wav is not played: no audio output >");
  EXPECT_EQ(quiet, QMediaDevices::audioOutputs().isEmpty());
}

TEST(StyledMessageBox, EscapeAnswersOnlyBoxesWithACloseAnswer) {
  TestApplication();
  const struct {
    std::uint32_t style;
    bool escapeEnds;
    int answer;  // after Escape, or after a click on its button when Escape does nothing
  } cases[] = {
      {engine::kMbOk, true, engine::kIdOk},
      {engine::kMbOkCancel, true, engine::kIdCancel},
      {engine::kMbYesNoCancel, true, engine::kIdCancel},
      {engine::kMbRetryCancel, true, engine::kIdCancel},
      // Escape used to answer No and Abort here.
      {engine::kMbYesNo, false, engine::kIdYes},
      {engine::kMbAbortRetryIgnore, false, engine::kIdIgnore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    TStyledMessageBox box(nullptr, "Question", "Go on?", c.style | engine::kMbIconQuestion);
    bool openAfterEscape = false;
    QTimer::singleShot(20, [&] {
      QTest::keyClick(&box, Qt::Key_Escape);
      box.close();  // the close box answers as Escape does
      openAfterEscape = box.isVisible();
      if (openAfterEscape) box.ButtonFor(c.answer)->click();
    });
    const int answer = box.Run();
    EXPECT_EQ(openAfterEscape, !c.escapeEnds);
    EXPECT_EQ(answer, c.answer);
  }
}

// A short message under a long caption: the box is as wide as its caption needs, not only its text.
TEST(StyledMessageBox, IsWideEnoughForItsCaption) {
  TestApplication();
  const QString caption = "Quillmere Setup - Sorvanta Wizard: Confirm the cancel of the install";
  TStyledMessageBox box(nullptr, caption.toStdString(), "Go on?",
                        engine::kMbYesNo | engine::kMbIconQuestion);
  int width = 0;
  QTimer::singleShot(20, [&] {
    width = box.width();
    box.ButtonFor(engine::kIdNo)->click();
  });
  box.Run();
  EXPECT_GE(width, CaptionWidth(caption, box.font()));
  EXPECT_GT(CaptionWidth(caption, box.font()), QFontMetrics(box.font()).horizontalAdvance(caption));
}

// Every button set stands in the system's order from left to right, with its accelerators, and a
// button's letter alone answers the box.
TEST(StyledMessageBox, ButtonsStandInTheSystemsOrderWithTheirAccelerators) {
  TestApplication();
  const struct {
    std::uint32_t style;
    const char* buttons;  // left to right
    char key;             // pressed alone
    int answer;
  } cases[] = {
      {engine::kMbAbortRetryIgnore, "&Abort,&Retry,&Ignore", 'a', engine::kIdAbort},
      {engine::kMbYesNoCancel, "&Yes,&No,Cancel", 'n', engine::kIdNo},
      {engine::kMbYesNo, "&Yes,&No", 'y', engine::kIdYes},
      {engine::kMbRetryCancel, "&Retry,Cancel", 'r', engine::kIdRetry},
      {engine::kMbOkCancel, "OK,Cancel", '\0', 0},
      {engine::kMbOk, "OK", '\0', 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buttons);
    TStyledMessageBox box(nullptr, "Sorvanta Demo Setup", "The file is in use.",
                          c.style | engine::kMbIconWarning);
    QStringList order;
    QTimer::singleShot(20, [&] {
      QList<QAbstractButton*> buttons = box.findChildren<QAbstractButton*>();
      buttons.removeIf([](QAbstractButton* b) { return !b->isVisible(); });
      std::sort(buttons.begin(), buttons.end(), [&](QAbstractButton* a, QAbstractButton* b) {
        return a->mapTo(&box, QPoint()).x() < b->mapTo(&box, QPoint()).x();
      });
      for (QAbstractButton* b : buttons) order << b->text();
      if (c.style == engine::kMbAbortRetryIgnore) {
        fs::create_directories(kPictures);
        box.grab().save(
            QString::fromStdString((kPictures / "MessageBoxAbortRetryIgnore.png").string()));
      }
      if (c.key != '\0') {
        QTest::keyClick(&box, c.key);
      } else {
        box.ButtonFor(engine::kIdOk)->click();
      }
    });
    const int answer = box.Run();
    EXPECT_EQ(order.join(",").toStdString(), c.buttons);
    EXPECT_EQ(answer, c.key != '\0' ? c.answer : engine::kIdOk);
  }
}

TEST_F(PageControls, MessageBoxOwner_IsThePreparingWindowWhileItIsShown) {
  // A page is shown all along: only the script's own boxes belong to it.
  QWidget page;
  page.show();
  engine::ActiveDialogHandle = reinterpret_cast<std::uintptr_t>(&page);
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::StartupWindow), nullptr);
  ASSERT_TRUE(ui_->ShowStartupWindows({}));
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::StartupWindow), ui_->StartupWindow());
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::ActiveDialog), &page);
  // The runtime-error box belongs to no window, whatever is shown.
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::None), nullptr);
  ui_->HideStartupWindows();
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::StartupWindow), nullptr);
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::None), nullptr);
  engine::ActiveDialogHandle = 0;
  EXPECT_EQ(ui_->OwnerOf(engine::MessageBoxOwner::ActiveDialog), nullptr);
}

}  // namespace
}  // namespace qov::wizard
