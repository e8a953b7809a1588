// The qovform program: what it writes, and that a faulty input leaves the output alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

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

// A pipe, a device or a folder given for the input is refused at once: never waited for, never
// read without end.
TEST(QovformProgram, InputThatIsNoRegularFile_IsRefused) {
  TempDir dir;
  const fs::path fifo = dir.Path() / "page.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& special :
       {fifo.string(), std::string("/dev/zero"), dir.Path().string()}) {
    SCOPED_TRACE(special);
    const auto run = RunProgram(QOVFORM_PATH, {special, (dir.Path() / "Page.dfm").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("qovform: cannot read " + special + ": not a regular file"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir.Path() / "Page.dfm"));
  }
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

// What the wizard would drop without a word (a property its class does not have) or fail on when
// it loads the page (an event naming no handler of the page form) is refused at its line; what
// it takes passes, names in any case and dotted properties of an object property included.
TEST(QovformProgram, PropertiesTheWizardWouldDropOrFailOn_AreRefusedWithTheirLine) {
  const struct {
    const char* why;
    const char* body;     // between "object Page: TPoolTemplate" and the final "end"
    const char* message;  // after "FILE:"; empty: the form is taken
  } cases[] = {
      {"a misspelt caption of a control",
       "  object lblTitle: TLabel\n    Left = 8\n    Captoin = 'Welcome'\n  end\n",
       "4:5: lblTitle (TLabel) has no property Captoin"},
      {"a misspelt property of the page", "  Caption = 'x'\n  Colour = clRed\n",
       "3:3: Page (the page) has no property Colour"},
      {"a handler the page form does not have",
       "  object btnNext: TButton\n    Tag = 1\n    OnClick = MyHandler\n  end\n",
       "4:5: btnNext.OnClick = MyHandler: the page form has no such handler"},
      {"a dotted name below a property that is no object",
       "  object lblTitle: TLabel\n    Caption.Size = 3\n  end\n",
       "3:5: lblTitle (TLabel): Caption holds no properties of its own (Caption.Size)"},
      // A role by its name: the Tag the wizard reads is a whole number.
      {"a word for a whole number", "  object btnNext: TButton\n    Tag = three\n  end\n",
       "3:5: btnNext.Tag = three: Tag takes a whole number"},
      {"a text for a whole number", "  Width = '400'\n",
       "2:3: Page.Width: Width takes a whole number"},
      // The setup would refuse the page when it starts: every run would end 11.
      {"a word for a flag", "  object chkAccept: TRzCheckBox\n    Enabled = Yes\n  end\n",
       "3:5: chkAccept.Enabled = Yes: Enabled takes True or False"},
      {"an identifier the enumeration lacks",
       "  object lblTitle: TLabel\n    Alignment = taMiddle\n  end\n",
       "3:5: lblTitle.Alignment = taMiddle: Alignment takes taLeftJustify, taRightJustify or "
       "taCenter"},
      {"a text for a colour", "  Color = 'red'\n", "2:3: Page.Color: Color takes a colour name"},
      {"two controls of one name, case ignored",
       "  object btnNext: TButton\n  end\n  object Panel1: TPanel\n"
       "    object BTNNEXT: TButton\n    end\n  end\n",
       "5:5: a second component named BTNNEXT"},
      // Every published property the designer writes is taken; a name none publishes is not.
      {"a misspelt property the designer writes on tree views",
       "  object tvFeatures: TTreeView\n    Indnet = 19\n  end\n",
       "3:5: tvFeatures (TTreeView) has no property Indnet"},
      {"what the designer writes on a tree view and a group box",
       "  object grpOptions: TGroupBox\n    ParentBackground = False\n    Padding.Left = 2\n"
       "    object tvFeatures: TTreeView\n      Indent = 19\n      RowSelect = True\n"
       "      HotTrack = True\n      SortType = stText\n      ExplicitWidth = 121\n    end\n"
       "  end\n",
       ""},
      {"what the wizard takes",
       "  object btnNext: TButton\n    onclick = button1click\n    Font.Height = -11\n"
       "    caption = 'Next'\n    tag = 1\n  end\n",
       ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path input = dir.Path() / "page.txt";
    const fs::path output = dir.Path() / "Page.dfm";
    WriteFile(input, std::string("object Page: TPoolTemplate\n") + c.body + "end\n");
    const auto run = RunProgram(QOVFORM_PATH, {input.string(), output.string()});
    if (*c.message == '\0') {
      EXPECT_EQ(run.exitCode, 0) << c.why << "\n" << run.output;
      EXPECT_TRUE(fs::exists(output)) << c.why;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << c.why;
    EXPECT_NE(run.output.find(input.string() + ":" + c.message), std::string::npos) << c.why << "\n"
                                                                                    << run.output;
    EXPECT_FALSE(fs::exists(output)) << c.why;
  }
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

// The designer saves a Flash frame with its four own properties and a panel's: all are taken.
TEST(QovformProgram, DesignerMadeFlashFrame_IsTaken) {
  TempDir dir;
  const fs::path input = dir.Path() / "page.txt";
  const fs::path output = dir.Path() / "Page.dfm";
  WriteFile(input,
            "object Page: TPoolTemplate\n"
            "  object flsMovie: TFlashFrame\n"
            "    Left = 16\n    Top = 16\n    Width = 465\n    Height = 200\n"
            "    BevelOuter = bvLowered\n    Caption = 'Intro'\n    Color = clBlack\n"
            "    TabOrder = 0\n    AutoRegisterFlash = False\n    AutoSize = True\n"
            "    AutoScale = False\n    Loop = True\n"
            "  end\n"
            "end\n");
  const auto run = RunProgram(QOVFORM_PATH, {input.string(), output.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const wizard::TFormFile form = wizard::ReadFormFile(ReadFile(output));
  ASSERT_EQ(form.Root.Children.size(), 1u);
  EXPECT_EQ(form.Root.Children[0].Find("AutoRegisterFlash")->Type, wizard::TValueType::vaFalse);
  EXPECT_EQ(form.Root.Children[0].Find("Loop")->Type, wizard::TValueType::vaTrue);
}

// What the designer writes of its own accord on every control, the form, the panels and the Flash
// frames (3-D looks, docking, repainting) is read, though nothing here draws or docks by it.
TEST(QovformProgram, DesignerWrittenLooksAndDocking_AreTaken) {
  TempDir dir;
  const fs::path input = dir.Path() / "page.txt";
  const fs::path output = dir.Path() / "Page.dfm";
  WriteFile(input,
            "object Page: TPoolTemplate\n"
            "  Ctl3D = False\n  ParentCtl3D = False\n"
            "  object lblTitle: TLabel\n    Caption = 'Welcome'\n    ParentCtl3D = False\n  end\n"
            "  object edtName: TEdit\n    Ctl3D = True\n    ParentCtl3D = False\n  end\n"
            "  object pnlTop: TPanel\n    BevelKind = bkFlat\n    DockSite = True\n"
            "    FullRepaint = False\n    Locked = True\n    UseDockManager = False\n"
            "    Ctl3D = False\n    OnResize = Button1Click\n  end\n"
            "  object flsMovie: TFlashFrame\n    BevelKind = bkTile\n    FullRepaint = False\n"
            "    Locked = False\n    UseDockManager = True\n    DockSite = False\n"
            "    ParentCtl3D = False\n  end\n"
            "end\n");
  const auto run = RunProgram(QOVFORM_PATH, {input.string(), output.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const wizard::TFormFile form = wizard::ReadFormFile(ReadFile(output));
  EXPECT_EQ(form.Root.Find("Ctl3D")->Type, wizard::TValueType::vaFalse);
  ASSERT_EQ(form.Root.Children.size(), 4u);
  EXPECT_EQ(form.Root.Children[2].Find("BevelKind")->Text, "bkFlat");
  EXPECT_EQ(form.Root.Children[3].Find("FullRepaint")->Type, wizard::TValueType::vaFalse);
}

}  // namespace
}  // namespace qov::tools
