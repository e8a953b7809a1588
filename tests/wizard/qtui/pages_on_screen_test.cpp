// Small setups whose pages a user meets on a real screen (an X server of their own), answered
// with keys and clicks: accelerator letters, Tab through radio buttons, reading two texts to their
// end, the fixed size of a page, and a page as the form designer saves it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/setup_scenario.h"
#include "tests/support/x_screen.h"
#include "tools/qovform/form_checks.h"
#include "tools/qovform/form_text.h"

namespace qov::wizard {
namespace {

namespace fs = std::filesystem;
using qov::testing::RunResult;
using qov::testing::XScreen;

constexpr const char* kTitleSuffix = " - Sorvanta Wizard";
// Where the pictures of the pages go.
const fs::path kPictures = "/tmp/qov-pages-on-screen";

// A page of 400 x 200 with a Next button (its letter N) at the bottom right, around `objects`.
std::string PageText(const std::string& name, const std::string& objects) {
  return "object " + name + ": TPoolTemplate\n  BorderStyle = bsDialog\n  Caption = '" + name +
         "'\n  ClientHeight = 200\n  ClientWidth = 400\n  Font.Name = 'Tahoma'\n"
         "  Position = poScreenCenter\n" +
         objects +
         "  object btnNext: TButton\n    Tag = 1\n    Left = 300\n    Top = 165\n"
         "    Width = 75\n    Height = 25\n    Caption = '&Next >'\n    Default = True\n"
         "    TabOrder = 20\n  end\nend\n";
}

std::string Edit(const std::string& name, int top, const std::string& variable, int tabOrder) {
  return "  object " + name + ": TEdit\n    Left = 120\n    Top = " + std::to_string(top) +
         "\n    Width = 200\n    Height = 21\n    Hint = '" + variable +
         "'\n    TabOrder = " + std::to_string(tabOrder) + "\n  end\n";
}

class PagesOnScreen : public qov::testing::SetupScenario {
 protected:
  void SetUp() override {
    if (!screen_.Available()) GTEST_SKIP() << screen_.WhyNotAvailable();
  }
  ~PagesOnScreen() override {
    if (runner_.joinable()) runner_.join();
  }

