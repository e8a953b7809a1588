// The lazy UI port of a silent setup (wizard/startup/qt_ui_module.h) with the Qt side behind it in
// this process: the pages wait for the Qt side, which loads them when a call first needs it.

#include "wizard/startup/qt_ui_module.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/messages/engine_messages.h"
#include "engine/script/runtime_services.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "tools/qovform/form_text.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/hostform/uImageListPool.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using testing::DrivenQtUi;
using testing::WizardPage;

class LazyPages : public ::testing::Test {
 protected:
  static constexpr const char* kSupport = "C:\\setup\\";

  LazyPages() {
    testing::TestApplication();
    engine::SilentMode = true;
    platform::CreateDirectories(kSupport);
    engine::ResetTraceLog();
    engine::SetLogFileName(platform::ToWindowsPath(log_.Path() / "trace.log"));
  }
  ~LazyPages() override {
    engine::SilentMode = false;
    engine::WorkerBusy = false;
    engine::SetLogFileName("");
    engine::ResetTraceLog();
    FreeDialogs();
  }

  // Writes the page's form file and rules file; their Windows path.
  static std::string WritePage(const std::string& name, const std::string& form,
                               const std::string& rules) {
    const std::string file = std::string(kSupport) + name + ".dfm";
    platform::WriteWholeFile(file, form);
    platform::WriteWholeFile(file + ".qovf", rules);
    return file;
  }

  // The silent start-up: the dialogs initialised and the pages loaded under their keys.
  void StartSilently(const std::vector<std::pair<std::string, std::string>>& pages) {
    lazy_->ExpectDialogs();
    lazy_->InitDialogs(kSupport);
    for (const auto& [key, file] : pages) lazy_->LoadDialog(key, file);
  }

  static std::vector<std::string> RegistryKeys() {
    std::vector<std::string> keys;
    for (const auto& entry : DialogRegistry()) keys.push_back(entry.first);
    return keys;
  }

  std::vector<std::string> Trace() const {
    return qov::testing::ReadTraceLog(log_.Path() / "trace.log");
  }

  qov::testing::ScopedPrefix prefix_;
  qov::testing::TempDir log_;
  std::shared_ptr<DrivenQtUi> qt_;
  int opened_ = 0;
  // Opens the Qt side as the module does, in this process's application.
  std::shared_ptr<TLazyQtUi> lazy_ = std::make_shared<TLazyQtUi>(
      [this](const TQovQtUiResume* resume) -> engine::UiPort* {
        ++opened_;
        qt_ = std::make_shared<DrivenQtUi>();
        if (resume != nullptr) qt_->ResumeDialogs(*resume);
        return qt_.get();
      },
      [] {});
  engine::ScopedUi scopedUi_{lazy_};
};

TEST_F(LazyPages, SilentWalk_LeavesThePagesWaitingAndTracesTheirRulesOnce) {
  const std::string welcome =
      WritePage("Welcome", WriteFormFile(WizardPage("Welcome", {})),
                "IF (chkGone.Checked = True)  THEN  btnNext.Enabled := False;\r\n");
  const std::string finish = WritePage("Finish", WriteFormFile(WizardPage("Finish", {})), "");
  StartSilently({{"7", welcome}, {"3", finish}});
  // What a silent run does with its pages asks nothing of the Qt side.
  lazy_->PrepareDialog("7");
  EXPECT_EQ(lazy_->ShowDialog("7", true).Outcome, engine::TDialogOutcome::Next);
  const engine::TShowDialogResult modeless = lazy_->ShowDialog("3", false);
  EXPECT_EQ(modeless.Outcome, engine::TDialogOutcome::Modeless);
  EXPECT_EQ(modeless.Window, 0u);
  lazy_->DetachDialog("7");
  lazy_->HideDialog("");
  lazy_->ProcessMessages();
  EXPECT_EQ(opened_, 0);
  EXPECT_FALSE(lazy_->Opened());
  EXPECT_TRUE(DialogRegistry().empty());

  // A call that needs the screen opens it with the pages, in loading order.
  EXPECT_GT(lazy_->ScreenDpi(), 0);
  EXPECT_EQ(opened_, 1);
  EXPECT_EQ(RegistryKeys(), (std::vector<std::string>{"7", "3"}));
  const std::vector<std::string> trace = Trace();
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const std::string& line) {
                            return line.find("name the control chkGone") != std::string::npos;
                          }),
            1)
      << ::testing::PrintToString(trace);
}

// A setup that turns its silence off shows its pages: they were loaded when the Qt side opened,
// and the page's controls take and give the script's values as before.
TEST_F(LazyPages, SilenceTurnedOff_PageControlsTakeAndGiveTheScriptsValues) {
  const std::string page =
      WritePage("Name",
                WriteFormFile(WizardPage(
                    "Name", {testing::Obj("TEdit", "edtName",
                                          testing::Join(testing::Bounds(16, 76, 120, 21),
                                                        {testing::P("Hint", "NAME")}))})),
                "");
  StartSilently({{"4", page}});
  engine::SetScriptVariable("NAME", "Ada", "test");
  EXPECT_EQ(opened_, 0);

  engine::SilentMode = false;
  lazy_->PrepareDialog("4");
  ASSERT_EQ(opened_, 1);
  TPoolTemplate* form = FindDialog("4");
  ASSERT_NE(form, nullptr);
  std::string shown;
  GetControlProperty(form->Model(), "edtName", "Text", shown);
  EXPECT_EQ(shown, "Ada");
  auto* edit =
      qobject_cast<QLineEdit*>(form->View()->WidgetOf(*form->Model().FindComponent("edtName")));
  ASSERT_NE(edit, nullptr);
  // The user types over it.
  edit->selectAll();
  QTest::keyClicks(edit, "Grace");
  EXPECT_EQ(engine::GetScriptVariable("NAME"), "Grace");
}

