#pragma once
// The feature tree of a page (a tree view with Tag 1): filled from the component store, its
// selected node names the page's SelectedFeature, and a click on a node's image (or the
// context-menu key) opens the host form's feature menu, whose choices set the states of the node,
// its sub-features and its parents.

#include <QPoint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/component_store.h"
#include "wizard/controls/dialog_component.h"

class QMenu;

namespace qov::wizard {

class TPoolTemplate;

// A page's tree view as the component store fills it; Flush writes the nodes back into the
// control (node handles are indexes in the order the nodes were made).
class TModelTreeView : public engine::TComponentTreeView {
 public:
  TModelTreeView(TPoolTemplate& form, TDialogComponent& tree);
  void Clear() override;
  int ChildCount(int parent) const override;
  int Child(int parent, int index) const override;
  std::string Text(int node) const override;
  int AddNode(int parent, std::string_view text) override;
  void SetImage(int node, int imageIndex) override;
  void SetData(int node, int data) override;
  // The nodes in tree order; `selected` (a handle, -1 none) becomes the selected row.
  void Flush(int selected);

 private:
  struct TNode {
    int Parent = kRootNode;
    TTreeNodeRow Row;
    std::vector<int> Children;
  };
  TPoolTemplate& form_;
  TDialogComponent& tree_;
  std::vector<TNode> nodes_;
  std::vector<int> top_;
};

// "A\B\C": the node's text preceded by those of its ancestors, each followed by "\".
std::string FeaturePath(const std::vector<TTreeNodeRow>& rows, int node);

// Sets the state of the node's component (its data less one) and its image (1 install, 0 not);
// recursive also every child whose component is not fixed (nor a parent of it), and their
// sub-trees. A node without data changes no component and keeps its image.
void SetFeatureNodeState(std::vector<TTreeNodeRow>& rows, int node, bool recursive, bool install);

enum class TFeatureChoice {
  InstallOnly,
  InstallWithSubFeatures,
  NothingWithSubFeatures,
  NothingOnly
};
// A choice of the feature menu on a node: installing also installs every ancestor (itself only),
// not installing leaves the ancestors as they are.
void ApplyFeatureChoice(std::vector<TTreeNodeRow>& rows, int node, TFeatureChoice choice);

// The node the feature menu was opened on.
struct TPopupFeatureNode {
  TPoolTemplate* Form = nullptr;
  TDialogComponent* Tree = nullptr;
  int Node = -1;
};
extern TPopupFeatureNode PopupFeatureNode;

// The feature menu's captions that come from the message table.
struct TFeatureMenuCaptions {
  std::string InstallOnly;
  std::string InstallWithSubFeatures;
  std::string NothingWithSubFeatures;
};
TFeatureMenuCaptions CurrentFeatureMenuCaptions();

// The host form's feature menu: its items in menu order (the two "Do Not Install" ones hidden),
// each running ChooseFeatureState.
std::unique_ptr<QMenu> CreateFeatureMenu(const TFeatureMenuCaptions& captions);
// The host form's menu from its making to its end (OpenFeatureMenu .. CloseFeatureMenu; a new
// host form is made before the one it replaces goes, so only the host form that opened the menu
// closes it). It is built on its first use: building it paints its images, which a run whose
// pages never open it need not pay for; its captions are those of the message table when the
// host form was made.
void OpenFeatureMenu(const void* hostForm);
void CloseFeatureMenu(const void* hostForm);
// The host form's menu, built now if it was not yet; null without a host form.
QMenu* FeatureMenu();
// Applies a choice to PopupFeatureNode (nothing when its page is gone), then repaints the tree and
// refreshes the page's information labels and rules.
void ChooseFeatureState(TFeatureChoice choice);

// The tree view's handlers (wired by the page's preparation).
void TreeViewChange(TPoolTemplate& form, TDialogComponent& tree);
// Opens the feature menu over the selected node when it carries a feature none of whose parents
// is fixed: at the cursor after a mouse-up on its image, at the corner of its text after the
// context-menu key.
void TreeViewMouseUp(TPoolTemplate& form, TDialogComponent& tree);
void TreeViewKeyUp(TPoolTemplate& form, TDialogComponent& tree);

}  // namespace qov::wizard
