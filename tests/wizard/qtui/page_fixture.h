#pragma once
// Wizard pages in this process on the offscreen platform: the pages are loaded from form files
// the test writes, and the Qt side of the UI port shows them; the test clicks through them from
// timers while a page's loop waits. Message boxes and folder browsing answer as the test says.

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/script/engine_globals.h"
#include "engine/ui/ui_port.h"
#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/qtui/qt_ui.h"

namespace qov::wizard::testing {

// The Qt side with the user's answers to message boxes and folder browsing given in advance.
class DrivenQtUi : public QtUi {
 public:
  DrivenQtUi() : QtUi(true) {}
  std::deque<int> MessageBoxAnswers;
  std::deque<std::optional<std::string>> BrowseAnswers;
  std::vector<std::string> MessageTexts;

  // The test answers the questions, as a user would.
  bool HasUser() const override { return true; }
  int MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                 engine::MessageBoxOwner) override {
    MessageTexts.emplace_back(text);
    (void)caption;
    if (MessageBoxAnswers.empty()) return engine::DefaultMessageBoxResult(style);
    const int answer = MessageBoxAnswers.front();
    MessageBoxAnswers.pop_front();
    return answer;
  }
  bool BrowseForFolder(std::string_view, std::string_view, std::string& folder,
                       std::uintptr_t) override {
    std::optional<std::string> answer;
    if (!BrowseAnswers.empty()) {
      answer = BrowseAnswers.front();
      BrowseAnswers.pop_front();
    }
    folder = answer.value_or("");
    return answer.has_value();
  }
};

class PageTest : public ::testing::Test {
 protected:
  static constexpr const char* kSupport = "C:\\setup\\";

  PageTest() {
    TestApplication();
    engine::SilentMode = false;
    platform::CreateDirectories(kSupport);
    InitDialogs(kSupport);
  }
  ~PageTest() override { FreeDialogs(); }

  // Writes the page's form file and rules file and loads it under the key.
  void Load(const std::string& key, const std::string& name, const TFormObject& form,
            const std::string& rules = "") {
    const std::string file = std::string(kSupport) + name + ".dfm";
    platform::WriteWholeFile(file, WriteFormFile(form));
    platform::WriteWholeFile(file + ".qovf", rules);
    LoadDialog(key, file);
  }
  static void WriteSupportFile(const std::string& name, const std::string& bytes) {
    platform::WriteWholeFile(std::string(kSupport) + name, bytes);
  }

  static TPoolTemplate& Page(const std::string& key) { return *FindDialog(key); }
  static TDialogComponent& Control(const std::string& key, const std::string& name) {
    return *Page(key).Model().FindComponent(name);
  }
  static QWidget* Widget(const std::string& key, const std::string& name) {
    return Page(key).View()->WidgetOf(Control(key, name));
  }
  // Clicks a button of the page shown now, as the user does.
  static void Click(const std::string& key, const std::string& name) {
    qobject_cast<QAbstractButton*>(Widget(key, name))->click();
  }
  // Runs the steps one after the other from the event loop, while a page waits.
  static void Later(std::vector<std::function<void()>> steps) {
    int delay = 0;
    for (auto& step : steps) QTimer::singleShot(delay += 20, step);
  }

  qov::testing::ScopedPrefix prefix_;
  std::shared_ptr<DrivenQtUi> ui_ = std::make_shared<DrivenQtUi>();
  engine::ScopedUi scopedUi_{ui_};
};

// A page of the wizard: a title, the controls given, and Back, Next and Cancel buttons (Tags 2,
// 1 and 3) at the bottom.
inline TFormObject WizardPage(const char* name, std::vector<TFormObject> controls,
                              const char* caption = "Sorvanta Demo Setup") {
  controls.push_back(Obj("TButton", "btnBack",
                         Join(Bounds(232, 278, 75, 25), {P("Caption", "< &Back"), P("Tag", 2)})));
  controls.push_back(Obj("TButton", "btnNext",
                         Join(Bounds(312, 278, 75, 25), {P("Caption", "&Next >"), P("Tag", 1)})));
  controls.push_back(Obj("TButton", "btnCancel",
                         Join(Bounds(406, 278, 75, 25), {P("Caption", "Cancel"), P("Tag", 3)})));
  return Obj("TPoolTemplate", name,
             {P("Caption", caption), P("ClientWidth", 497), P("ClientHeight", 313)},
             std::move(controls));
}

}  // namespace qov::wizard::testing
