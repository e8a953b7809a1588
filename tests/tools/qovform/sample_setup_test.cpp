// The sample setup of samples/demo, staged as demo.sh stages it: its pages load as wizard pages
// with working rules, and the setup builds and runs silently to exit code 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovform/form_text.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/uPool.h"

namespace qov::tools {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::TempDir;
using wizard::TFormModel;

const fs::path kDemo = fs::path(QOV_SOURCE_DIR) / "samples" / "demo";
const std::vector<std::string> kPages = {"Welcome",  "License",  "Folder",
                                         "Features", "Progress", "Finish"};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// resources/ as it is, and each page of forms/ as its binary form file and its rules file.
std::map<std::string, std::string> StagedResources() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDemo / "resources")) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), kDemo / "resources").string()] = ReadFile(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(kDemo / "forms")) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, ".dfm.txt")) {
      files[name.substr(0, name.size() - 4)] =
          ConvertFormText(ReadFile(entry.path()), entry.path().string());
    } else if (EndsWith(name, ".qovf")) {
      files[name] = ReadFile(entry.path());
    }
  }
  return files;
}

std::unique_ptr<TFormModel> LoadPage(const std::map<std::string, std::string>& files,
                                     const std::string& page) {
  const wizard::TFormFile form = wizard::ReadFormFile(files.at(page + ".dfm"));
  return TFormModel::Build(form.Root, wizard::PublishedHandlerNames());
}

TEST(SampleSetup, EveryPage_LoadsWithItsRulesAndTheWizardButtons) {
  const auto files = StagedResources();
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(files.count(page + ".dfm"));
    ASSERT_TRUE(files.count(page + ".dfm.qovf")) << "a page without a rules file does not load";
    const auto model = LoadPage(files, page);
    // Next, Back and Cancel: one button each.
    for (const int role : {1, 2, 3}) {
      int buttons = 0;
      for (const auto& component : model->Components()) {
        if (component->Class().InheritsFrom("TButton") && component->IntegerValue("Tag") == role) {
          ++buttons;
        }
      }
      EXPECT_EQ(buttons, 1) << "Tag " << role;
    }
  }
}

