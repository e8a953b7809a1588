// The component store and its selections file.

#include "engine/script/component_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "tests/engine/script/interpreter_fixture.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

using Lines = std::vector<std::string>;

// Reset runs in both the constructor and the destructor, so each test starts and ends with the
// shared engine, script and component globals cleared and TargetPlatform at Win32.
class ComponentStore : public ::testing::Test {
 protected:
  ComponentStore() { Reset(); }
  ~ComponentStore() override { Reset(); }
  static void Reset() {
    ResetEngineGlobals();
    ResetScriptGlobals();
    HiddenComponents.clear();
    FixedComponents.clear();
    PersistentVariables.clear();
    GlobalVariableManager->Clear();
    TargetPlatform = "Win32";
    DataFolder.clear();
  }
  static std::string Read(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }

  qov::testing::ScopedPrefix prefix_;
};

// Names match case-blind: the second define leaves the first spelling and state, takes the new
// description, and the size list gains an "App" entry of "0".
TEST_F(ComponentStore, DefineKeepsTheFirstStateAndBringsDeletedBack) {
  DefineComponent("App", "first", false);
  DefineComponent("APP", "second", true);
  EXPECT_EQ(ComponentNames, Lines{"App"});
  EXPECT_EQ(ComponentStates, Lines{"FALSE"});
  EXPECT_EQ(ComponentDescriptions, Lines{"second"});
  EXPECT_EQ(ComponentSizes.Lines(), (std::vector<std::string_view>{"App", "0"}));

  SetComponentState("app", true);
  DeletedComponents.push_back("App");
  // Membership in DeletedComponents outweighs a TRUE state; defining the name again removes it
  // from that list, and the state set before comes back, not the define's false.
  EXPECT_FALSE(GetComponentState("App"));  // deleted, even though its state is TRUE
  DefineComponent("App", "", false);
  EXPECT_TRUE(GetComponentState("App"));
  EXPECT_TRUE(DeletedComponents.empty());
  // Setting the state of an undefined name adds no component.
  SetComponentState("Missing", true);
  EXPECT_EQ(ComponentNames.size(), 1u);
}

// The hidden and fixed checks look at the name and at every prefix ending before a backslash,
// compared case-blind; a trailing backslash still finds the fixed parent, and a child's entry
// never covers its parent.
TEST_F(ComponentStore, ParentsAreTheTextBeforeEachBackslash) {
  DefineComponent("A:B\\C\\D", "", true);
  HiddenComponents = {"a:b"};
  FixedComponents = {"A:B\\C"};
  EXPECT_TRUE(IsComponentOrParentHidden("A:B\\C\\D"));
  EXPECT_FALSE(IsComponentOrParentHidden("A"));  // ":" is part of a name
  EXPECT_TRUE(IsComponentOrParentFixed("A:B\\C\\D\\"));
  EXPECT_FALSE(IsComponentOrParentFixed("A:B"));
}

