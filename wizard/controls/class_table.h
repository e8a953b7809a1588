#pragma once
// The classes a dialog form file may hold: ancestry, published properties with their kinds and
// defaults, and the widget each becomes. A class that is not here cannot be loaded.

#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

// How a published property is read and written as text (the object inspector's forms).
enum class TPropKind {
  Integer,
  Boolean,
  Enum,  // identifier of EnumType
  Set,   // [a,b] of EnumType's members
  String,
  Char,
  Float,
  Color,   // identifier where the colour has one, else decimal
  Cursor,  // identifier where the cursor has one, else decimal
  Class,   // an object property (Font, Items, Picture): text "(TStrings)" and the like
  Event,   // a handler of the form, by name
};

struct TPropertyInfo {
  std::string Name;
  TPropKind Kind = TPropKind::Integer;
  std::string Default;   // text form of the value when the file stores none
  std::string TypeName;  // enum/set type, or the class name of a Class property
};

// The widget a class becomes.
enum class TWidgetKind {
  None,  // non-visual
  Form,
  Label,
  Edit,
  Memo,
  RichText,
  Button,
  ToolButton,
  CheckBox,
  RadioButton,
  ListBox,
  CheckListBox,
  ComboBox,
  GroupBox,
  Panel,
  Image,
  Shape,
  Bevel,
  Progress,
  Gauge,
  PageControl,
  TabSheet,
  TrackBar,
  UpDown,
  TreeView,
  Html,
  Animation,    // the system's common animations, drawn as a looping picture
  Placeholder,  // a control whose content this platform cannot show (movies)
};

struct TClassInfo {
  std::string Name;
  const TClassInfo* Parent = nullptr;
  TWidgetKind Widget = TWidgetKind::None;
  std::vector<TPropertyInfo> Properties;  // declared by this class

  bool InheritsFrom(std::string_view className) const;  // itself included; case ignored
  bool IsControl() const { return InheritsFrom("TControl"); }
  bool IsWindowed() const { return InheritsFrom("TWinControl"); }
  // The published property of this class or an ancestor, or null. Case ignored.
  const TPropertyInfo* FindProperty(std::string_view name) const;
  // Every published property, most derived class first.
  std::vector<const TPropertyInfo*> PublishedProperties() const;
};

// The class registered under the name (case ignored), or null.
const TClassInfo* FindFormClass(std::string_view name);
// The class of the dialog form itself.
const TClassInfo& DialogFormClass();
// The classes a dialog file may hold, in registration order.
const std::vector<std::string>& RegisteredDialogClasses();

// The identifiers of an enumeration or of a set's element type; empty when unknown.
const std::vector<std::string>& EnumIdentifiers(std::string_view typeName);

}  // namespace qov::wizard
