// The Qt side of the UI port with pages in this process: a page's own loop, the calls workers
// queue meanwhile, errors of handlers, where pages open, and the questions of its buttons.

#include "wizard/qtui/qt_ui.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "wizard/controls/class_table.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/hostform/uImageListPool.h"

namespace qov::wizard {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Tests save their screenshots here, under the build folder, and create the folder just before
// each save. Only the silent-versus-shown comparison checks pixels in code; the other pictures are
// written for a person to look at.
const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

class QtUiPages : public PageTest {
 protected:
  // Prepares the page and then shows it modally, returning once one of its buttons ends the page.
  // The steps a test queues with Later run while this call waits, which is how they can click the
  // button that ends it.
  engine::TShowDialogResult Show(const std::string& key) {
    // PrepareDialog comes before ShowDialog here and in the modeless progress test as well.
    ui_->PrepareDialog(key);
    return ui_->ShowDialog(key, true);
  }
};

TEST_F(QtUiPages, KeyboardState_WithoutADisplayNoKeyIsHeld) {
  // The point only holds without a display, so the test stops if the platform is not offscreen.
  ASSERT_TRUE(IsOffscreen());
  // Qt takes Ctrl and Shift as held once a window got their presses; without a display nobody
  // can hold them, so the machine answers that no key is.
  QWindow window;
  window.show();
  QTest::keyPress(&window, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyPress(&window, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
  // This proves Qt itself now reports Ctrl as held, so the check below shows that KeyboardState
  // does not go by Qt's view.
  ASSERT_TRUE(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
  const engine::TKeyboardState state = ui_->KeyboardState();
  EXPECT_FALSE(state.Ctrl || state.Shift || state.Alt || state.CapsLock);
  // Release both keys in reverse order so the held modifiers do not carry over into later tests in
  // the same process.
  QTest::keyRelease(&window, Qt::Key_Shift, Qt::ControlModifier);
  QTest::keyRelease(&window, Qt::Key_Control, Qt::NoModifier);
}

TEST_F(QtUiPages, ModalPage_RunsQueuedWorkerCallsUntilItsButtonEndsIt) {
  // Marks this thread as the main one, so that IsMainThread and Synchronize can tell it apart from
  // the worker.
  engine::SetMainThread();
  Load("0", "Welcome", WizardPage("Welcome", {}));
  std::string seenOnMain;
  // A worker hands the main thread a call while the page waits; the call clicks Next.
  std::thread worker([&] {
    // The worker cannot touch the page itself; it queues the call for the main thread, and that
    // call can only run while Show's loop is processing events.
    engine::Synchronize([&] {
      seenOnMain = engine::IsMainThread() ? "main" : "worker";
      Click("0", "btnNext");
    });
  });
  // Nothing else ends this modal loop: it returns only once the queued call has clicked Next.
  const engine::TShowDialogResult result = Show("0");
  // Joined only after Show, because the worker's queued call completes only through the page loop.
  worker.join();
  EXPECT_EQ(seenOnMain, "main");
  EXPECT_EQ(result.Outcome, engine::TDialogOutcome::Next);
  EXPECT_TRUE(Widget("0", "btnNext")->window()->isVisible());  // until the next page or a hide
  // Once the loop has ended, no page is current any more.
  EXPECT_EQ(CurrentDialogKey, "");
}

TEST_F(QtUiPages, HandlerError_IsRaisedAfterThePageLoopNotInsideQt) {
  Load("0", "Broken",
       WizardPage("Broken", {Obj("TRzCheckBox", "chkA",
                                 Join(Bounds(24, 40, 200, 17), {P("Caption", "Break")}))}),
       "IF (chkA.Checked = True)  THEN  btnNext.Left := abc;\r\n");
  // Clicking the box fires the rule from inside a Qt signal.
  Later({[] { qobject_cast<QAbstractButton*>(Widget("0", "chkA"))->click(); }});
  // The error comes out of Show, after the loop has ended, rather than being thrown through Qt's
  // event dispatch.
  EXPECT_THROW(Show("0"), EPropertyError);
  // Nothing stays pending that could surface on a later page.
  EXPECT_FALSE(HasKeptError());
}

TEST_F(QtUiPages, Cancel_AskedAndRefusedWaitsConfirmedEndsWithCancel) {
  Load("0", "Welcome", WizardPage("Welcome", {}));
  // The answers are used in order: No turns down the first Cancel, and Yes confirms the second.
  ui_->MessageBoxAnswers = {engine::kIdNo, engine::kIdYes};
  Later({[] { Click("0", "btnCancel"); }, [] { Click("0", "btnCancel"); }});
  const engine::TShowDialogResult result = Show("0");
  EXPECT_EQ(result.Outcome, engine::TDialogOutcome::Cancel);
  // Each Cancel click asks its own question, so two texts are recorded.
  ASSERT_EQ(ui_->MessageTexts.size(), 2u);
  EXPECT_EQ(ui_->MessageTexts[0], "Are you sure you want to cancel?");
  EXPECT_EQ(engine::GetScriptVariable("TAVO_IsCancelled"), "TRUE");
  EXPECT_FALSE(Widget("0", "btnCancel")->isEnabled());  // a confirmed Cancel disables it
}

TEST_F(QtUiPages, Positions_SameSizeOpensWhereLeftAnotherSizeCentred) {
  Load("0", "One", WizardPage("One", {}));
  Load("1", "Two", WizardPage("Two", {}));
  // This page is 300 by 100, a different size from the wizard pages above, so it does not take the
  // place where the user left a page.
  Load("2", "Small",
       Obj("TPoolTemplate", "Small", {P("ClientWidth", 300), P("ClientHeight", 100)},
           {Obj("TButton", "btnNext", {P("Tag", 1), P("Caption", "OK")})}));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QWidget* first = Page("0").Window();
  int centredLeft = -1;
  // The first step records where the page first opened and then moves it, as a user dragging it
  // would.
  Later({[&] {
           centredLeft = first->x();
           first->move(40, 50);  // the user drags the page
         },
         [] { Click("0", "btnNext"); }});
  Show("0");
  // A new size opens centred; for example, on a screen 800 wide a page 500 wide starts at left
  // (800 - 500) / 2 = 150.
  EXPECT_EQ(centredLeft, (screen.width() - first->width()) / 2);
  Later({[] { Click("1", "btnNext"); }});
  Show("1");
  // Page 1 has the same size as page 0, so it opens where the user left page 0.
  EXPECT_EQ(Page("1").Window()->pos(), QPoint(40, 50));
  EXPECT_FALSE(first->isVisible());  // the previous page went when this one came
  Later({[] { Click("2", "btnNext"); }});
  Show("2");
  QWidget* small = Page("2").Window();
  // On an 800 by 600 screen, for example, the small page would open at ((800 - 300) / 2, (600 -
  // 100) / 2) = (250, 250).
  EXPECT_EQ(small->pos(), QPoint((screen.width() - 300) / 2, (screen.height() - 100) / 2));
}

TEST_F(QtUiPages, TheUserCannotCloseAPageOnlyItsButtonsEndIt) {
  Load("0", "Welcome", WizardPage("Welcome", {}));
  // Closing the window is ignored; the next step checks that the page is still shown before it
  // ends the page with Back.
  Later({[] { Page("0").Window()->close(); },
         [] {
           EXPECT_TRUE(Page("0").Window()->isVisible());
           Click("0", "btnBack");
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Back);
  // A page that has ended stays visible until it is hidden explicitly.
  ui_->HideDialog("");
  EXPECT_FALSE(Page("0").Window()->isVisible());
}

TEST_F(QtUiPages, WorkerProgressReachesTheBarAndACancelReachesTheWorker) {
  // The progress variables start at zero, so any position the bar shows must come from the
  // worker's reports.
  for (const char* name : {"TAVO_thProgress", "TAVO_thMax", "TAVO_thMin"}) {
    engine::SetScriptVariable(name, "0", "test");
  }
  Load("0", "Progress",
       WizardPage(
           "Progress",
           {Obj("TStaticText", "txtStatus", Join(Bounds(24, 64, 449, 17), {P("Tag", 1)})),
            Obj("TProgressBar", "barProgress", Join(Bounds(24, 88, 449, 17), {P("Tag", 1)}))}));
  // This answer confirms the Cancel question the test asks later.
  ui_->MessageBoxAnswers = {engine::kIdYes};
  ui_->PrepareDialog("0");
  // A modeless show returns at once, so from here on the test pumps the events itself.
  const engine::TShowDialogResult shown = ui_->ShowDialog("0", false);
  ASSERT_EQ(shown.Outcome, engine::TDialogOutcome::Modeless);
  EXPECT_EQ(shown.Window, Page("0").WindowHandle());  // the whole handle, as the page has it
  // The flag stays set while the worker runs and is cleared again once it has been joined.
  engine::WorkerBusy = true;
  std::atomic<bool> stopped{false};
  std::thread worker([&] {
    // The loop allows up to 999 reports, 10 ms apart, and stops early once the worker sees that
    // the run was cancelled.
    for (int i = 1; i < 1000 && !stopped; ++i) {
      // i % 100 keeps the reported position between 0 and 99; for example, i = 150 reports 50.
      engine::ReportProgress("Copying file " + std::to_string(i), i % 100, 100, 0);
      if (engine::GetScriptVariable("TAVO_thCancelled") == "TRUE") stopped = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Processes events in slices of up to 50 ms until the condition holds or 10 seconds pass, so a
  // hang makes the expectations fail instead of blocking the test.
  const auto pumpUntil = [](const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < giveUp) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
  };
  // The page's timer shows what the worker reports.
  pumpUntil([] { return Control("0", "barProgress").IntegerValue("Position") > 0; });
  EXPECT_GT(Control("0", "barProgress").IntegerValue("Position"), 0);
  EXPECT_EQ(Control("0", "txtStatus").TextValue("Caption").rfind("Copying file ", 0), 0u);
  // The user cancels: the next refresh hands the request to the worker, which stops.
  Click("0", "btnCancel");
  // The worker only learns of the cancel once a page refresh has copied the request into
  // TAVO_thCancelled, so events must keep running until it stops.
  pumpUntil([&] { return stopped.load(); });
  worker.join();
  engine::WorkerBusy = false;
  EXPECT_TRUE(stopped);
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thCancelled"), "TRUE");
  ui_->HideDialog("");
}

TEST_F(QtUiPages, RulesNamingAMissingControl_AreTracedAndDoNothing) {
  qov::testing::TempDir dir;
  // Starts a fresh trace log that writes into the temporary folder.
  engine::ResetTraceLog();
  engine::SetLogFileName(platform::ToWindowsPath(dir.Path() / "trace.log"));
  // The first rule tests a control that is missing, so btnNext stays enabled; that makes the
  // second rule's condition hold, and its action then names the missing lblGone.
  Load("0", "Welcome", WizardPage("Welcome", {}),
       "IF (chkGone.Checked = True)  THEN  btnNext.Enabled := False;\r\n"
       "IF (btnNext.Enabled = True)  THEN  lblGone.Caption := x;\r\n");
  Later({[] { Click("0", "btnNext"); }});
  // The missing controls stop neither rule handling nor the Next button.
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  // Stop writing to the log before reading it back.
  engine::SetLogFileName("");
  const std::string trace =
      platform::Utf16LeToUtf8(qov::testing::ReadFile(dir.Path() / "trace.log"));
  EXPECT_NE(trace.find("name the control chkGone, which the page does not have"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("name the control lblGone"), std::string::npos) << trace;
  engine::ResetTraceLog();
}

TEST_F(QtUiPages, LanguageWithoutAControlsText_ShowsTheFormsTextAndSaysSo) {
  qov::testing::TempDir dir;
  engine::ResetTraceLog();
  engine::SetLogFileName(platform::ToWindowsPath(dir.Path() / "trace.log"));
  // The three lists are read in parallel: entry n gives the text for component n on form n. Here
  // only btnNext on Welcome.dfm has a German text.
  engine::SelectedLanguage = "German";
  engine::LanguageForms.Clear();
  engine::LanguageComponents.Clear();
  engine::LanguageTexts.Clear();
  engine::LanguageForms.Add("Welcome.dfm");
  engine::LanguageComponents.Add("btnNext");
  engine::LanguageTexts.Add("&Weiter >");
  Load("0", "Welcome", WizardPage("Welcome", {}));
  Later({[] { Click("0", "btnNext"); }});
  Show("0");
  EXPECT_EQ(Control("0", "btnNext").TextValue("Caption"), "&Weiter >");
  // btnBack has no entry, so it keeps the caption from the form file.
  EXPECT_EQ(Control("0", "btnBack").TextValue("Caption"), "< &Back");
  engine::SetLogFileName("");
  const std::string trace =
      platform::Utf16LeToUtf8(qov::testing::ReadFile(dir.Path() / "trace.log"));
  // The trace names the language, the form and the control that lacked a text.
  EXPECT_NE(trace.find("No German text for Welcome.dfm.btnBack"), std::string::npos) << trace;
  // Clear the language globals so that later tests in this process see no selected language.
  engine::SelectedLanguage.clear();
  engine::LanguageForms.Clear();
  engine::LanguageComponents.Clear();
  engine::LanguageTexts.Clear();
  engine::ResetTraceLog();
}

// What a feature's icon in the tree shows: red (not installed) or green (installed) ink.
QColor IconInk(QTreeWidget* tree, QTreeWidgetItem* item) {
  // Grabs the tree as drawn and scans the icon's columns, from the item's left edge across the
  // icon width, over the item's full height.
  const QImage picture = tree->viewport()->grab().toImage();
  const QRect icon = tree->visualItemRect(item);
  for (int x = icon.left(); x < icon.left() + tree->iconSize().width(); ++x) {
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
      const QColor c = picture.pixelColor(x, y);
      // The first pixel that is clearly red or clearly green decides; faint or mixed colours are
      // skipped.
      if (c.red() > 150 && c.green() < 80 && c.blue() < 80) return Qt::red;
      if (c.green() > 120 && c.red() < 60 && c.blue() < 80) return Qt::green;
    }
  }
  // If neither colour was found, the result is transparent, which matches neither expectation.
  return Qt::transparent;
}

void ReleaseMouse(QTreeWidget* tree, QPoint at) {
  // Only a release is sent, directly and synchronously, to the viewport; the tests rely on the
  // menu opening on that release.
  QMouseEvent release(QEvent::MouseButtonRelease, at, tree->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(tree->viewport(), &release);
}

TEST_F(QtUiPages, FeatureTree_DescribesTheSelectedFeatureAndItsMenuChangesTheStates) {
  engine::ClearComponents();
  engine::ComponentSizes.Clear();
  // The sizes list alternates name lines and size lines, one pair for each feature.
  for (const char* line : {"Program", "1048576", "Program\\Help", "4096", "Samples", "8388608"}) {
    engine::ComponentSizes.Add(line);
  }
  engine::DefineComponent("Program", "The program files", true);
  engine::DefineComponent("Program\\Help", "Help pages", true);
  // Samples starts not installed, so its icon ink is red before the menu changes it.
  engine::DefineComponent("Samples", "Sample data", false);
  engine::DefineComponent("Tools\\Fixed", "Always there", true);
  // Features below Tools are fixed by the script: they are greyed and open no menu.
  engine::FixedComponents = {"Tools"};
  // The feature menu depends on the image list pool; without one, FeatureMenu returns null, as the
  // next test shows.
  ImageListPool = std::make_unique<TImageListPool>();
  Load("0", "Features",
       WizardPage(
           "Features",
           {Obj("TLabel", "lblTitle",
                Join(Bounds(24, 16, 400, 17), {P("Caption", "Choose the features")})),
            Obj("TTreeView", "tvFeatures",
                Join(Bounds(24, 40, 240, 220), {P("Tag", 1), P("Hint", "FEATURE")})),
            Obj("TStaticText", "txtDescription", Join(Bounds(280, 40, 200, 40), {P("Tag", 2)})),
            Obj("TStaticText", "txtSize", Join(Bounds(280, 90, 200, 17), {P("Tag", 3)})),
            Obj("TStaticText", "txtRequired", Join(Bounds(280, 110, 200, 17), {P("Tag", 4)}))}));
  auto* tree = qobject_cast<QTreeWidget*>(Widget("0", "tvFeatures"));
  // Finds an item by its full path, building the path by joining the parents' texts with
  // backslashes. It returns the last match, or null if there is none.
  const auto item = [tree](const char* path) {
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      QString full = (*it)->text(0);
      for (QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) {
        full = p->text(0) + "\\" + full;
      }
      if (full == path) found = *it;
    }
    return found;
  };
  // A point 8 by 4 pixels inside the item's top left, which lands on its icon rather than its
  // text.
  const auto onIcon = [tree](QTreeWidgetItem* at) {
    return tree->visualItemRect(at).topLeft() + QPoint(8, 4);
  };
  QColor samplesBefore, samplesAfter;
  // Each flag starts opposite to the expected result, so a step that never ran makes the test
  // fail.
  bool menuOnFixed = true, menuOnText = true, menuByKey = false;
  // A feature below one the script fixed is greyed; the others are not.
  const auto greyed = [tree, &item](const char* path) {
    // Greyed means the item's text has the palette's disabled text colour.
    return item(path)->foreground(0).color() ==
           tree->palette().color(QPalette::Disabled, QPalette::Text);
  };
  std::string requiredBefore, requiredAfter;
  Later({[&] {
           // Prepared: the first feature is selected and described.
           EXPECT_EQ(tree->topLevelItemCount(), 3);
           EXPECT_TRUE(greyed("Tools\\Fixed"));
           EXPECT_FALSE(greyed("Program"));
           EXPECT_FALSE(greyed("Samples"));
           EXPECT_EQ(engine::GetScriptVariable("FEATURE"), "Program");
           EXPECT_EQ(Control("0", "txtDescription").TextValue("Caption"), "The program files");
           tree->setCurrentItem(item("Program\\Help"));
           EXPECT_EQ(Page("0").SelectedFeature, "Program\\Help");
           // The page keeps the full path, while the FEATURE variable gets only its last part,
           // Help.
           EXPECT_EQ(engine::GetScriptVariable("FEATURE"), "Help");
           tree->setCurrentItem(item("Samples"));
           EXPECT_EQ(Control("0", "txtDescription").TextValue("Caption"), "Sample data");
           EXPECT_EQ(Control("0", "txtSize").TextValue("Caption"),
                     engine::GetComponentSizeText("Samples"));
           requiredBefore = Control("0", "txtRequired").TextValue("Caption");
           samplesBefore = IconInk(tree, item("Samples"));
           // A release over the text, 30 pixels right of the row's centre, must not open the menu;
           // the release on the icon below does.
           ReleaseMouse(tree, tree->visualItemRect(item("Samples")).center() + QPoint(30, 0));
           menuOnText = FeatureMenu()->isVisible();
           ReleaseMouse(tree, onIcon(item("Samples")));
         },
         [&] {
           // Next is clicked first; the menu is inspected afterwards, before this step returns and
           // the loop ends.
           Click("0", "btnNext");  // the page ends once this step returns
           ASSERT_TRUE(FeatureMenu()->isVisible());
           fs::create_directories(kPictures);
           Page("0").Window()->grab().save(
               QString::fromStdString((kPictures / "FeatureTree.png").string()));
           FeatureMenu()->grab().save(
               QString::fromStdString((kPictures / "FeatureMenu.png").string()));
           const QList<QAction*> actions = FeatureMenu()->actions();
           ASSERT_EQ(actions.size(), 6);
           // It writes as the page does, not in the desktop's larger font.
           EXPECT_EQ(QFontInfo(FeatureMenu()->font()).pixelSize(),
                     QFontInfo(tree->font()).pixelSize());
           EXPECT_EQ(actions[1]->text(), "&Entire feature will be installed on local hard drive");
           EXPECT_FALSE(actions[4]->isVisible());
           FeatureMenu()->hide();
           // The entry for installing the entire feature turns Samples green and marks it as
           // chosen.
           actions[1]->trigger();
           samplesAfter = IconInk(tree, item("Samples"));
           EXPECT_TRUE(greyed("Tools\\Fixed"));  // still, once the tree was drawn anew
           requiredAfter = Control("0", "txtRequired").TextValue("Caption");
           // The context-menu key opens the menu over the selected feature too.
           QKeyEvent menuKey(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
           QCoreApplication::sendEvent(tree, &menuKey);
           menuByKey = FeatureMenu()->isVisible();
           FeatureMenu()->hide();
           // A feature below a fixed one opens no menu.
           tree->setCurrentItem(item("Tools\\Fixed"));
           ReleaseMouse(tree, onIcon(item("Tools\\Fixed")));
           menuOnFixed = FeatureMenu()->isVisible();
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_FALSE(menuOnText);
  EXPECT_FALSE(menuOnFixed);
  EXPECT_TRUE(menuByKey);
  EXPECT_EQ(samplesBefore, QColor(Qt::red));
  EXPECT_EQ(samplesAfter, QColor(Qt::green));
  EXPECT_TRUE(engine::GetComponentState("Samples"));
  // The space the chosen features need counts Samples once it is chosen.
  EXPECT_NE(requiredBefore, requiredAfter);
  EXPECT_EQ(requiredAfter, engine::GetRequiredSpaceText());
  EXPECT_TRUE(engine::GetComponentState("Program\\Help"));  // untouched
  // Drop the pool and the components so they do not leak into later tests.
  ImageListPool.reset();
  engine::ClearComponents();
  engine::ComponentSizes.Clear();
}

// The menu is built when first wanted, after a language may have been loaded: it keeps the
// captions of the messages when its host form was made; a new host form takes the new ones.
TEST_F(QtUiPages, FeatureMenu_HasTheCaptionsOfWhenItsHostFormWasMade) {
  // Before any host form exists there is no menu.
  EXPECT_EQ(FeatureMenu(), nullptr);
  ImageListPool = std::make_unique<TImageListPool>();
  // The caption before any language is loaded; the menu is expected to keep it.
  const std::string before = engine::EngineMessages(engine::kMsgFeatureWillBeInstalled);
  std::string language;
  // A language block with one line for each message, where line n reads "loaded n".
  for (int line = 1; line <= engine::kMessageBlockLines; ++line) {
    language += "loaded " + std::to_string(line) + "\r\n";
  }
  engine::LoadLanguageText(language, 1033);
  ASSERT_NE(FeatureMenu(), nullptr);
  // The menu is first built only after the language was loaded, yet it shows the old caption, the
  // one from when its host form was made.
  EXPECT_EQ(FeatureMenu()->actions()[0]->text().toStdString(), before);
  EXPECT_EQ(FeatureMenu(), FeatureMenu());  // one menu for the host form's life
  // A new pool makes a new host form, and its menu takes the loaded text: the message's line
  // number, prefixed by "loaded".
  ImageListPool = std::make_unique<TImageListPool>();
  EXPECT_EQ(FeatureMenu()->actions()[0]->text().toStdString(),
            "loaded " + std::to_string(engine::kMsgFeatureWillBeInstalled));
  // Restore the built-in messages and drop the host form, which leaves no menu again.
  engine::ResetEngineMessages();
  ImageListPool.reset();
  EXPECT_EQ(FeatureMenu(), nullptr);
}

// A page loaded while the run is silent gets its widgets only when they are asked for; what they
// show then is what the page loaded with widgets shows after the same changes, a component added
// by code drawn beneath the others included.
TEST_F(QtUiPages, SilentlyLoadedPage_GetsItsWidgetsWhenAskedAndShowsTheSame) {
  const TFormObject form = WizardPage(
      "Licence",
      {Obj("TLabel", "lblTitle", Join(Bounds(24, 16, 449, 16), {P("Caption", "Licence")})),
       Obj("TMemo", "memLicense",
           Join(Bounds(24, 40, 449, 150),
                {B("ReadOnly", true), P("Lines.Strings", TFormValue::StringList({"Terms"}))})),
       Obj("TRzCheckBox", "chkAccept",
           Join(Bounds(24, 200, 449, 17), {P("Caption", "I &accept"), P("Hint", "ACCEPT")})),
       Obj("TEdit", "edtFolder", Join(Bounds(24, 230, 449, 21), {P("Tag", 2)}))});
  // The same edits are applied to each page's model: four property changes and a TShape added by
  // code.
  const auto change = [](const std::string& key) {
    TFormModel& model = Page(key).Model();
    model.SetValue(*model.FindComponent("lblTitle"), "Caption", TFormValue::String("Changed"));
    model.SetValue(*model.FindComponent("memLicense"), "Lines.Strings",
                   TFormValue::StringList({"First line", "Second line"}));
    model.SetValue(*model.FindComponent("chkAccept"), "Checked", TFormValue::Boolean(true));
    model.SetValue(*model.FindComponent("edtFolder"), "Text", TFormValue::String("C:\\Target"));
    model.AddComponent(*FindFormClass("TShape"), "shpLine",
                       {{"Left", TFormValue::Integer(0)},
                        {"Top", TFormValue::Integer(30)},
                        {"Width", TFormValue::Integer(497)},
                        {"Height", TFormValue::Integer(20)},
                        {"Brush.Color", TFormValue::Integer(0x0000FF)}});
  };
  engine::SilentMode = true;
  // The count of top-level widgets shows whether loading the page made a window.
  const qsizetype windowsBefore = QApplication::topLevelWidgets().size();
  Load("0", "Silent", form);
  TPoolTemplate& silent = Page("0");
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
  // A page without widgets hands out its own address as its handle.
  EXPECT_EQ(silent.WindowHandle(), reinterpret_cast<std::uintptr_t>(&silent));
  // Adding the component is what makes the widgets; the property changes before it do not.
  change("0");  // the added component makes the widgets first
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore + 1);
  // Once a window exists, the handle becomes the window's address.
  EXPECT_EQ(silent.WindowHandle(), reinterpret_cast<std::uintptr_t>(silent.Window()));
  engine::SilentMode = false;
  Load("1", "Shown", form);
  change("1");
  ASSERT_NE(silent.View(), nullptr);
  // The edit gets a completer even when its widgets were made late.
  EXPECT_NE(qobject_cast<QLineEdit*>(Widget("0", "edtFolder"))->completer(), nullptr);
  const QImage silentPicture = silent.Window()->grab().toImage();
  const QImage shownPicture = Page("1").Window()->grab().toImage();
  fs::create_directories(kPictures);
  silentPicture.save(QString::fromStdString((kPictures / "SilentlyLoaded.png").string()));
  shownPicture.save(QString::fromStdString((kPictures / "LoadedShown.png").string()));
  // The late-built page must draw the same pixels as the page loaded with widgets and given the
  // same changes.
  EXPECT_EQ(silentPicture, shownPicture);

  // Asked for nothing, a silently loaded page never gets widgets.
  engine::SilentMode = true;
  const qsizetype windowsThen = QApplication::topLevelWidgets().size();
  Load("2", "Untouched", form);
  // Reading a property through the model does not make widgets.
  EXPECT_EQ(Control("2", "lblTitle").TextValue("Caption"), "Licence");
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsThen);
  EXPECT_EQ(Page("2").WindowHandle(), reinterpret_cast<std::uintptr_t>(&Page("2")));
  engine::SilentMode = false;
}

TEST_F(QtUiPages, FolderControls_ShowTheMachinesFoldersAndFollowTheUsersClicks) {
  for (const char* folder : {"C:\\Data\\Docs", "C:\\Data\\Music"}) {
    // The folders and files are created through the platform layer using their Windows-style
    // paths.
    platform::CreateDirectories(folder);
  }
  for (const char* file : {"C:\\Data\\readme.txt", "C:\\Data\\Docs\\guide.txt"}) {
    platform::WriteWholeFile(file, "x");
  }
  // TARGETDIR names a folder under Data that is never created.
  engine::SetScriptVariable("TARGETDIR", "C:\\Data\\Acme\\", "test");
  Load("0", "Folders",
       WizardPage("Folders",
                  {Obj("TDirectoryListBox", "dirTarget",
                       Join(Bounds(16, 16, 150, 110), {P("Tag", 1), P("Hint", "FOLDER")})),
                   Obj("TFileListBox", "lstFiles",
                       Join(Bounds(176, 16, 150, 110), {P("Tag", 100), P("Hint", "FOLDER")})),
                   Obj("TDriveComboBox", "cmbDrive", Join(Bounds(16, 134, 150, 21), {})),
                   Obj("TPTShellCombo", "cmbShell",
                       Join(Bounds(176, 134, 150, 21), {P("Tag", 100), P("Hint", "FOLDER")})),
                   Obj("TPTShellTree", "treShell",
                       Join(Bounds(336, 16, 150, 110), {P("Tag", 100), P("Hint", "FOLDER")})),
                   Obj("TPTShellList", "lstShell",
                       Join(Bounds(336, 134, 150, 110), {P("Tag", 100), P("Hint", "FOLDER")})),
                   Obj("TEdit", "edtTarget",
                       Join(Bounds(16, 222, 310, 21), {P("Tag", 2), P("Hint", "TARGETDIR")}))}));
  auto* folders = qobject_cast<QListWidget*>(Widget("0", "dirTarget"));
  // How the folder list draws its rows: each folder on the way open and one step further in,
  // the folders inside closed one step below the last.
  std::vector<std::string> rows;
  bool rowsHaveIcons = false;
  Later({[&] {
           rowsHaveIcons = true;
           for (int i = 0; i < folders->count(); ++i) {
             const QListWidgetItem* row = folders->item(i);
             rows.push_back(row->text().toStdString() + " " +
                            std::to_string(row->data(Qt::UserRole + 1).toInt()));
             rowsHaveIcons = rowsHaveIcons && !row->icon().isNull();
           }
           fs::create_directories(kPictures);
           Page("0").Window()->grab().save(
               QString::fromStdString((kPictures / "FolderList.png").string()));
           // The user clicks Docs in the folder list: every bound control follows.
           const QList<QListWidgetItem*> docs = folders->findItems("Docs", Qt::MatchExactly);
           ASSERT_EQ(docs.size(), 1);
           // Selecting Docs is the user's click; the other controls bound to FOLDER follow it.
           folders->setCurrentItem(docs.front());
         },
         [&] {
           Click("0", "btnNext");  // the page ends once this step returns
           fs::create_directories(kPictures);
           Page("0").Window()->grab().save(
               QString::fromStdString((kPictures / "FolderControls.png").string()));
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  EXPECT_EQ(engine::GetScriptVariable("FOLDER"), "C:\\Data\\Docs");
  EXPECT_EQ(engine::GetScriptVariable("TARGETDIR"), "C:\\Data\\Docs\\Acme\\");
  EXPECT_EQ(folders->currentItem()->text(), "Docs");
  EXPECT_EQ(qobject_cast<QComboBox*>(Widget("0", "cmbShell"))->currentText(), "C:\\Data\\Docs");
  EXPECT_EQ(qobject_cast<QTreeWidget*>(Widget("0", "treShell"))->currentItem()->text(0), "Docs");
  EXPECT_EQ(qobject_cast<QComboBox*>(Widget("0", "cmbDrive"))->currentText(), "c:");
  EXPECT_FALSE(qobject_cast<QComboBox*>(Widget("0", "cmbDrive"))->itemIcon(0).isNull());
  // The root and Data are drawn open at depths 0 and 1, and the folders inside Data, Docs and
  // Music, at depth 2.
  EXPECT_EQ(rows, (std::vector<std::string>{"c:\\ 0", "Data 1", "Docs 2", "Music 2"}));
  EXPECT_TRUE(rowsHaveIcons);
}

TEST_F(QtUiPages, ListsMemosAndHtml_SelectSeveralFitTheirBarsAndFollowARefresh) {
  // This page refreshes to next.htm at once, so the viewer should end on the second page.
  WriteSupportFile("index.htm",
                   "<html><head><meta http-equiv=\"Refresh\" content=\"0; URL=next.htm\"></head>"
                   "<body>First</body></html>");
  WriteSupportFile("next.htm",
                   "<html><head><title>Next page</title></head><body><h2>Second page</h2></body>"
                   "</html>");
  std::vector<std::string> longText;
  // Twelve lines, each wider than the memo, so it needs both scroll bars.
  for (int i = 1; i <= 12; ++i) {
    longText.push_back("Line " + std::to_string(i) + " of a text wider than the memo shows it");
  }
  Load("0", "Mixed",
       WizardPage(
           "Mixed",
           {Obj("TListBox", "lstMany",
                Join(Bounds(16, 16, 120, 80),
                     {P("Hint", "CHOICE"), B("MultiSelect", true),
                      P("Items.Strings", TFormValue::StringList({"a", "b", "c"}))})),
            Obj("TMemo", "memShort",
                Join(Bounds(146, 16, 160, 80),
                     {B("WordWrap", false), P("Lines.Strings", TFormValue::StringList({"Fits"}))})),
            Obj("TMemo", "memLong",
                Join(Bounds(146, 106, 160, 80),
                     {B("WordWrap", false), P("Lines.Strings", TFormValue::StringList(longText))})),
            Obj("THTMLViewer", "htmPage", Join(Bounds(316, 16, 165, 170), {P("Tag", 1)}))}));
  auto* list = qobject_cast<QListWidget*>(Widget("0", "lstMany"));
  auto* browser = qobject_cast<QTextBrowser*>(Widget("0", "htmPage"));
  std::string choice;
  Later({[&] {
           list->item(0)->setSelected(true);
           list->item(2)->setSelected(true);
           choice = engine::GetScriptVariable("CHOICE");
         },
         [&] {
           Click("0", "btnNext");  // the page ends once this step returns
           fs::create_directories(kPictures);
           Page("0").Window()->grab().save(
               QString::fromStdString((kPictures / "ListsMemosHtml.png").string()));
         }});
  EXPECT_EQ(Show("0").Outcome, engine::TDialogOutcome::Next);
  // The variable joins the selected items, a and c, each one followed by $NEWLINE$.
  EXPECT_EQ(choice, "a$NEWLINE$c$NEWLINE$");
  // The memo that fits gets no scroll bars; the long one below gets both.
  EXPECT_EQ(Control("0", "memShort").TextValue("ScrollBars"), "ssNone");
  EXPECT_EQ(Control("0", "memLong").TextValue("ScrollBars"), "ssBoth");
  EXPECT_TRUE(browser->source().toLocalFile().endsWith("next.htm"));
  // The page's window takes its title from the HTML title of the page the refresh led to.
  EXPECT_EQ(Page("0").Window()->windowTitle(), "Next page");
}

}  // namespace
}  // namespace qov::wizard