// A full save writes six "$"-closed sections (names, states, deleted, hidden, fixed, sizes), then
// TARGETDIR, ALLUSERS, STARTMENU and a fourth line, empty here, then remembered pairs with line
// breaks as $NEWLINE$, then the TAVO64WOW, OVERRIDECACHE and NATIVE_ENGINE pairs.
TEST_F(ComponentStore, FullSaveAndReplaceLoadRoundTrip) {
  ComponentSizes = THashedStringList{"Core", "1000"};
  DefineComponent("Core", "", true);
  DefineComponent("Extras", "", false);
  DeletedComponents = {"Old"};
  HiddenComponents = {"Secret"};
  FixedComponents = {"Core"};
  GlobalVariableManager->SetVariable("TARGETDIR", "C:\\App\\");
  GlobalVariableManager->SetVariable("ALLUSERS", "TRUE");
  GlobalVariableManager->SetVariable("STARTMENU", "App");
  GlobalVariableManager->SetVariable("NOTE", "two\r\nlines");
  GlobalVariableManager->SetVariable("OVERRIDECACHE", "");
  GlobalVariableManager->SetVariable("NATIVE_ENGINE", "FALSE");
  // Api_Token is in PersistentVariables, yet the expected bytes below hold neither its name nor
  // its value.
  GlobalVariableManager->SetVariable("Api_Token", "tok-in-clear");  // a secret: never written
  PersistentVariables = {"NOTE", "Api_Token"};
  TargetPlatform = "Win64";

  SaveFeatureSelections("C:\\sel.dat", true, true);
  EXPECT_EQ(Read("C:\\sel.dat"),
            "Core\r\nExtras\r\n$\r\nTRUE\r\nFALSE\r\n$\r\nOld\r\n$\r\nSecret\r\n$\r\nCore\r\n$\r\n"
            "Core\r\n1000\r\nExtras\r\n0\r\n$\r\nC:\\App\\\r\nTRUE\r\nApp\r\n\r\n"
            "NOTE\r\ntwo$NEWLINE$lines\r\nTAVO64WOW\r\nWin64\r\nOVERRIDECACHE\r\n\r\n"
            "NATIVE_ENGINE\r\nFALSE\r\n");

  Reset();
  // The load restores sections and variables as saved, so NOTE keeps its $NEWLINE$ spelling and
  // only NOTE returns as remembered.
  LoadFeatureSelections("C:\\sel.dat", false, false);
  EXPECT_EQ(ComponentNames, (Lines{"Core", "Extras"}));
  EXPECT_EQ(ComponentStates, (Lines{"TRUE", "FALSE"}));
  EXPECT_EQ(FixedComponents, Lines{"Core"});
  EXPECT_EQ(ComponentSizes.Lines(), (std::vector<std::string_view>{"Core", "1000", "Extras", "0"}));
  EXPECT_EQ(GlobalVariableManager->GetValue("TARGETDIR"), "C:\\App\\");
  EXPECT_EQ(GlobalVariableManager->GetValue("NOTE"), "two$NEWLINE$lines");
  EXPECT_EQ(PersistentVariables, Lines{"NOTE"});
  EXPECT_EQ(TargetPlatform, "Win64");
  EXPECT_EQ(GlobalVariableManager->GetValue("NATIVE_ENGINE"), "FALSE");
}

// In a merge, states come only for names already defined, matched case-blind, and the unknown name
// is dropped; the file's hidden and fixed sections replace the lists, so the empty fixed section
// clears Core.
TEST_F(ComponentStore, MergeTakesStatesOfKnownNamesAndReplacesFlagLists) {
  platform::WriteWholeFile("C:\\m.dat",
                           "core\r\nUnknown\r\n$\r\nFALSE\r\nTRUE\r\n$\r\n$\r\nH\r\n$\r\n$\r\n"
                           "Size\r\n5\r\n$\r\n");
  DefineComponent("Core", "", true);
  FixedComponents = {"Core"};
  LoadFeatureSelections("C:\\m.dat", true, true);
  EXPECT_EQ(ComponentNames, Lines{"Core"});
  EXPECT_EQ(ComponentStates, Lines{"FALSE"});
  EXPECT_EQ(HiddenComponents, Lines{"H"});
  EXPECT_TRUE(FixedComponents.empty());
  EXPECT_EQ(ComponentSizes.Lines(),
            (std::vector<std::string_view>{"Core", "0"}));  // merge drops sizes
}

