// The sample setup's wizard, walked by a user on the offscreen platform: its script runs in this
// process, every page is shown by the Qt side of the UI port, and the test clicks, ticks,
// scrolls and browses as a user would. Each page is photographed (build/test-pages/*.png).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <filesystem>
#include <functional>
#include <map>

#include "engine/script/compiled_script.h"
#include "engine/script/component_store.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/script_globals.h"
#include "engine/script/statement_view.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "tests/engine/script/interpreter_fixture.h"
#include "tests/wizard/qtui/page_fixture.h"
#include "tools/qovbuild/readable_script.h"
#include "tools/qovform/form_text.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using testing::DrivenQtUi;

const fs::path kDemo = fs::path(QOV_SOURCE_DIR) / "samples" / "demo";
const fs::path kPictures = fs::path(QOV_BUILD_DIR) / "test-pages";

// The Qt side that hands each shown page to the test's next step, and photographs pages.
class WalkingUi : public DrivenQtUi {
 public:
  using TStep = std::function<void(TPoolTemplate& page)>;
  std::deque<TStep> Steps;
  std::vector<std::string> Shown;  // the pages' form files, in showing order
  std::map<std::string, QImage> Pictures;
  std::map<std::string, QPoint> Positions;

  engine::TShowDialogResult ShowDialog(std::string_view key, bool modal) override {
    TPoolTemplate* page = FindDialog(key);
    Shown.push_back(page->Hint());
    if (modal && !Steps.empty()) {
      TStep step = std::move(Steps.front());
      Steps.pop_front();
      QTimer::singleShot(10, [this, page, step] {
        Photograph(*page);
        Positions[page->Hint()] = page->Window()->pos();
        step(*page);
      });
    }
    return QtUi::ShowDialog(key, modal);
  }
  void HideDialog(std::string_view key) override {
    if (CurrentDialogForm != nullptr) Photograph(*CurrentDialogForm);
    QtUi::HideDialog(key);
  }
  void Photograph(TPoolTemplate& page) {
    QCoreApplication::processEvents();
    const QImage picture = page.Window()->grab().toImage();
    Pictures[page.Hint()] = picture;
    fs::create_directories(kPictures);
    picture.save(QString::fromStdString((kPictures / (page.Hint() + ".png")).string()));
  }
};

QWidget* Find(TPoolTemplate& page, const char* name) {
  return page.View()->WidgetOf(*page.Model().FindComponent(name));
}
void Click(TPoolTemplate& page, const char* name) {
  qobject_cast<QAbstractButton*>(Find(page, name))->click();
}
bool Enabled(TPoolTemplate& page, const char* name) { return Find(page, name)->isEnabled(); }

class WizardWalk : public engine::testing::InterpreterTest {
 protected:
  WizardWalk() {
    testing::TestApplication();
    script_ = tools::CompileReadableScript(qov::testing::ReadFile(kDemo / "setup.qovs"),
                                           (kDemo / "setup.qovs").string());
    // The support folder as the program unpacks it: the pages and the text files.
    for (const auto& entry : fs::directory_iterator(kDemo / "forms")) {
      const std::string name = entry.path().filename().string();
      const std::string bytes = qov::testing::ReadFile(entry.path());
      if (name.ends_with(".dfm.txt")) {
        platform::WriteWholeFile(engine::SupportFolder + name.substr(0, name.size() - 4),
                                 tools::ConvertFormText(bytes, name));
      } else {
        platform::WriteWholeFile(engine::SupportFolder + name, bytes);
      }
    }
    for (const char* text : {"license.txt", "readme.txt"}) {
      platform::WriteWholeFile(engine::SupportFolder + text,
                               qov::testing::ReadFile(kDemo / "resources" / text));
    }
  }
  ~WizardWalk() override { ui_->FreeDialogs(); }

  // Preloads every page as the program does, then runs the script with pages shown.
  void Walk() {
    engine::InstallCompiledScript(script_);
    const engine::TStatementList list(engine::ScriptCommands, engine::ScriptHeaders,
                                      engine::ScriptFlags, engine::ScriptParameterPools);
    ui_->InitDialogs(engine::SupportFolder);
    for (int i = 0; i < list.Count(); ++i) {
      if (list.Command(i) == "Display Dialog") {
        ui_->LoadDialog(std::to_string(i),
                        engine::GetDialogFileName(list.GetCommandParameter(i, 1)));
      }
    }
    engine::SilentMode = false;
    Run();
  }
  static std::string Choices() {
    std::string bytes;
    platform::ReadWholeFile("C:\\ProgramData\\Sorvanta Demo choices.txt", bytes);
    return bytes;
  }

  std::shared_ptr<WalkingUi> ui_ = std::make_shared<WalkingUi>();
  engine::ScopedUi walking_{ui_};
};