TEST(SampleSetup, LicensePage_NextFollowsTheAcceptBoxOnceTheLicenceWasRead) {
  const auto files = StagedResources();
  const auto model = LoadPage(files, "License");
  const std::vector<std::string> rules = wizard::SplitFileLines(files.at("License.dfm.qovf"));
  wizard::TDialogComponent* accept = model->FindComponent("chkAccept");
  wizard::TDialogComponent* next = model->FindComponent("btnNext");
  ASSERT_NE(accept, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(accept->TextValue("Hint"), "LICENSE");
  EXPECT_EQ(model->FindComponent("memLicense")->IntegerValue("Tag"), 2);

  wizard::ApplyRules(*model, rules);
  EXPECT_EQ(next->TextValue("Enabled"), "False");
  model->SetPropertyText(*accept, "Checked", "True");
  wizard::ApplyRules(*model, rules);
  EXPECT_EQ(next->TextValue("Enabled"), "False");  // accepted, not read to the end yet
  model->SetPropertyText(*model->FindComponent("memLicense"), "MaxLength", "2147483647");
  wizard::ApplyRules(*model, rules);
  EXPECT_EQ(next->TextValue("Enabled"), "True");
  model->SetPropertyText(*accept, "Checked", "False");
  wizard::ApplyRules(*model, rules);
  EXPECT_EQ(next->TextValue("Enabled"), "False");
}

TEST(SampleSetup, SilentRun_EndsWithExitZeroAndWritesTheChoices) {
  TempDir dir;
  qov::testing::SetupFiles files;
  files.resources = StagedResources();
  const fs::path setup =
      qov::testing::BuildSetup(dir.Path(), ReadFile(kDemo / "setup.qovs"), files);
  ASSERT_FALSE(setup.empty());
  const fs::path prefix = dir.Path() / "prefix";
  const qov::testing::RunResult run = qov::testing::RunProgram(
      setup, {"/s", "/l=" + (dir.Path() / "trace.log").string(), "LICENSE=TRUE"},
      {{"QOV_PREFIX", prefix.string()}});
  EXPECT_EQ(run.exitCode, 0) << run.output;

  const std::vector<std::string> trace = qov::testing::ReadTraceLog(dir.Path() / "trace.log");
  bool dialogsLoaded = false;
  for (const std::string& line : trace) {
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    dialogsLoaded |= line == "    </Dialogs>";
  }
  EXPECT_TRUE(dialogsLoaded);
  EXPECT_EQ(ReadFile(prefix / "drive_c" / "ProgramData" / "Sorvanta Demo choices.txt"),
            "Target folder: C:\\Program Files\\Sorvanta Demo\\\r\n"
            "Licence accepted: TRUE\r\n"
            "Samples chosen: FALSE\r\n"
            "Finish page: NEXT\r\n");
}

TEST(SampleSetup, Autopilot_PhotographsEveryPageAndWalksToTheEnd) {
  TempDir dir;
  qov::testing::SetupFiles files;
  files.resources = StagedResources();
  files.stub = qov::testing::BuildFile("tools/qovdemo/qovdemo");
  const fs::path setup =
      qov::testing::BuildSetup(dir.Path(), ReadFile(kDemo / "setup.qovs"), files);
  ASSERT_FALSE(setup.empty());
  const fs::path prefix = dir.Path() / "prefix";
  const fs::path pages = dir.Path() / "pages";
  const qov::testing::RunResult run =
      qov::testing::RunProgram(setup, {},
                               {{"QOV_PREFIX", prefix.string()},
                                {"QOV_PAGE_PICTURES", pages.string()},
                                {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  std::vector<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(pages)) {
    pictures.push_back(entry.path().filename().string());
  }
  std::sort(pictures.begin(), pictures.end());
  EXPECT_EQ(pictures,
            (std::vector<std::string>{"01-Welcome.png", "02-License.png", "03-Folder.png",
                                      "04-Features.png", "05-Progress.png", "06-Finish.png"}));
  // The autopilot read the licence to its end and accepted it, so the wizard went on.
  EXPECT_EQ(ReadFile(prefix / "drive_c" / "ProgramData" / "Sorvanta Demo choices.txt"),
            "Target folder: C:\\Program Files\\Sorvanta Demo\\\r\n"
            "Licence accepted: TRUE\r\n"
            "Samples chosen: FALSE\r\n"
            "Finish page: NEXT\r\n");
}

// A required field left empty keeps Next disabled: nobody else would click, so the autopilot
// names the page and the button, cancels as a user would, and the exit code is not 0.
TEST(SampleSetup, Autopilot_EndsOnAPageWhoseNextStaysDisabled) {
  TempDir dir;
  qov::testing::SetupFiles files;
  files.resources = StagedResources();
  files.resources["Folder.dfm.qovf"] =
      "IF (edtFolder.Text = )  THEN  btnNext.Enabled := False;\r\n";
  files.stub = qov::testing::BuildFile("tools/qovdemo/qovdemo");
  std::string script = ReadFile(kDemo / "setup.qovs");
  const std::string target = "param = C:\\Program Files\\Sorvanta Demo\\\n";
  ASSERT_NE(script.find(target), std::string::npos);
  script.replace(script.find(target), target.size(), "param =\n");
  const fs::path setup = qov::testing::BuildSetup(dir.Path(), script, files);
  ASSERT_FALSE(setup.empty());
  const fs::path prefix = dir.Path() / "prefix";
  // Waiting for ever is the fault: the limit turns it into a failure.
  const qov::testing::RunResult run =
      qov::testing::RunProgram("/usr/bin/timeout", {"60", setup.string()},
                               {{"QOV_PREFIX", prefix.string()},
                                {"QOV_PAGE_PICTURES", (dir.Path() / "pages").string()},
                                {"QT_QPA_PLATFORM", "offscreen"}});
  EXPECT_NE(run.exitCode, 0) << run.output;
  EXPECT_NE(run.exitCode, 124) << "the autopilot waited on the page";
  EXPECT_NE(run.output.find("qovdemo: the page \"Folder\" cannot go on: its Next button "
                            "\"btnNext\" stays disabled"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::exists(dir.Path() / "pages" / "03-Folder.png"));
  // The wizard was cancelled, so the script never reached its note of the choices.
  EXPECT_FALSE(fs::exists(prefix / "drive_c" / "ProgramData" / "Sorvanta Demo choices.txt"));
}

}  // namespace
}  // namespace qov::tools