// A partial save keeps the file's six sections and the four lines after them and ignores the
// defined components; the remembered pairs are rewritten from the current ones (OLD goes, NEW
// comes), and the last three pairs take current values, so NATIVE_ENGINE becomes TRUE.
TEST_F(ComponentStore, PartialSaveUpdatesVariablesAndKeepsSections) {
  const std::string file =
      "A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n7\r\n$\r\nC:\\T\\\r\nFALSE\r\nM\r\nD\r\n"
      "OLD\r\nold value\r\nTAVO64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nFALSE\r\n";
  platform::WriteWholeFile("C:\\p.dat", file);
  DefineComponent("Ignored", "", true);
  PersistentVariables = {"NEW"};
  GlobalVariableManager->SetVariable("NEW", "fresh");
  GlobalVariableManager->SetVariable("NATIVE_ENGINE", "TRUE");
  SaveFeatureSelections("C:\\p.dat", false, false);
  EXPECT_EQ(Read("C:\\p.dat"),
            "A\r\n$\r\nTRUE\r\n$\r\n$\r\n$\r\n$\r\nA\r\n7\r\n$\r\nC:\\T\\\r\nFALSE\r\nM\r\nD\r\n"
            "NEW\r\nfresh\r\nTAVO64WOW\r\nWin32\r\nOVERRIDECACHE\r\n\r\nNATIVE_ENGINE\r\nTRUE\r\n");

  // Fewer than six "$" lines: rewritten unchanged; a missing file stays missing.
  platform::WriteWholeFile("C:\\short.dat", "A\r\n$\r\nTRUE\r\n");
  SaveFeatureSelections("C:\\short.dat", false, false);
  EXPECT_EQ(Read("C:\\short.dat"), "A\r\n$\r\nTRUE\r\n");
  SaveFeatureSelections("C:\\none.dat", false, false);
  std::uint32_t attributes = 0;
  EXPECT_NE(platform::GetFileAttributes("C:\\none.dat", attributes), platform::kErrorSuccess);
}

TEST_F(ComponentStore, ShortFileFillsOnlyItsSectionsAndSetsNoVariables) {
  // The file ends inside the states section, so B gets an empty state and no variable lines are
  // read.
  platform::WriteWholeFile("C:\\s.dat", "A\r\nB\r\n$\r\nTRUE\r\n");
  LoadFeatureSelections("C:\\s.dat", false, false);
  EXPECT_EQ(ComponentNames, (Lines{"A", "B"}));
  EXPECT_EQ(ComponentStates, (Lines{"TRUE", ""}));  // kept parallel to the names
  EXPECT_FALSE(GlobalVariableManager->Exists("TARGETDIR"));
}

TEST_F(ComponentStore, LoadingAgainRemembersANameOnce) {
  // Appending every loaded name again would double the remembered pairs with each load and
  // each later save: a file loaded twice per run would grow without bound.
  platform::WriteWholeFile("C:\\v.dat",
                           "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\n\r\nNOTE\r\nkept\r\n");
  LoadFeatureSelections("C:\\v.dat", false, false);
  LoadFeatureSelections("C:\\v.dat", true, true);
  EXPECT_EQ(PersistentVariables, Lines{"NOTE"});
  SaveFeatureSelections("C:\\v.dat", true, true);
  const std::string saved = Read("C:\\v.dat");
  // The first and last finds agree only when NOTE appears exactly once in the saved file.
  EXPECT_EQ(saved.find("NOTE"), saved.rfind("NOTE")) << saved;
}

// A tree view and a check list as the feature page's windows hold them.
class FakeTree : public TComponentTreeView {
 public:
  // A node's parent is an index into nodes or a negative root value; image -1 and data 0 show that
  // nothing set them.
  struct Node {
    std::string text;
    int parent;
    int image = -1;
    int data = 0;
  };
  std::vector<Node> nodes;

  void Clear() override { nodes.clear(); }
  // Children are found by scanning every node for the given parent, so they come back in creation
  // order.
  int ChildCount(int parent) const override { return static_cast<int>(ChildrenOf(parent).size()); }
  int Child(int parent, int index) const override { return ChildrenOf(parent)[index]; }
  std::string Text(int node) const override { return nodes[node].text; }
  int AddNode(int parent, std::string_view text) override {
    nodes.push_back({std::string(text), parent});
    return static_cast<int>(nodes.size()) - 1;
  }
  void SetImage(int node, int imageIndex) override { nodes[node].image = imageIndex; }
  void SetData(int node, int data) override { nodes[node].data = data; }