TEST_F(WizardWalk, NextBackCancelBrowseFeaturesProgressAndFinish) {
  ui_->MessageBoxAnswers = {engine::kIdNo};  // the first Cancel is refused
  ui_->BrowseAnswers = {std::string("C:\\Tools")};
  ui_->Steps = {
      [](TPoolTemplate& welcome) {
        EXPECT_FALSE(Enabled(welcome, "btnBack"));
        Click(welcome, "btnCancel");  // refused: the page stays
        EXPECT_EQ(welcome.DialogResult, -1);
        Click(welcome, "btnNext");
      },
      [](TPoolTemplate& license) {
        auto* memo = qobject_cast<QPlainTextEdit*>(Find(license, "memLicense"));
        EXPECT_TRUE(memo->toPlainText().startsWith("Sorvanta Demo licence"));
        EXPECT_FALSE(Enabled(license, "btnNext"));
        qobject_cast<QAbstractButton*>(Find(license, "chkAccept"))->click();
        EXPECT_FALSE(Enabled(license, "btnNext"));  // accepted but not read to the end
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
        EXPECT_TRUE(Enabled(license, "btnNext"));
        Click(license, "btnBack");
      },
      [](TPoolTemplate& welcome) { Click(welcome, "btnNext"); },
      [](TPoolTemplate& license) {
        // Read and accepted before: the page comes back as it was left.
        EXPECT_TRUE(Enabled(license, "btnNext"));
        Click(license, "btnNext");
      },
      [](TPoolTemplate& folder) {
        auto* edit = qobject_cast<QLineEdit*>(Find(folder, "edtFolder"));
        EXPECT_EQ(edit->text().toStdString(), "C:\\Program Files\\Sorvanta Demo\\");
        Click(folder, "btnBrowse");
        EXPECT_EQ(edit->text().toStdString(), "C:\\Tools\\Sorvanta Demo\\");
        Click(folder, "btnNext");
      },
      [](TPoolTemplate& features) {
        auto* list = qobject_cast<QListWidget*>(Find(features, "lstFeatures"));
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(list->item(1)->checkState(), Qt::Unchecked);
        list->setCurrentRow(1);
        list->item(1)->setCheckState(Qt::Checked);
        EXPECT_EQ(features.SelectedFeature, "Samples");
        Click(features, "btnBack");
      },
      [](TPoolTemplate& folder) { Click(folder, "btnNext"); },
      [](TPoolTemplate& features) {
        // Shown again, the page selects the feature its description is of.
        auto* list = qobject_cast<QListWidget*>(Find(features, "lstFeatures"));
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(features.SelectedFeature, "Samples");
        Click(features, "btnNext");
      },
      [](TPoolTemplate& finish) { Click(finish, "btnReadme"); },
  };
  Walk();

  EXPECT_EQ(ui_->Shown,
            (std::vector<std::string>{"Welcome.dfm", "License.dfm", "Welcome.dfm", "License.dfm",
                                      "Folder.dfm", "Features.dfm", "Folder.dfm", "Features.dfm",
                                      "Progress.dfm", "Finish.dfm"}));
  EXPECT_EQ(Var("DIALOG_RESULT"), "NEXT");
  EXPECT_EQ(Var("PROGRESS_RESULT"), "NOTMODAL");
  EXPECT_EQ(Var("FINISH_RESULT"), "BTNREADME");
  EXPECT_EQ(Var("TARGETDIR"), "C:\\Tools\\Sorvanta Demo\\");
  EXPECT_EQ(Choices(),
            "Target folder: C:\\Tools\\Sorvanta Demo\\\r\n"
            "Licence accepted: TRUE\r\n"
            "Samples chosen: TRUE\r\n"
            "Finish page: BTNREADME\r\n");
  // Pages of one size open where the first one was.
  EXPECT_EQ(ui_->Positions["Folder.dfm"], ui_->Positions["Welcome.dfm"]);

  // Every page photographed at its size; the progress page full when it was hidden.
  for (const char* page :
       {"Welcome.dfm", "License.dfm", "Folder.dfm", "Features.dfm", "Progress.dfm", "Finish.dfm"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(ui_->Pictures.count(page));
    const QImage& picture = ui_->Pictures[page];
    EXPECT_EQ(picture.size(), QSize(497, 313));
    // The bold title's ink at its left, and the page's background right of it.
    bool ink = false;
    for (int x = 24; x < 60 && !ink; ++x) {
      for (int y = 18; y < 30 && !ink; ++y) ink = qGray(picture.pixel(x, y)) < 100;
    }
    EXPECT_TRUE(ink);
  }
  const QImage& progress = ui_->Pictures["Progress.dfm"];
  // The bar is filled to its right end (not the page's grey) at 100%.
  EXPECT_NE(progress.pixel(460, 96), progress.pixel(460, 150));
}

TEST_F(WizardWalk, CancelConfirmedEndsTheSetupBeforeAnythingIsWritten) {
  ui_->MessageBoxAnswers = {engine::kIdYes};
  ui_->Steps = {[](TPoolTemplate& welcome) { Click(welcome, "btnCancel"); }};
  Walk();
  EXPECT_EQ(Var("DIALOG_RESULT"), "CANCEL");
  EXPECT_EQ(Var("TAVO_IsCancelled"), "TRUE");
  EXPECT_EQ(ui_->Shown, (std::vector<std::string>{"Welcome.dfm"}));
  EXPECT_EQ(Choices(), "");
}

}  // namespace
}  // namespace qov::wizard
