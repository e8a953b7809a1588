// The feature menu's choices on a feature tree: which features a choice installs or leaves out,
// and what a fixed sub-feature and a node without a feature of its own do to it.

#include "wizard/dialogs/feature_tree.h"

#include <gtest/gtest.h>

#include "engine/script/component_store.h"
#include "engine/script/engine_globals.h"

namespace qov::wizard {
namespace {

// App, with Docs (holding Extra) and the fixed Tools (holding Sub); Samples; and a node Group
// that only holds Item (no feature "Group" is defined).
const char* const kFeatures[] = {"App",        "App\\Docs",       "App\\Docs\\Extra",
                                 "App\\Tools", "App\\Tools\\Sub", "Samples",
                                 "Group\\Item"};

// The tree as it was filled: each feature's image shows its state.
std::vector<TTreeNodeRow> Tree(std::string_view states = "FFFFFFF") {
  std::vector<TTreeNodeRow> rows = {{0, 0, 1, "App"},    {1, 0, 2, "Docs"}, {2, 0, 3, "Extra"},
                                    {1, 0, 4, "Tools"},  {2, 0, 5, "Sub"},  {0, 0, 6, "Samples"},
                                    {0, -1, 0, "Group"}, {1, 0, 7, "Item"}};
  for (TTreeNodeRow& row : rows) {
    if (row.Data > 0) row.Image = states[static_cast<std::size_t>(row.Data - 1)] == 'T' ? 1 : 0;
  }
  return rows;
}

// One letter a feature in kFeatures order: T installed, F not.
std::string States() {
  std::string states;
  for (const std::string& state : engine::ComponentStates) states += state == "TRUE" ? 'T' : 'F';
  return states;
}

class FeatureChoice : public ::testing::Test {
 protected:
  void Define(std::string_view states) {
    engine::ClearComponents();
    for (std::size_t i = 0; i < std::size(kFeatures); ++i) {
      engine::DefineComponent(kFeatures[i], "", states[i] == 'T');
    }
    engine::FixedComponents = {"App\\Tools"};
  }
  ~FeatureChoice() override { engine::ClearComponents(); }
};

TEST_F(FeatureChoice, ChoicesSetTheNodeItsSubFeaturesAndItsParents) {
  const struct {
    const char* why;
    const char* before;
    int node;
    TFeatureChoice choice;
    const char* after;
  } cases[] = {
      {"the entire feature: Docs and Extra too, the fixed Tools and its Sub stay out", "FFFFFFF", 0,
       TFeatureChoice::InstallWithSubFeatures, "TTTFFFF"},
      {"installing a sub-feature installs its parents, but not its sibling", "FFFFFFF", 2,
       TFeatureChoice::InstallOnly, "TTTFFFF"},
      {"the feature only: its sub-features keep their state", "FFFFFFF", 1,
       TFeatureChoice::InstallOnly, "TTFFFFF"},
      {"unavailable with sub-features leaves the parent installed", "TTTTTTT", 1,
       TFeatureChoice::NothingWithSubFeatures, "TFFTTTT"},
      {"not installing the feature only", "TTTTTTT", 1, TFeatureChoice::NothingOnly, "TFTTTTT"},
      {"the fixed sub-tree keeps even an installed state when the parent goes", "TTTTTFF", 0,
       TFeatureChoice::NothingWithSubFeatures, "FFFTTFF"},
      {"a node without a feature passes the choice on to what it holds", "FFFFFFF", 6,
       TFeatureChoice::InstallWithSubFeatures, "FFFFFFT"},
  };
  for (const auto& c : cases) {
    Define(c.before);
    std::vector<TTreeNodeRow> rows = Tree(c.before);
    ApplyFeatureChoice(rows, c.node, c.choice);
    EXPECT_EQ(States(), c.after) << c.why;
    // Each node's image follows its feature; the node without one keeps its own.
    for (const TTreeNodeRow& row : rows) {
      if (row.Data == 0) {
        EXPECT_EQ(row.Image, -1) << c.why;
      } else {
        EXPECT_EQ(row.Image == 1, c.after[row.Data - 1] == 'T') << c.why << ": " << row.Text;
      }
    }
  }
}

TEST(FeatureTreeRows, PathsParentsAndChildrenFollowTheLevels) {
  const std::vector<TTreeNodeRow> rows = Tree();
  EXPECT_EQ(FeaturePath(rows, 2), "App\\Docs\\Extra");
  EXPECT_EQ(FeaturePath(rows, 5), "Samples");
  EXPECT_EQ(ParentNode(rows, 4), 3);
  EXPECT_EQ(ParentNode(rows, 5), -1);
  EXPECT_EQ(ChildNodes(rows, 0), (std::vector<int>{1, 3}));
  EXPECT_EQ(ChildNodes(rows, -1), (std::vector<int>{0, 5, 6}));
  EXPECT_TRUE(ChildNodes(rows, 2).empty());
}

}  // namespace
}  // namespace qov::wizard