  // "parent/text:image:data" per node, in creation order.
  Lines Describe() const {
    Lines out;
    for (const Node& node : nodes) {
      // A child line carries only its direct parent's text, not the full path.
      const std::string parent = node.parent < 0 ? "" : nodes[node.parent].text + "/";
      out.push_back(parent + node.text + ":" + std::to_string(node.image) + ":" +
                    std::to_string(node.data));
    }
    return out;
  }

 private:
  std::vector<int> ChildrenOf(int parent) const {
    std::vector<int> children;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].parent == parent) children.push_back(static_cast<int>(i));
    }
    return children;
  }
};

class FakeCheckList : public TComponentCheckList {
 public:
  std::vector<std::pair<std::string, bool>> items;
  void Clear() override { items.clear(); }
  void Add(std::string_view text, bool checked) override { items.emplace_back(text, checked); }
  int Count() const override { return static_cast<int>(items.size()); }
  std::string Text(int index) const override { return items[index].first; }
  bool Checked(int index) const override { return items[index].second; }
  void SetChecked(int index, bool checked) override { items[index].second = checked; }
};

// Expected lines read text:image:data: the image is 1 for TRUE and 0 for FALSE, and data is the
// component index plus one, so "app" at index 2 gives App:0:3; "App\\Docs" creates App first, and
// "app" then fills that node.
TEST_F(ComponentStore, TreeShowsEachPartOnceAndLeavesOutWhatIsNotShown) {
  DefineComponent(kPredefinedComponent, "", true);  // 0: never shown
  DefineComponent("App\\Docs", "", true);           // 1: makes App without data
  DefineComponent("app", "", false);                // 2: takes the App node
  DefineComponent("Docs", "", true);                // 3: a top-level node of its own
  DefineComponent("Gone", "", true);                // 4: deleted
  DefineComponent("Tools", "", true);               // 5: hidden, and so its child
  DefineComponent("Tools\\Extra", "", true);        // 6
  DefineComponent("a:b", "", false);                // 7: ":" is part of the name
  DeletedComponents = {"Gone"};
  HiddenComponents = {"tools"};
  FakeTree tree;
  // The stale node checks that filling starts by clearing the tree.
  tree.AddNode(TComponentTreeView::kRootNode, "stale");
  FillComponentTree(tree);
  EXPECT_EQ(tree.Describe(), (Lines{"App:0:3", "App/Docs:1:2", "Docs:1:4", "a:b:0:8"}));
}

// Only top-level names without a backslash are listed, leaving out the predefined component and
// hidden ones.
TEST_F(ComponentStore, CheckListShowsTopLevelComponentsAndReadsMarksBack) {
  DefineComponent(kPredefinedComponent, "", true);
  DefineComponent("App", "", true);
  DefineComponent("App\\Docs", "", true);
  DefineComponent("Apply\\Patch", "", true);  // not listed, but begins like "App"
  DefineComponent("Tools", "", false);
  DefineComponent("Locked", "", true);
  DefineComponent("Hidden", "", true);
  HiddenComponents = {"Hidden"};
  FixedComponents = {"Locked"};
  FakeCheckList list;
  FillComponentChecklist(list);
  ASSERT_EQ(list.items, (std::vector<std::pair<std::string, bool>>{
                            {"App", true}, {"Tools", false}, {"Locked", true}}));

  list.items[0].second = false;  // App, and so App\Docs and Apply\Patch
  list.items[1].second = true;   // Tools
  list.items[2].second = false;  // Locked: fixed, keeps its state
  // Unchecking App reaches every name that begins with "App", Apply\\Patch included; Locked is
  // fixed, so it stays TRUE and its item is checked again.
  ReadComponentChecklist(list);
  EXPECT_EQ(ComponentStates, (Lines{"TRUE", "FALSE", "FALSE", "FALSE", "TRUE", "TRUE", "TRUE"}));
  // An item shows the state of the last component it matched.
  EXPECT_EQ(list.items[0].second, false);
  EXPECT_EQ(list.items[1].second, true);
  EXPECT_EQ(list.items[2].second, true);
}

