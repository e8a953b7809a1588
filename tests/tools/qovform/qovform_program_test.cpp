// The qovform program: what it writes, and that a faulty input leaves the output alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"
#include "wizard/forms/form_file.h"

namespace qov::tools {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::RunProgram;
using qov::testing::TempDir;
using qov::testing::WriteFile;

TEST(QovformProgram, ValidText_WritesTheBinaryForm) {
  TempDir dir;
  WriteFile(dir.Path() / "page.txt", "object Page: TPoolTemplate\n  Caption = 'Hi'\nend\n");
  const auto run = RunProgram(
      QOVFORM_PATH, {(dir.Path() / "page.txt").string(), (dir.Path() / "Page.dfm").string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const wizard::TFormFile form = wizard::ReadFormFile(ReadFile(dir.Path() / "Page.dfm"));
  EXPECT_EQ(form.ResourceName, "PAGE");
  EXPECT_EQ(form.Root.Find("Caption")->Text, "Hi");
  EXPECT_FALSE(fs::exists(dir.Path() / "Page.dfm.tmp"));
}

TEST(QovformProgram, FaultyText_FailsWithItsPlaceAndKeepsTheOldOutput) {
  TempDir dir;
  const fs::path input = dir.Path() / "page.txt";
  const fs::path output = dir.Path() / "Page.dfm";
  WriteFile(input, "object Page: TPoolTemplate\n  Caption 'Hi'\nend\n");
  WriteFile(output, "previous");
  const auto run = RunProgram(QOVFORM_PATH, {input.string(), output.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find(input.string() + ":2:11: '=' expected"), std::string::npos)
      << run.output;
  EXPECT_EQ(ReadFile(output), "previous");
}

// A class the wizard cannot build would only fail when the setup loads the page.
TEST(QovformProgram, ClassTheWizardCannotBuild_IsRefusedWithItsLine) {
  TempDir dir;
  const fs::path input = dir.Path() / "page.txt";
  WriteFile(input,
            "object Page: TPoolTemplate\n  object btnNext: TButton\n  end\n"
            "  object Browser: TWebBrowser\n  end\nend\n");
  const auto run = RunProgram(QOVFORM_PATH, {input.string(), (dir.Path() / "Page.dfm").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find(input.string() + ":4: the wizard has no class TWebBrowser"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir.Path() / "Page.dfm"));
}

TEST(QovformProgram, BadCommandLineOrMissingInput_Fail) {
  TempDir dir;
  EXPECT_EQ(RunProgram(QOVFORM_PATH, {"only-one"}).exitCode, 2);
  const auto missing = RunProgram(
      QOVFORM_PATH, {(dir.Path() / "none.txt").string(), (dir.Path() / "x.dfm").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
  EXPECT_FALSE(fs::exists(dir.Path() / "x.dfm"));
}

}  // namespace
}  // namespace qov::tools
