#pragma once
// The components of a loaded dialog form: each keeps the values its file stored (and later
// writes), and reads every published property by name in the object inspector's text form. The
// widgets follow the model (widget_factory.h); nothing here needs a display.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wizard/controls/class_table.h"
#include "wizard/forms/form_file.h"

namespace qov::wizard {

// A text that cannot become the property's value.
class EPropertyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
inline constexpr std::string_view kInvalidPropertyValueText = "Invalid property value.";
// The check marks of a check list box, one "1" or "0" per item (kept with the component, not
// read from or written to a form file).
inline constexpr std::string_view kCheckMarksProperty = "CheckMarks.Strings";
// The selected items of a multi-selection list box, one "1" or "0" per item.
inline constexpr std::string_view kSelectedItemsProperty = "Selected.Strings";

class TDialogComponent;
// The nodes of a tree view, one line a node in tree order (see TTreeNodeRow), and the index of
// the selected one (-1 for none); kept with the component like the check marks.
inline constexpr std::string_view kTreeNodesProperty = "TreeNodes.Strings";
inline constexpr std::string_view kSelectedNodeProperty = "SelectedNode";
// The rows of a feature tree whose choice the script fixed (drawn greyed), as decimal lines.
inline constexpr std::string_view kFixedNodesProperty = "FixedNodes";

// A tree node: its depth (0 at the top level), its image (-1 for none), its data and its text.
struct TTreeNodeRow {
  int Level = 0;
  int Image = -1;
  int Data = 0;
  std::string Text;
  bool operator==(const TTreeNodeRow&) const = default;
};
std::vector<TTreeNodeRow> TreeNodeRows(const TDialogComponent& tree);
TFormValue TreeNodesValue(const std::vector<TTreeNodeRow>& rows);
// The parent of a node (-1 at the top level) and its direct children, by row index.
int ParentNode(const std::vector<TTreeNodeRow>& rows, int node);
std::vector<int> ChildNodes(const std::vector<TTreeNodeRow>& rows, int node);

// Colours as the framework encodes them: 0x00BBGGRR, or 0xFF0000nn for system colour nn.
std::string ColorToText(std::int32_t color);                   // identifier or decimal
bool TextToColor(std::string_view text, std::int32_t& color);  // identifier, decimal or $hex
// The RGB value of a colour (system colours in the Windows 7 default scheme), 0x00RRGGBB.
std::uint32_t ColorToRgb(std::int32_t color);

// Text form of a stored value whose property this table does not know.
std::string StoredValueText(const TFormValue& value);
// Whether a value a form file stores fits the property's kind (a Boolean True or False, an
// identifier of the enumeration, ...); the event's handler is not judged. A page holding one that
// does not fit is refused when it is loaded.
bool StoredValueFits(const TPropertyInfo& info, const TFormValue& value);
// Text form of a published property: its stored value, or its default when none is stored.
std::string PropertyText(const TPropertyInfo& info, const TFormValue* stored);
// The value a text gives the property; throws EPropertyError when it does not convert.
TFormValue PropertyFromText(const TPropertyInfo& info, std::string_view text);
// Lines of a string-list value (Items.Strings, Lines.Strings).
std::vector<std::string> StringListLines(const TFormValue& value);

class TDialogComponent {
 public:
  TDialogComponent(const TClassInfo& cls, std::string name)
      : class_(&cls), name_(std::move(name)) {}

  const TClassInfo& Class() const { return *class_; }
  const std::string& Name() const { return name_; }
  // The control this one lies on; null for the form and for components on the form itself.
  TDialogComponent* ParentControl() const { return parent_; }
  void SetParentControl(TDialogComponent* parent) { parent_ = parent; }

  const std::vector<TFormProperty>& StoredValues() const { return stored_; }
  const TFormValue* Stored(std::string_view name) const;
  void Store(std::string_view name, TFormValue value);
  // Room for `count` stored values: a page's forms store a few dozen, each a sizeable value.
  void ReserveStored(std::size_t count) { stored_.reserve(count); }

  // A published property, or a stored one the class does not publish; false when neither.
  bool GetPropertyText(std::string_view name, std::string& text) const;
  // Integer and Boolean values with their defaults (for the widgets and the form's own code).
  std::int64_t IntegerValue(std::string_view name) const;
  bool BooleanValue(std::string_view name) const;
  std::string TextValue(std::string_view name) const;
  // The handler an event property names ("" when none).
  std::string HandlerName(std::string_view eventName) const;

 private:
  const TClassInfo* class_;
  std::string name_;
  TDialogComponent* parent_ = nullptr;
  std::vector<TFormProperty> stored_;
};

// The published handlers of the wizard's page form, by which a file's event properties bind
// (names compare ignoring case).
const std::set<std::string, std::less<>>& PublishedHandlerNames();

// A loaded form: the form itself and its owned components, in file order.
class TFormModel {
 public:
  // Builds from a read form file. Every class must be registered and every event property must
  // name one of `handlerNames`. Throws EFormReadError.
  static std::unique_ptr<TFormModel> Build(const TFormObject& root,
                                           const std::set<std::string, std::less<>>& handlerNames);

  TDialogComponent& Form() { return *form_; }
  const TDialogComponent& Form() const { return *form_; }
  const std::vector<std::unique_ptr<TDialogComponent>>& Components() const { return components_; }
  // The first owned component whose Name matches ignoring case (the form is not among them).
  TDialogComponent* FindComponent(std::string_view name) const;

  // Writes a property from text; it changes only when its text differs. Throws EPropertyError.
  // False when the component has no such published property.
  bool SetPropertyText(TDialogComponent& component, std::string_view name, std::string_view text);
  // Writes a value as code does (the widgets' user input comes here too).
  void SetValue(TDialogComponent& component, std::string_view name, TFormValue value);

  // Adds a component made by code, on the form itself, with its values; ComponentAdding is told
  // first, ComponentAdded then tells the view.
  TDialogComponent& AddComponent(const TClassInfo& cls, std::string name,
                                 const std::vector<TFormProperty>& values);

  // Fires an event of a component: calls EventFired with the handler its file names.
  void FireEvent(TDialogComponent& component, std::string_view eventName);

  // The view follows changed properties; the form runs handlers for fired events.
  std::function<void(TDialogComponent&, std::string_view)> PropertyChanged;
  std::function<void(TDialogComponent&, std::string_view handler)> EventFired;
  std::function<void(TDialogComponent&)> ComponentAdded;
  std::function<void()> ComponentAdding;

 private:
  std::unique_ptr<TDialogComponent> form_;
  std::vector<std::unique_ptr<TDialogComponent>> components_;
};

}  // namespace qov::wizard
