#include "wizard/dialogs/feature_tree.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "engine/messages/engine_messages.h"
#include "engine/script/engine_globals.h"
#include "engine/script/runtime_services.h"
#include "platform/text/text.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

TPopupFeatureNode PopupFeatureNode;

namespace {

// The host form's feature menu and the captions it is built with.
struct TFeatureMenuState {
  const void* HostForm = nullptr;
  TFeatureMenuCaptions Captions;
  std::unique_ptr<QMenu> Menu;
};

TFeatureMenuState& FeatureMenuState() {
  static TFeatureMenuState state;
  return state;
}

// The component a node carries (its data less one), or null.
const std::string* ComponentOf(const TTreeNodeRow& row) {
  const int index = row.Data - 1;
  if (index < 0 || index >= static_cast<int>(engine::ComponentNames.size())) return nullptr;
  return &engine::ComponentNames[static_cast<std::size_t>(index)];
}

int SelectedNode(const TDialogComponent& tree, const std::vector<TTreeNodeRow>& rows) {
  if (tree.Stored(kSelectedNodeProperty) == nullptr) return -1;
  const auto node = tree.IntegerValue(kSelectedNodeProperty);
  return node >= 0 && node < static_cast<std::int64_t>(rows.size()) ? static_cast<int>(node) : -1;
}

// The selected node when the feature menu may open over it, else -1.
int MenuNode(const TDialogComponent& tree, const std::vector<TTreeNodeRow>& rows) {
  const int node = SelectedNode(tree, rows);
  if (node < 0) return -1;
  const std::string* component = ComponentOf(rows[static_cast<std::size_t>(node)]);
  if (component == nullptr || engine::IsComponentOrParentFixed(*component)) return -1;
  return node;
}

void Popup(TPoolTemplate& form, TDialogComponent& tree, int node, QPoint at) {
  PopupFeatureNode = {&form, &tree, node};
  if (QMenu* menu = FeatureMenu()) {
    // The menu writes in the tree's font, as the page does, not the desktop's larger one.
    if (QWidget* view = form.View() ? form.View()->WidgetOf(tree) : nullptr) {
      menu->setFont(view->font());
    }
    menu->popup(at);
  }
  RefreshInfoLabels(form);
  ApplyRules(form);
}

bool IsLivePage(const TPoolTemplate* form, const TDialogComponent* tree) {
  for (const auto& entry : DialogRegistry()) {
    if (entry.second.get() != form) continue;
    for (const auto& c : form->Model().Components()) {
      if (c.get() == tree) return true;
    }
  }
  return false;
}

}  // namespace

TModelTreeView::TModelTreeView(TPoolTemplate& form, TDialogComponent& tree)
    : form_(form), tree_(tree) {
  const std::vector<TTreeNodeRow> rows = TreeNodeRows(tree);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int parent = ParentNode(rows, static_cast<int>(i));
    nodes_.push_back({parent, rows[i], {}});
    (parent == kRootNode ? top_ : nodes_[static_cast<std::size_t>(parent)].Children)
        .push_back(static_cast<int>(i));
  }
}

void TModelTreeView::Clear() {
  nodes_.clear();
  top_.clear();
}

int TModelTreeView::ChildCount(int parent) const {
  return static_cast<int>(
      (parent == kRootNode ? top_ : nodes_[static_cast<std::size_t>(parent)].Children).size());
}

int TModelTreeView::Child(int parent, int index) const {
  return (parent == kRootNode
              ? top_
              : nodes_[static_cast<std::size_t>(parent)].Children)[static_cast<std::size_t>(index)];
}

std::string TModelTreeView::Text(int node) const {
  return nodes_[static_cast<std::size_t>(node)].Row.Text;
}

int TModelTreeView::AddNode(int parent, std::string_view text) {
  const int node = static_cast<int>(nodes_.size());
  nodes_.push_back({parent, TTreeNodeRow{0, -1, 0, std::string(text)}, {}});
  (parent == kRootNode ? top_ : nodes_[static_cast<std::size_t>(parent)].Children).push_back(node);
  return node;
}

void TModelTreeView::SetImage(int node, int imageIndex) {
  nodes_[static_cast<std::size_t>(node)].Row.Image = imageIndex;
}