// The pages the Qt side loads when it opens are those it would have loaded at the start: every
// component with every property, the rules, the widgets waiting for their first use.
TEST_F(LazyPages, PagesLoadedLate_MatchThePagesLoadedAtTheStart) {
  const fs::path forms = fs::path(QOV_SOURCE_DIR) / "samples" / "demo" / "forms";
  std::vector<std::pair<std::string, std::string>> pages;
  for (const char* name : {"Welcome", "License", "Folder", "Features", "Progress", "Finish"}) {
    const std::string source = std::string(name) + ".dfm.txt";
    pages.emplace_back(
        std::to_string(pages.size() * 2 + 1),
        WritePage(name, tools::ConvertFormText(qov::testing::ReadFile(forms / source), source),
                  qov::testing::ReadFile(forms / (std::string(name) + ".dfm.qovf"))));
  }
  StartSilently(pages);
  lazy_->ScreenDpi();
  ASSERT_EQ(opened_, 1);
  for (const auto& [key, file] : pages) {
    SCOPED_TRACE(file);
    // The same file loaded now as the start-up loaded it, under a key of its own.
    LoadDialog("E" + key, file);
    const TPoolTemplate& late = *FindDialog(key);
    const TPoolTemplate& early = *FindDialog("E" + key);
    EXPECT_EQ(late.Rules, early.Rules);
    EXPECT_EQ(late.Hint(), early.Hint());
    ASSERT_EQ(late.Model().Components().size(), early.Model().Components().size());
    for (std::size_t i = 0; i < late.Model().Components().size(); ++i) {
      const TDialogComponent& a = *late.Model().Components()[i];
      const TDialogComponent& b = *early.Model().Components()[i];
      ASSERT_EQ(a.Name(), b.Name());
      for (const TPropertyInfo* property : a.Class().PublishedProperties()) {
        EXPECT_EQ(a.TextValue(property->Name), b.TextValue(property->Name))
            << a.Name() << "." << property->Name;
      }
    }
    // A silent start-up made no widgets: both handles are the page's own.
    EXPECT_EQ(late.WindowHandle(), reinterpret_cast<std::uintptr_t>(&late));
  }
}

// While the pages wait, pumping messages does what the pages' timer would: once a second, while
// a worker runs, the cancel request is handed to the workers.
TEST_F(LazyPages, WaitingPages_HandTheCancelRequestToTheWorkersOnceASecond) {
  StartSilently({{"2", WritePage("Welcome", WriteFormFile(WizardPage("Welcome", {})), "")}});
  engine::SetScriptVariable("TAVO_thCancelled", "FALSE", "test");
  engine::SetScriptVariable("TAVO_IsCancelled", "TRUE", "test");
  engine::WorkerBusy = true;
  lazy_->ProcessMessages();
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thCancelled"), "FALSE");
  std::this_thread::sleep_for(std::chrono::milliseconds(kPageProgressIntervalMs + 50));
  lazy_->ProcessMessages();
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thCancelled"), "TRUE");
  // No worker, no hand-over.
  engine::WorkerBusy = false;
  engine::SetScriptVariable("TAVO_IsCancelled", "FALSE", "test");
  std::this_thread::sleep_for(std::chrono::milliseconds(kPageProgressIntervalMs + 50));
  lazy_->ProcessMessages();
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thCancelled"), "TRUE");
  EXPECT_EQ(opened_, 0);
}

// The run's end frees the waiting pages: a Qt side loaded after it has no page and no host form
// timers, as when it freed them itself.
TEST_F(LazyPages, FreedPages_StayFreedWhenTheQtSideIsLoadedLater) {
  StartSilently({{"1", WritePage("Welcome", WriteFormFile(WizardPage("Welcome", {})), "")}});
  lazy_->FreeDialogs();
  EXPECT_EQ(opened_, 0);
  lazy_->ScreenDpi();
  EXPECT_EQ(opened_, 1);
  EXPECT_TRUE(DialogRegistry().empty());
  EXPECT_EQ(ImageListPool, nullptr);
}

// A damaged page fails its loading before the Qt side is needed, with the loading's own error.
TEST_F(LazyPages, DamagedPage_FailsItsLoadingWithoutTheQtSide) {
  const std::string good = WritePage("Good", WriteFormFile(WizardPage("Good", {})), "");
  const std::string noRules = WritePage("NoRules", WriteFormFile(WizardPage("NoRules", {})), "");
  platform::DeleteFile(noRules + ".qovf");
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"damaged form", WritePage("Damaged", "TPF0 not a form", ""), "Invalid stream format"},
      {"no form", std::string(kSupport) + "Missing.dfm",
       "Cannot open file \"C:\\setup\\Missing.dfm\". The system cannot find the file specified"},
      {"no rules", noRules,
       "Cannot open file \"C:\\setup\\NoRules.dfm.qovf\". The system cannot find the file "
       "specified"},
  };
  lazy_->ExpectDialogs();
  lazy_->InitDialogs(kSupport);
  lazy_->LoadDialog("1", good);
  for (const Case& c : cases) {
    try {
      lazy_->LoadDialog("2", c.file);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  EXPECT_EQ(opened_, 0);
}

}  // namespace
}  // namespace qov::wizard
