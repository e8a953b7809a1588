// The plain decisions of the pages: where a page opens, the target folder a browse gives, link
// names, progress bar ranges and the taskbar's state.

#include <gtest/gtest.h>

#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"
#include "tests/wizard/forms/form_fixture.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/dialog_progress.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {
namespace {

// Checks the page helpers one decision at a time: where PlaceDialog puts a page, the folder text
// after a browse, URL decoding, which linked programs may run, and progress bar scaling with
// taskbar state. It also checks support file lookup, whether a page offers Cancel, why a target
// folder is refused, scroll bar fitting and meta refresh parsing. Most tests run a table of rows
// and print the row's input on failure. The tests that write files run inside a
// qov::testing::ScopedPrefix. The Cancel test loads each page through InitDialogs, LoadDialog and
// FindDialog, and calls FreeDialogs at the end.
TEST(PlaceDialog, FirstCentredSameSizeWhereLeftOtherSizeCentred) {
  TDialogPlacement state;
  const TDialogPosition first = PlaceDialog(state, 500, 300, 1024, 768);
  // Centred: (1024 - 500) / 2 = 262 and (768 - 300) / 2 = 234.
  EXPECT_EQ(first.Left, 262);
  EXPECT_EQ(first.Top, 234);
  state.LastLeft = 40;  // where the user left the page
  state.LastTop = 50;
  const TDialogPosition second = PlaceDialog(state, 500, 300, 1024, 768);
  // The same 500 x 300 size keeps the last position the state records.
  EXPECT_EQ(second.Left, 40);
  EXPECT_EQ(second.Top, 50);
  const TDialogPosition other = PlaceDialog(state, 300, 100, 1024, 768);
  // A new 300 x 100 size is centred again, at (1024 - 300) / 2 = 362 and (768 - 100) / 2 = 334,
  // and the state takes the new width.
  EXPECT_EQ(other.Left, 362);
  EXPECT_EQ(other.Top, 334);
  EXPECT_EQ(state.LastWidth, 300);
  EXPECT_FALSE(state.RecenterNext);
}

TEST(TargetFolderText, TheProductsSubFoldersFollowTheBrowsedFolder) {
  const struct {
    const char* folder;
    const char* full;
    const char* sub;
    const char* expected;
  } cases[] = {
      // TARGETDIR C:\Program Files\Acme\App\ whose nearest existing folder is C:\Program Files\.
      {"D:\\Tools", "C:\\Program Files\\Acme\\App\\", "Acme\\App\\", "D:\\Tools\\Acme\\App\\"},
      {"C:\\Program Files", "C:\\Program Files\\Acme\\App\\", "Acme\\App\\",
       "C:\\Program Files\\Acme\\App\\"},
      {"c:\\program files", "C:\\Program Files\\Acme\\App\\", "Acme\\App\\",
       "C:\\Program Files\\Acme\\App\\"},  // case ignored
      {"", "C:\\Program Files\\Acme\\App\\", "Acme\\App\\", ""},
      {"E:\\", "", "", "E:\\"},  // no TARGETDIR: the folder itself
  };
  for (const auto& c : cases) {
    // Each row joins the browsed folder and the product's sub folders with one backslash, so
    // 'D:\Tools' plus 'Acme\App\' gives 'D:\Tools\Acme\App\'. A lower-case spelling of the nearest
    // existing folder comes back as TARGETDIR's own spelling. An empty folder stays empty.
    EXPECT_EQ(TargetFolderText(c.folder, c.full, c.sub), c.expected) << c.folder;
  }
}

TEST(UrlToFileName, EscapesDecodedAndFileUrlsTurnedIntoPaths) {
  const struct {
    const char* url;
    const char* expected;
  } cases[] = {
      {"file:///C|/setup/page%202.htm", "C:\\setup\\page 2.htm"},
      {"%41bc", "%41bc"},  // a "%" at the start ends the decoding
      {"a%41%42", "aAB"},
      {"a%4", "a%4"},          // too near the end
      {"a%zz%41", "a%zz%41"},  // no hexadecimal number ends it
      {"FILE://server/share/x.htm", "server\\share\\x.htm"},
      {"pages/next.htm", "pages\\next.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlToFileName(c.url), c.expected) << c.url;
}

TEST(MayRunLinkedProgram, OnlyProgramsInsideTheSupportFolder) {
  const char* support = "C:\\Users\\u\\Temp\\qov1\\";
  // The path must lie strictly under the support folder, compared without case. The folder's
  // trailing backslash keeps 'qov10' from matching 'qov1'. A '..' step is refused, the folder
  // itself is not a program, and an empty support folder allows nothing.
  EXPECT_TRUE(MayRunLinkedProgram("C:\\Users\\u\\Temp\\qov1\\tool.exe", support));
  EXPECT_TRUE(MayRunLinkedProgram("c:\\users\\u\\temp\\QOV1\\sub\\tool.exe", support));
  EXPECT_FALSE(MayRunLinkedProgram("C:\\Windows\\System32\\cmd.exe", support));
  EXPECT_FALSE(MayRunLinkedProgram("C:\\Users\\u\\Temp\\qov1\\..\\evil.exe", support));
  EXPECT_FALSE(MayRunLinkedProgram("C:\\Users\\u\\Temp\\qov10\\tool.exe", support));
  EXPECT_FALSE(MayRunLinkedProgram("C:\\Users\\u\\Temp\\qov1\\", support));
  EXPECT_FALSE(MayRunLinkedProgram("C:\\tool.exe", ""));
}

TEST(ProgressDecisions, BarRangesTaskbarStatesAndPercentBars) {
  const std::int64_t big = std::int64_t{1} << 33;
  // With 1024 as the third argument, both values are divided by 1024: Max is 2^33 / 1024 = 2^23
  // and Position is 2^32 / 1024 = 2^22, with Min at 1.
  const TBarRange scaled = ScaleBarRange(big / 2, big, 1024);
  EXPECT_EQ(scaled.Max, std::int64_t{1} << 23);
  EXPECT_EQ(scaled.Position, std::int64_t{1} << 22);
  EXPECT_EQ(scaled.Min, 1);
  // A total of 2147483647 keeps its Max unchanged.
  const TBarRange plain = ScaleBarRange(5, 2147483647, 0);
  EXPECT_EQ(plain.Max, 2147483647);

  const struct {
    const char* mode;
    const char* custom;
    engine::TTaskbarState state;
    std::int64_t completed, total;
  } cases[] = {
      {"", "", engine::TTaskbarState::Normal, 30, 60},
      {"MARQUEE", "", engine::TTaskbarState::Indeterminate, 30, 60},
      {"marquee", "", engine::TTaskbarState::Normal, 30, 60},  // compared exactly
      {"PAUSE", "", engine::TTaskbarState::Paused, 30, 60},
      {"ERROR", "", engine::TTaskbarState::Error, 30, 60},
      {"", "true", engine::TTaskbarState::Normal, 7, 9},  // the script's own value
  };
  for (const auto& c : cases) {
    // The mode is compared case-sensitively with MARQUEE, PAUSE and ERROR, and any other mode
    // gives Normal with 30 of 60. A custom value of 'true' takes the script's '7' and '9' instead.
    const TTaskbarProgress taskbar = TaskbarProgressFor(c.mode, c.custom, "7", "9", 30, 60);
    EXPECT_EQ(taskbar.State, c.state) << c.mode << "/" << c.custom;
    EXPECT_EQ(taskbar.Completed, c.completed) << c.mode << "/" << c.custom;
    EXPECT_EQ(taskbar.Total, c.total) << c.mode << "/" << c.custom;
  }
  EXPECT_EQ(PercentBarValue("45"), 45);
  // Text that is not a number, including empty text, fills the bar to 100.
  EXPECT_EQ(PercentBarValue("abc"), 100);
  EXPECT_EQ(PercentBarValue(""), 100);
}

TEST(FindSupportFile, TheLanguagesFileFirstThenThePlainOne) {
  qov::testing::ScopedPrefix prefix;
  const std::string folder = "C:\\support\\";
  platform::CreateDirectories(folder);
  // With no file yet, the result is an empty path. The plain readme.txt is found once it is
  // written, and readme.German.txt wins as soon as it exists.
  EXPECT_EQ(FindSupportFile(folder, "readme", "German", ".txt"), "");
  platform::WriteWholeFile(folder + "readme.txt", "plain");
  EXPECT_EQ(FindSupportFile(folder, "readme", "German", ".txt"), folder + "readme.txt");
  platform::WriteWholeFile(folder + "readme.German.txt", "deutsch");
  EXPECT_EQ(FindSupportFile(folder, "readme", "German", ".txt"), folder + "readme.German.txt");
}

// Only a Cancel the user can click leaves a worker's time to the user (the engine bounds it
// otherwise): a visible, enabled control of the Cancel role that handles its click.
TEST(OffersCancel, AVisibleEnabledCancelWithItsHandler) {
  using namespace testing;
  qov::testing::ScopedPrefix prefix;
  const std::string folder = "C:\\setup\\";
  platform::CreateDirectories(folder);
  InitDialogs(folder);
  platform::WriteWholeFile(folder + "Page.dfm.qovf", "");  // no rules
  const struct {
    const char* why;
    Props cancel;  // of the page's second button
    bool offers;
  } cases[] = {
      {"a Cancel", {P("Tag", 3), I("OnClick", "Button1Click")}, true},
      {"a disabled one", {P("Tag", 3), I("OnClick", "Button1Click"), B("Enabled", false)}, false},
      {"a hidden one", {P("Tag", 3), I("OnClick", "Button1Click"), B("Visible", false)}, false},
      {"one that handles no click", {P("Tag", 3)}, false},
      {"no Cancel role", {P("Tag", 2), I("OnClick", "Button1Click")}, false},
  };
  for (const auto& c : cases) {
    // Each row rewrites Page.dfm and loads it under the same id '0' before FindDialog looks it up.
    platform::WriteWholeFile(
        folder + "Page.dfm",
        WriteFormFile(Obj("TPoolTemplate", "Page", {},
                          {Obj("TButton", "Next", {P("Tag", 1), I("OnClick", "Button1Click")}),
                           Obj("TButton", "Cancel", c.cancel)})));
    // A zero result from LoadDialog means the page did not load, and ASSERT stops the test there
    // rather than reading a dialog that is not there.
    ASSERT_NE(LoadDialog("0", folder + "Page.dfm"), 0u) << c.why;
    EXPECT_EQ(OffersCancel(*FindDialog("0")), c.offers) << c.why;
  }
  FreeDialogs();
}

// A typed target folder is refused on the page, with why, rather than by the install later.
TEST(TargetFolderFault, SaysWhyAFolderCannotTakeTheInstall) {
  qov::testing::ScopedPrefix prefix;
  platform::WriteWholeFile("C:\\notes.txt", "a file");
  // deep is 3 + 240 + 1 + 70 = 314 characters, the length the reason must state.
  const std::string deep = "C:\\" + std::string(240, 'a') + "\\" + std::string(70, 'b');
  const struct {
    std::string folder;
    const char* fault;  // a part of the reason; "" when the folder is taken
  } cases[] = {
      {"C:\\Program Files\\Sorvanta Demo\\", ""},
      {"c:\\new\\folder", ""},     // one that does not exist yet
      {"", "No folder is given"},  // the install would go into C:\ or the current folder
      {"  ", "No folder is given"},
      {"C:\\Bad|Na<me>?\\", "the character |"},
      {"C:\\a\\b:c", "the character :"},
      {"C:\\notes.txt", "C:\\notes.txt is a file"},
      {"C:\\notes.txt\\inside\\", "C:\\notes.txt is a file"},
      {"Q:\\Apps\\", "The drive Q: does not exist"},
      {"relative\\folder", "not a full path"},
      {"C:", "not a full path"},
      {deep, "314 characters long"},
  };
  for (const auto& c : cases) {
    const std::string fault = TargetFolderFault(c.folder);
    // An empty expected fault means the folder is accepted; otherwise the returned reason only has
    // to contain the expected piece.
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << c.folder;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.folder << ": " << fault;
    }
  }
}

TEST(FitScrollBars, BarsAreAddedWhereTheTextDoesNotFit) {
  const struct {
    const char* why;
    const char* bars;
    bool wordWrap;
    int needWidth, needHeight;
    const char* expected;
  } cases[] = {
      // A client area of 100 x 50 with both bars present.
      {"everything fits", "ssNone", false, 99, 48, "ssNone"},
      {"a line as wide as the area", "ssNone", false, 100, 10, "ssHorizontal"},
      {"lines one pixel short of the height", "ssNone", false, 10, 49, "ssVertical"},
      {"too wide and too high", "ssNone", false, 200, 200, "ssBoth"},
      {"word wrap never needs the horizontal bar", "ssNone", true, 500, 10, "ssNone"},
      {"a vertical bar gains the horizontal one", "ssVertical", false, 100, 10, "ssBoth"},
      {"a horizontal bar gains the vertical one", "ssHorizontal", false, 10, 60, "ssBoth"},
      {"bars are never taken away", "ssBoth", false, 1, 1, "ssBoth"},
  };
  for (const auto& c : cases) {
    // With a 100 x 50 client area, width 99 fits but width 100 needs the horizontal bar, and
    // height 48 fits but height 49 needs the vertical bar. A bar already present is kept, and the
    // other bar may join it.
    EXPECT_EQ(FitScrollBars(c.bars, c.wordWrap, c.needWidth, c.needHeight, 100, 50), c.expected)
        << c.why;
  }
}

TEST(ParseMetaRefresh, TheDelayAndThePageOfARefreshTag) {
  const struct {
    const char* html;
    bool found;
    int delay;
    const char* url;
  } cases[] = {
      {"<meta http-equiv=\"refresh\" content=\"5; url=next.htm\">", true, 5, "next.htm"},
      {"<HEAD><META CONTENT='0;URL=\"page 2.htm\"' HTTP-EQUIV=Refresh></HEAD>", true, 0,
       "page 2.htm"},  // any case, any order, quotes of either kind
      {"<meta name=\"refresh\" content=\"5; url=next.htm\">", false, 0, ""},  // not http-equiv
      {"<meta http-equiv=\"refresh\" content=\"5\">", false, 0, ""},          // reloads itself only
      {"<meta http-equiv=\"refresh\" content=\"soon; url=x.htm\">", false, 0, ""},
      {"<meta http-equiv=\"refresh\" content=\"99999999999; url=x.htm\">", false, 0, ""},
      {"<meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"2,x.htm\">", true, 2,
       "x.htm"},
      {"<p>no refresh</p>", false, 0, ""},
  };
  for (const auto& c : cases) {
    int delay = 0;
    std::string url;
    // A tag counts only when its delay is a number in range and it names a page, either after
    // 'url=' or after a comma.
    EXPECT_EQ(ParseMetaRefresh(c.html, delay, url), c.found) << c.html;
    if (!c.found) continue;
    EXPECT_EQ(delay, c.delay) << c.html;
    EXPECT_EQ(url, c.url) << c.html;
  }
}

}  // namespace
}  // namespace qov::wizard