void TModelTreeView::SetData(int node, int data) {
  nodes_[static_cast<std::size_t>(node)].Row.Data = data;
}

void TModelTreeView::Flush(int selected) {
  std::vector<TTreeNodeRow> rows;
  int selectedRow = -1;
  const auto walk = [&](const auto& self, int node, int level) -> void {
    if (node == selected) selectedRow = static_cast<int>(rows.size());
    TTreeNodeRow row = nodes_[static_cast<std::size_t>(node)].Row;
    row.Level = level;
    rows.push_back(std::move(row));
    for (int child : nodes_[static_cast<std::size_t>(node)].Children) self(self, child, level + 1);
  };
  for (int node : top_) walk(walk, node, 0);
  std::vector<std::string> fixed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string* component = ComponentOf(rows[i]);
    if (component != nullptr && engine::IsComponentOrParentFixed(*component)) {
      fixed.push_back(std::to_string(i));
    }
  }
  // Before the rows: the tree draws them greyed as it fills.
  form_.Model().SetValue(tree_, kFixedNodesProperty, TFormValue::StringList(fixed));
  form_.Model().SetValue(tree_, kTreeNodesProperty, TreeNodesValue(rows));
  form_.Model().SetValue(tree_, kSelectedNodeProperty, TFormValue::Integer(selectedRow));
}

std::string FeaturePath(const std::vector<TTreeNodeRow>& rows, int node) {
  std::string path = rows[static_cast<std::size_t>(node)].Text;
  for (int parent = ParentNode(rows, node); parent >= 0; parent = ParentNode(rows, parent)) {
    path = rows[static_cast<std::size_t>(parent)].Text + "\\" + path;
  }
  return path;
}

void SetFeatureNodeState(std::vector<TTreeNodeRow>& rows, int node, bool recursive, bool install) {
  TTreeNodeRow& row = rows[static_cast<std::size_t>(node)];
  if (ComponentOf(row) != nullptr) {
    engine::SetComponentSelected(row.Data - 1, install);
    row.Image = install ? 1 : 0;
  }
  if (!recursive) return;
  for (int child : ChildNodes(rows, node)) {
    const std::string* component = ComponentOf(rows[static_cast<std::size_t>(child)]);
    // A fixed sub-feature keeps its state, and so does everything below it.
    if (component != nullptr && engine::IsComponentOrParentFixed(*component)) continue;
    SetFeatureNodeState(rows, child, true, install);
  }
}

void ApplyFeatureChoice(std::vector<TTreeNodeRow>& rows, int node, TFeatureChoice choice) {
  const bool install =
      choice == TFeatureChoice::InstallOnly || choice == TFeatureChoice::InstallWithSubFeatures;
  const bool recursive = choice == TFeatureChoice::InstallWithSubFeatures ||
                         choice == TFeatureChoice::NothingWithSubFeatures;
  SetFeatureNodeState(rows, node, recursive, install);
  if (!install) return;
  for (int parent = ParentNode(rows, node); parent >= 0; parent = ParentNode(rows, parent)) {
    SetFeatureNodeState(rows, parent, false, true);
  }
}

TFeatureMenuCaptions CurrentFeatureMenuCaptions() {
  return {.InstallOnly = engine::EngineMessages(engine::kMsgFeatureWillBeInstalled),
          .InstallWithSubFeatures = engine::EngineMessages(engine::kMsgEntireFeatureInstalled),
          .NothingWithSubFeatures = engine::EngineMessages(engine::kMsgEntireFeatureUnavailable)};
}