  // Builds the pages (name -> form text; rules by name, none when not given) with the resources
  // and a script that shows them in turn and then runs the statements `after`, and starts it on
  // the screen.
  void Start(const std::vector<std::pair<std::string, std::string>>& pages,
             const std::vector<std::string>& after, std::map<std::string, std::string> rules = {},
             const std::map<std::string, std::string>& resources = {}) {
    qov::testing::SetupFiles files;
    files.resources = resources;
    // Pages wait for the user inside a wizard loop.
    std::vector<std::string> statements = {"command = Wizard Loop"};
    for (const auto& [name, text] : pages) {
      files.resources[name + ".dfm"] = tools::ConvertFormText(text, name + ".txt");
      files.resources[name + ".dfm.qovf"] = rules.contains(name) ? rules[name] : "\r\n";
      statements.push_back("command = Display Dialog\nparam = " + name + "\nparam = RESULT");
    }
    statements.push_back("command = End");
    statements.insert(statements.end(), after.begin(), after.end());
    const fs::path setup = BuildNext(qov::testing::ScriptWith(statements), files);
    ASSERT_FALSE(setup.empty());
    runner_ = std::thread([this, setup] {
      result_ = qov::testing::RunProgram(
          "/usr/bin/timeout", {"60", setup.string(), "/l=" + Log().string()},
          {{"DISPLAY", screen_.Name()}}, {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
      ended_ = true;
    });
  }
  RunResult Ended() {
    if (runner_.joinable()) runner_.join();
    return result_;
  }

  // The page of that name, shown after `previous`, with the focus; fails the test when none came.
  unsigned long Page(const std::string& name, unsigned long previous = 0) {
    const unsigned long window = screen_.WaitForWindow(name + kTitleSuffix, previous);
    if (window == 0) {
      std::string shown;
      for (const std::string& title : screen_.Titles()) shown += "'" + title + "' ";
      ADD_FAILURE() << "the page " << name << " did not come; shown: " << shown
                    << (ended_ ? "; the run ended " + std::to_string(result_.exitCode) + ": " +
                                     result_.output + TraceText()
                               : std::string());
    }
    if (window != 0) screen_.Focus(window);
    return window;
  }
  std::string TraceText() const {
    std::string text;
    for (const std::string& line : qov::testing::ReadTraceLog(Log())) text += line + "\n";
    return text;
  }
  // Whether the page went on to the next one when Next was clicked.
  bool NextTakes(unsigned long page, const std::string& following) {
    screen_.Click(page, 337, 177);
    return screen_.WaitForWindow(following + kTitleSuffix, 0, std::chrono::seconds(3)) != 0;
  }
  // The lines the script wrote to C:\out.txt.
  std::vector<std::string> Written() const {
    return qov::testing::SplitCrLf(qov::testing::ReadFile(Drive("out.txt")));
  }
  void Save(unsigned long window, const std::string& name) {
    EXPECT_TRUE(screen_.Save(window, kPictures / name)) << name;
  }

  XScreen screen_;
  std::thread runner_;
  RunResult result_;
  std::atomic<bool> ended_ = false;
};

// Alt and a label's letter move the focus to the label's control (its FocusControl); Alt and a
// letter that nothing has type nothing; a button's letter presses it. The letters are underlined
// once Alt was pressed.
TEST_F(PagesOnScreen, AltAndALabelsLetterFocusItsControlAndOtherLettersTypeNothing) {
  const std::string objects =
      "  object lblName: TLabel\n    Left = 16\n    Top = 24\n    Caption = 'N&ame:'\n"
      "    FocusControl = edName\n  end\n" +
      Edit("edName", 20, "NAME", 0) +
      "  object lblCompany: TLabel\n    Left = 16\n    Top = 64\n    Caption = 'C&ompany:'\n"
      "    FocusControl = edCompany\n  end\n" +
      Edit("edCompany", 60, "COMPANY", 1);
  Start({{"Names", PageText("Names", objects)}},
        {qov::testing::Write("name=$NAME$"), qov::testing::Write("company=$COMPANY$")});
  const unsigned long page = Page("Names");
  ASSERT_NE(page, 0u);
  screen_.Click(page, 200, 30);  // into the name
  screen_.Key("alt+x");
  screen_.Key("alt+q");
  screen_.Key("alt+o");
  screen_.Type("Kelvorn");
  Save(page, "names-with-alt.png");
  screen_.Key("alt+a");
  screen_.Type("Ana");
  screen_.Key("alt+n");
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Written(), (std::vector<std::string>{"name=Ana", "company=Kelvorn"}));
}

// Tab reaches a group of radio buttons once, at its checked button, and goes on past the group.
TEST_F(PagesOnScreen, TabStopsOnceInARadioGroupAtItsCheckedButton) {
  std::string objects;
  const char* radios[] = {"rbFirst", "rbChecked", "rbLast"};
  for (int i = 0; i < 3; ++i) {
    objects += std::string("  object ") + radios[i] + ": TRzRadioButton\n    Left = 16\n" +
               "    Top = " + std::to_string(16 + 24 * i) + "\n    Width = 150\n    Height = 17\n" +
               "    Caption = '" + radios[i] + "'\n" + (i == 1 ? "    Checked = True\n" : "") +
               "    TabOrder = " + std::to_string(i) + "\n  end\n";
  }
  objects += Edit("edAfter", 100, "AFTER", 3);
  Start({{"Radios", PageText("Radios", objects)}}, {qov::testing::Write("after=$AFTER$")});
  const unsigned long page = Page("Radios");
  ASSERT_NE(page, 0u);
  screen_.Key("Tab");  // from the group (its checked button has the focus) to the edit field
  screen_.Type("typed");
  screen_.Key("Return");
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Written(), (std::vector<std::string>{"after=typed"}));
}

// A page with a read-only memo and a read-only rich edit watches each for reading to its end:
// the rich edit's, which the rules ask for, lets Next go once it was scrolled down, by keys or
// by its bar.
TEST_F(PagesOnScreen, EachOfTwoReadOnlyTextsIsWatchedForReadingToItsEnd) {
  std::string longText;
  for (int i = 1; i <= 120; ++i) longText += "Line " + std::to_string(i) + " of the text.\r\n";
  const std::string objects =
      "  object memReadme: TMemo\n    Tag = 1\n    Left = 16\n    Top = 16\n    Width = 180\n"
      "    Height = 130\n    ReadOnly = True\n    ScrollBars = ssVertical\n    TabOrder = 0\n"
      "  end\n"
      "  object richLicense: TRichEdit\n    Tag = 2\n    Left = 204\n    Top = 16\n"
      "    Width = 180\n    Height = 130\n    ReadOnly = True\n    ScrollBars = ssVertical\n"
      "    TabOrder = 1\n  end\n";
  const std::string rules =
      "IF (richLicense.MaxLength <> 2147483647)  THEN  btnNext.Enabled := False;\r\n"
      "IF (richLicense.MaxLength = 2147483647)  THEN  btnNext.Enabled := True;\r\n";
  Start({{"Read", PageText("Read", objects)}, {"Done", PageText("Done", "")}}, {},
        {{"Read", rules}}, {{"readme.txt", longText}, {"license.txt", longText}});
  const unsigned long page = Page("Read");
  ASSERT_NE(page, 0u);
  EXPECT_FALSE(NextTakes(page, "Done")) << "Next was on before the licence was read";
  screen_.Focus(page);
  screen_.Click(page, 290, 80);
  screen_.Key("ctrl+End");
  Save(page, "read-to-end.png");
  const bool went = NextTakes(page, "Done");
  EXPECT_TRUE(went) << "Next stayed off after the licence was read to its end";
  if (went) screen_.Key("Return");
  EXPECT_EQ(Ended().exitCode, 0);
}

// A page keeps the size its form gives: it tells the window manager so, and a resize it gets
// anyway is undone.
TEST_F(PagesOnScreen, APageRefusesToBeResized) {
  Start({{"Fixed", PageText("Fixed", "")}}, {});
  const unsigned long page = Page("Fixed");
  ASSERT_NE(page, 0u);
  const std::pair<int, int> size = screen_.SizeOf(page);
  EXPECT_EQ(size, std::make_pair(400, 200));
  EXPECT_TRUE(screen_.SaysFixedSize(page));
  screen_.Resize(page, 700, 500);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(screen_.SizeOf(page), size);
  Save(page, "fixed-size.png");
  screen_.Key("Return");
  EXPECT_EQ(Ended().exitCode, 0);
}

// A page as the form designer saves it: every published property it writes on a tree view, a
// group box, an edit field, a button, a label and a check box, most of which have no effect here,
// converts and shows.
TEST_F(PagesOnScreen, APageTheDesignerSavedConvertsAndShows) {
  const std::string objects = R"(  object grpOptions: TGroupBox
    Left = 8
    Top = 8
    Width = 384
    Height = 150
    AlignWithMargins = False
    BiDiMode = bdLeftToRight
    Caption = ' Options '
    DefaultHeaderFont = True
    DoubleBuffered = False
    ExplicitHeight = 150
    ExplicitWidth = 384
    HelpContext = 0
    Margins.Top = 3
    Padding.Left = 2
    ParentBackground = False
    ParentBiDiMode = True
    ParentDoubleBuffered = True
    StyleElements = [seFont, seClient, seBorder]
    TabOrder = 0
    object lblName: TLabel
      Left = 12
      Top = 24
      Width = 60
      Height = 13
      BiDiMode = bdLeftToRight
      Caption = '&Name:'
      EllipsisPosition = epNone
      FocusControl = edtName
      GlowSize = 0
      ParentBiDiMode = True
      ParentCustomHint = True
      ExplicitLeft = 12
      ExplicitTop = 24
    end
    object edtName: TEdit
      Left = 80
      Top = 20
      Width = 140
      Height = 21
      Alignment = taLeftJustify
      BevelEdges = [beLeft, beTop, beRight, beBottom]
      BevelInner = bvRaised
      BevelKind = bkNone
      BevelOuter = bvLowered
      HelpKeyword = 'name'
      HelpType = htKeyword
      ImeMode = imDontCare
      ImeName = ''
      NumbersOnly = False
      OEMConvert = False
      TabOrder = 0
      TextHint = 'Your name'
    end
    object tvFeatures: TTreeView
      Left = 12
      Top = 52
      Width = 208
      Height = 86
      ChangeDelay = 0
      HotTrack = True
      Indent = 25
      MultiSelect = False
      MultiSelectStyle = [msControlSelect]
      ReadOnly = True
      RightClickSelect = False
      RowSelect = True
      ShowLines = False
      SortType = stNone
      TabOrder = 1
      ToolTips = False
      ExplicitHeight = 86
    end
    object chkAgree: TRzCheckBox
      Left = 232
      Top = 22
      Width = 140
      Height = 17
      Caption = 'I &agree'
      FrameColor = clBtnShadow
      HighlightColor = clHighlight
      HotTrack = True
      ReadOnly = False
      TabOrder = 2
      ThemeAware = True
    end
    object btnHelp: TButton
      Left = 232
      Top = 52
      Width = 140
      Height = 25
      Caption = '&Help'
      CommandLinkHint = ''
      DisabledImageIndex = -1
      ElevationRequired = False
      HotImageIndex = -1
      ImageAlignment = iaLeft
      ImageIndex = -1
      PressedImageIndex = -1
      SelectedImageIndex = -1
      Style = bsPushButton
      StylusHotImageIndex = -1
      TabOrder = 3
    end
  end
)";
  const std::string text = PageText("Designed", objects);
  EXPECT_NO_THROW(tools::ParseFormText(text, "Designed.txt", tools::PropertyFault));
  Start({{"Designed", text}}, {});
  const unsigned long page = Page("Designed");
  ASSERT_NE(page, 0u);
  Save(page, "designer-saved.png");
  screen_.Key("Return");
  const RunResult run = Ended();
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

}  // namespace
}  // namespace qov::wizard
