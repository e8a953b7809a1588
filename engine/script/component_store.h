#pragma once
// The component store: the setup's components (features a user may choose), their states,
// descriptions and sizes, and the lists that delete, hide or fix them. ComponentNames,
// ComponentStates, ComponentDescriptions and DeletedComponents are in engine_globals.h,
// ComponentSizes in script_globals.h. Main thread only.
//
// The selections file (".dat"): ANSI lines ended by CR LF: the names, "$", the states, "$", the
// deleted, "$", the hidden, "$", the fixed, "$", the size pairs, "$", then TARGETDIR, ALLUSERS,
// STARTMENU, the data folder (or an empty line), name/value pairs of the remembered variables,
// and the pairs "TAVO64WOW" / TargetPlatform, "OVERRIDECACHE" / its value, "NATIVE_ENGINE" / its
// value.

#include <string>
#include <string_view>
#include <vector>

#include "engine/script/engine_globals.h"

namespace qov::engine {

extern std::vector<std::string> HiddenComponents;
extern std::vector<std::string> FixedComponents;
// Names of the variables saved with the selections and restored on load.
extern std::vector<std::string> PersistentVariables;
// Adds a name to PersistentVariables unless it is there in any letter case.
void AddPersistentName(std::string_view name);

// Lookups; names compare ignoring case as the user's locale does.
int IndexOfComponent(std::string_view name);  // -1 when none
bool ComponentExists(std::string_view name);
bool IsComponentDeleted(std::string_view name);
bool IsComponentHidden(std::string_view name);
bool IsComponentFixed(std::string_view name);
// The name itself, then each parent (the text before its last "\") from the nearest outward.
bool IsComponentOrParentHidden(std::string_view name);
bool IsComponentOrParentFixed(std::string_view name);
// False for a missing or deleted component, else whether its state is a true text.
bool GetComponentState(std::string_view name);

// Adds a component, or redefines a known one: it comes back when deleted, takes the description,
// and keeps its state unless that is empty.
void DefineComponent(std::string_view name, std::string_view description, bool selected);
void SetComponentState(std::string_view name, bool selected);
void SetComponentSelected(int index, bool selected);
// Empties every list but ComponentSizes and PersistentVariables.
void ClearComponents();

// Reads a selections file; nothing when it does not exist. Replace mode appends the sections to
// the store's lists; merge mode takes the states of the names the store has and replaces the
// deleted, hidden and fixed lists. Sizes are kept only in replace mode without dropSizes.
void LoadFeatureSelections(std::string_view fileName, bool merge, bool dropSizes);

// The data folder the file records (the sources of the run that saved it); '' when it records
// none or cannot be read.
std::string RecordedDataFolder(std::string_view fileName);

// Full: writes the whole file. Partial: rewrites only the remembered variables and the last three
// pairs of an existing file, keeping its component sections; a file that does not exist is left
// alone, and a partial save that cannot be completed leaves the old file whole. False when the
// file was not written.
bool SaveFeatureSelections(std::string_view fileName, bool omitDataFolder, bool full);

// The tree view of a feature page, as the window side offers it. Nodes are handles the view
// gives out; kRootNode stands for the top level.
class TComponentTreeView {
 public:
  static constexpr int kRootNode = -1;
  virtual ~TComponentTreeView() = default;
  virtual void Clear() = 0;
  virtual int ChildCount(int parent) const = 0;
  virtual int Child(int parent, int index) const = 0;
  virtual std::string Text(int node) const = 0;
  // A new node with the text, the last child of `parent`.
  virtual int AddNode(int parent, std::string_view text) = 0;
  // The image and the selected image of the node.
  virtual void SetImage(int node, int imageIndex) = 0;
  virtual void SetData(int node, int data) = 0;
};

// The check list of a feature page, as the window side offers it.
class TComponentCheckList {
 public:
  virtual ~TComponentCheckList() = default;
  virtual void Clear() = 0;
  virtual void Add(std::string_view text, bool checked) = 0;
  virtual int Count() const = 0;
  virtual std::string Text(int index) const = 0;
  virtual bool Checked(int index) const = 0;
  virtual void SetChecked(int index, bool checked) = 0;
};

// Rebuilds the tree from the store: every component but the predefined one, the deleted ones and
// those hidden themselves or by a parent, one node per part of its name ("A\B" is B below A,
// nodes found by their text ignoring case); a component's own node shows image 1 when its state
// is exactly "TRUE" (else 0) and holds its index + 1 as data.
void FillComponentTree(TComponentTreeView& tree);
// Rebuilds the list from the top-level components (no "\" in the name) that are not predefined,
// deleted or hidden, checked when the state is exactly "TRUE".
void FillComponentChecklist(TComponentCheckList& list);
// Writes each item's check mark into every component whose upper-cased name begins with the
// item's upper-cased text (unless it or a parent is fixed); a top-level item then shows the
// state of the last such component.
void ReadComponentChecklist(TComponentCheckList& list);

}  // namespace qov::engine