std::unique_ptr<QMenu> CreateFeatureMenu(const TFeatureMenuCaptions& captions) {
  auto menu = std::make_unique<QMenu>();
  struct Item {
    std::string Caption;
    int Image;
    bool Visible;
    TFeatureChoice Choice;
  };
  const Item items[] = {
      {captions.InstallOnly, 4, true, TFeatureChoice::InstallOnly},
      {captions.InstallWithSubFeatures, 5, true, TFeatureChoice::InstallWithSubFeatures},
      {"-", 0, true, TFeatureChoice::InstallOnly},
      {captions.NothingWithSubFeatures, 2, true, TFeatureChoice::NothingWithSubFeatures},
      {"Do Not Install Component &Only", 2, false, TFeatureChoice::NothingOnly},
      {"Do &Not Install Component or Sub Components", 3, false,
       TFeatureChoice::NothingWithSubFeatures},
  };
  for (const Item& item : items) {
    if (item.Caption == "-") {
      menu->addSeparator();
      continue;
    }
    QAction* action =
        menu->addAction(QIcon(FeatureImage(item.Image)), QString::fromStdString(item.Caption));
    action->setVisible(item.Visible);
    const TFeatureChoice choice = item.Choice;
    QObject::connect(action, &QAction::triggered, menu.get(),
                     [choice] { RunGuarded([choice] { ChooseFeatureState(choice); }); });
  }
  return menu;
}

void OpenFeatureMenu(const void* hostForm) {
  TFeatureMenuState& state = FeatureMenuState();
  state.Menu.reset();
  state.Captions = CurrentFeatureMenuCaptions();
  state.HostForm = hostForm;
}

void CloseFeatureMenu(const void* hostForm) {
  TFeatureMenuState& state = FeatureMenuState();
  if (state.HostForm != hostForm) return;
  state.HostForm = nullptr;
  state.Menu.reset();
}

QMenu* FeatureMenu() {
  TFeatureMenuState& state = FeatureMenuState();
  if (state.HostForm == nullptr) return nullptr;
  if (!state.Menu) state.Menu = CreateFeatureMenu(state.Captions);
  return state.Menu.get();
}

void ChooseFeatureState(TFeatureChoice choice) {
  const TPopupFeatureNode target = PopupFeatureNode;
  if (!IsLivePage(target.Form, target.Tree)) return;
  std::vector<TTreeNodeRow> rows = TreeNodeRows(*target.Tree);
  if (target.Node < 0 || target.Node >= static_cast<int>(rows.size())) return;
  ApplyFeatureChoice(rows, target.Node, choice);
  target.Form->Model().SetValue(*target.Tree, kTreeNodesProperty, TreeNodesValue(rows));
  RefreshInfoLabels(*target.Form);
  ApplyRules(*target.Form);
}

void TreeViewChange(TPoolTemplate& form, TDialogComponent& tree) {
  if (HandlersSuppressed) return;
  const std::vector<TTreeNodeRow> rows = TreeNodeRows(tree);
  const int node = SelectedNode(tree, rows);
  if (node < 0) return;
  const std::string hint = tree.TextValue("Hint");
  if (!hint.empty()) {
    engine::SetScriptVariable(platform::AsciiUpper(hint), rows[static_cast<std::size_t>(node)].Text,
                              "TreeView1Change");
  }
  if (tree.IntegerValue("Tag") == 1) {
    form.SelectedFeature = FeaturePath(rows, node);
    RefreshInfoLabels(form);
  }
  ApplyRules(form);
}

void TreeViewMouseUp(TPoolTemplate& form, TDialogComponent& tree) {
  if (tree.TextValue(kHitTestProperty) != "htOnIcon") return;
  const int node = MenuNode(tree, TreeNodeRows(tree));
  if (node >= 0) Popup(form, tree, node, QCursor::pos());
}

void TreeViewKeyUp(TPoolTemplate& form, TDialogComponent& tree) {
  if (tree.IntegerValue(kLastKeyProperty) != kVkApps) return;
  const int node = MenuNode(tree, TreeNodeRows(tree));
  if (node < 0) return;
  QPoint at = QCursor::pos();
  if (auto* view =
          form.View() ? qobject_cast<QTreeWidget*>(form.View()->WidgetOf(tree)) : nullptr) {
    for (QTreeWidgetItemIterator it(view); *it != nullptr; ++it) {
      if ((*it)->data(0, Qt::UserRole).toInt() != node) continue;
      const QRect text = view->visualItemRect(*it).adjusted(view->iconSize().width(), 0, 0, 0);
      at = view->viewport()->mapToGlobal(text.bottomRight());
    }
  }
  Popup(form, tree, node, at);
}

}  // namespace qov::wizard
