// What the user meets on a page, driven with clicks and keys on the offscreen platform: a rich
// licence shown formatted and read to its end, memos that need no scrolling, which labels act
// on a click (also after a progress refresh), labels sized to their text and their glow, edits
// that move on when filled, progress bars fed values outside their range, bevels, a Flash frame
// and imitated glass drawn, a sound link that plays or says why not, and message boxes that
// Escape cannot answer and that belong to the right window.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QAudioDevice>
#include <QCompleter>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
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
  Load("0", "Licence",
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

TEST_F(PageControls, ReadOnlyMemoWithoutAVerticalBar_CountsAsReadAtOnce) {
  const struct {
    const char* bars;
    bool readAtOnce;
  } cases[] = {{"ssNone", true}, {"ssHorizontal", true}, {"ssVertical", false}, {"ssBoth", false}};
  int page = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bars);
    const std::string key = std::to_string(page++);
    std::vector<std::string> lines(40, "A line of the readme");
    Load(key, "Readme" + key,
         WizardPage("Readme",
                    {Obj("TMemo", "memReadme",
                         Join(Bounds(16, 16, 465, 120),
                              {P("ScrollBars", TFormValue::Ident(c.bars)),
                               P("Lines.Strings", TFormValue::StringList(lines))}))}));
    std::int64_t shownWith = 0;
    Later({[&] { shownWith = Control(key, "memReadme").IntegerValue("MaxLength"); },
           [&] { Click(key, "btnNext"); }});
    EXPECT_EQ(Show(key).Outcome, engine::TDialogOutcome::Next);
    EXPECT_EQ(shownWith == kReadToEnd, c.readAtOnce);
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
                   Obj("TRzFormShape", "shpRepair",
                       Join(Bounds(16, 76, 60, 40), {P("Tag", 5)}))}));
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
  QTextDocument drawn;
  drawn.setHtml(accel->text());
  EXPECT_EQ(drawn.toPlainText().toStdString(), "Save & Exit <now>");
  QTextCursor x(&drawn);
  x.setPosition(static_cast<int>(drawn.toPlainText().indexOf('x')) + 1);
  EXPECT_TRUE(x.charFormat().fontUnderline());
  x.setPosition(static_cast<int>(drawn.toPlainText().indexOf('E')) + 1);
  EXPECT_FALSE(x.charFormat().fontUnderline());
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

TEST_F(PageControls, TargetFolderEdit_SuggestsTheMachinesFoldersAsTheUserTypes) {
  for (const char* folder : {"C:\\Apps\\Sorvanta Demo\\", "C:\\Apps\\sorted\\",
                             "C:\\Apps\\Other\\"}) {
    platform::CreateDirectories(folder);
  }
  platform::WriteWholeFile("C:\\Apps\\Somefile.txt", "not a folder");
  EXPECT_EQ(FolderSuggestions("C:\\Apps\\so"),
            (std::vector<std::string>{"C:\\Apps\\sorted", "C:\\Apps\\Sorvanta Demo"}));
  EXPECT_TRUE(FolderSuggestions("C:\\Apps\\x").empty());
  EXPECT_TRUE(FolderSuggestions("Apps").empty());  // no folder typed yet

  Load("0", "Folder",
       WizardPage("Folder", {Obj("TEdit", "edtTarget",
                                 Join(Bounds(16, 16, 300, 21), {P("Tag", 2), P("Hint", "TARGETDIR")})),
                             Obj("TEdit", "edtName", Join(Bounds(16, 46, 300, 21), {}))}));
  auto* target = qobject_cast<QLineEdit*>(Widget("0", "edtTarget"));
  ASSERT_NE(target->completer(), nullptr);
  EXPECT_EQ(qobject_cast<QLineEdit*>(Widget("0", "edtName"))->completer(), nullptr);
  QStringList offered;
  Later({[&] {
           target->setFocus();
           target->selectAll();
           QTest::keyClicks(target, "C:\\Apps\\Sor");
           QCompleter* completer = target->completer();
           for (int row = 0; completer->setCurrentRow(row); ++row) {
             offered << completer->currentCompletion();
           }
           completer->popup()->hide();
         },
         [&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(offered, (QStringList{"C:\\Apps\\sorted", "C:\\Apps\\Sorvanta Demo"}));
}

TEST_F(PageControls, PercentBar_FedAValueOutsideItsRange_IsFullOrEmpty) {
  Load("0", "Percent",
       WizardPage("Percent", {Obj("TProgressBar", "prgPercent",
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

TEST_F(PageControls, FlashFrameWithAMovie_SaysItCannotPlayIt) {
  WriteSupportFile("movie.swf", "FWS");
  Load("0", "Movie",
       WizardPage("Movie",
                  {Obj("TFlashFrame", "flsMovie", Join(Bounds(16, 16, 465, 200), {P("Tag", 1)}))}));
  Later({[&] { Click("0", "btnNext"); }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  auto* caption = Widget("0", "flsMovie")->findChild<QLabel*>("__caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text().toStdString(),
            engine::EngineMessages(engine::kMsgFlashUnavailable));
}

TEST_F(PageControls, GlassSetByARule_ChangesTheFormAndItsPngButton) {
  Load("0", "Glass",
       WizardPage("Glass",
                  {Obj("TVistaGlass", "glsPage"),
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
       WizardPage("Html", {Obj("THTMLViewer", "htmPage", Join(Bounds(16, 16, 465, 200), {P("Tag", 1)}))}));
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
  EXPECT_TRUE(shownAfter.toLocalFile().endsWith("index.htm")) << shownAfter.toString().toStdString();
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
    int answer;  // after Escape, or after a click on `button` when Escape does nothing
    QMessageBox::StandardButton button;
  } cases[] = {
      {engine::kMbOk, true, engine::kIdOk, QMessageBox::NoButton},
      {engine::kMbOkCancel, true, engine::kIdCancel, QMessageBox::NoButton},
      {engine::kMbYesNoCancel, true, engine::kIdCancel, QMessageBox::NoButton},
      {engine::kMbRetryCancel, true, engine::kIdCancel, QMessageBox::NoButton},
      // Escape used to answer No and Abort here.
      {engine::kMbYesNo, false, engine::kIdYes, QMessageBox::Yes},
      {engine::kMbAbortRetryIgnore, false, engine::kIdIgnore, QMessageBox::Ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    TStyledMessageBox box(nullptr, "Question", "Go on?", c.style | engine::kMbIconQuestion);
    bool openAfterEscape = false;
    QTimer::singleShot(20, [&] {
      QTest::keyClick(&box, Qt::Key_Escape);
      box.close();  // the close box answers as Escape does
      openAfterEscape = box.isVisible();
      if (openAfterEscape) box.button(c.button)->click();
    });
    const int answer = box.Run();
    EXPECT_EQ(openAfterEscape, !c.escapeEnds);
    EXPECT_EQ(answer, c.answer);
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