class ComponentCommands : public testing::InterpreterTest {
 protected:
  static std::string Read(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
};

// "+50" is taken as 50, while "1e3" leaves that size as it was; "$ON$" is compared as raw text and
// is not TRUE; an empty name reads "100" here.
TEST_F(ComponentCommands, CommandsChangeTheStoreAndReadItBack) {
  script_.ComponentSizes = THashedStringList{"TAVO-PREDEF-COMPONENT", "0", "Core", "100"};
  Add("Define Component", {"Core", "TRUE", "The core"});
  Add("Define Component", {"Extras", "FALSE", ""});
  Add("Set Component Space", {"Extras", "+50"});
  Add("Set Component Space", {"Extras", "1e3"});
  Add("Set Component State", {"Extras", "$ON$"});  // raw: a reference is not true
  Add("Get Component State", {"Core", "CORE"});
  Add("Get Component Space", {"Extras", "EXTRAS"});
  Add("Get Component Space", {"", "ALL"});
  Add("Set Component Choice", {"Core", "FALSE"});
  // A second FALSE choice leaves Core in FixedComponents only once.
  Add("Set Component Choice", {"Core", "FALSE"});
  Add("Set Component Visibility", {"Extras", "FALSE"});
  Add("Delete Component", {"Extras"});
  Add("Get Component State", {"Extras", "EXTRAS_STATE"});
  Run();
  EXPECT_EQ(Var("CORE"), "TRUE");
  EXPECT_EQ(Var("EXTRAS"), "50");
  EXPECT_EQ(Var("ALL"), "100");
  EXPECT_EQ(Var("EXTRAS_STATE"), "FALSE");
  EXPECT_EQ(FixedComponents, Lines{"Core"});
  EXPECT_EQ(HiddenComponents, Lines{"Extras"});
  EXPECT_EQ(DeletedComponents, Lines{"Extras"});
}

// The first run remembers nothing, so no cache folder appears; the second points OVERRIDECACHE at
// C:\\Cache and remembers KEEP through its suffixed name.
TEST_F(ComponentCommands, RunEndUpdatesTheCachedSelectionsWhenVariablesAreRemembered) {
  // A run without remembered variables leaves no file behind.
  Add("Comment");
  Run();
  // The cached selections live in a folder named after the script's revision code below the cache
  // root.
  const std::string cache = "C:\\Cache\\" + script_.RevisionCode + "\\";
  std::uint32_t attributes = 0;
  EXPECT_NE(platform::GetFileAttributes(cache, attributes), platform::kErrorSuccess);

  // The cached selections of an earlier installation get this run's remembered values.
  platform::CreateDirectories(cache);
  platform::WriteWholeFile(cache + "setup.dat",
                           "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nD\r\n");
  NewScript();
  CommandLineAssignments = {"OVERRIDECACHE", "C:\\Cache"};
  Add("Set Variable", {"KEEP$TAVO$TAVO$TRUE", "kept"});
  // A remembered secret stays out of the file; the trace names it, without its value.
  Add("Set Variable", {"Db_Password$TAVO$TAVO$TRUE", "hunter2-in-clear"});
  Run();
  // The file's six sections and four lines stay, KEEP's pair is added, OVERRIDECACHE is saved with
  // a trailing backslash, and the folder ends up hidden.
  EXPECT_EQ(Read(cache + "setup.dat"),
            "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nD\r\nKEEP\r\nkept\r\nTAVO64WOW\r\n"
            "Win32\r\nOVERRIDECACHE\r\nC:\\Cache\\\r\nNATIVE_ENGINE\r\nFALSE\r\n");
  EXPECT_TRUE(TraceHas("Not remembered for the next run, as they hold secrets: Db_Password"));
  EXPECT_FALSE(TraceHas("hunter2"));
  ASSERT_EQ(platform::GetFileAttributes(cache, attributes), platform::kErrorSuccess);
  EXPECT_EQ(attributes & platform::kFileAttributeHidden, platform::kFileAttributeHidden);
}

}  // namespace
}  // namespace qov::engine
