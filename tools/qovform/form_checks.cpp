/*
 * Checks a page's parsed object tree against the wizard's class table and reports, as readable
 * sentences, what the setup would silently drop or refuse when it loads the page. PropertyFault
 * and NameFault judge one property or one name at a time, so that the text-form parser can call
 * them while it reads. FormFaults walks a whole tree for form files that are already read. The
 * page object itself is checked against the dialog form class, while every object below it is
 * checked against its own class name. Names share a case-folded set across the whole walk.
 */
#include "tools/qovform/form_checks.h"

#include <algorithm>

#include "platform/text/text.h"
#include "wizard/controls/class_table.h"
#include "wizard/controls/dialog_component.h"

namespace qov::tools {
namespace {

using wizard::TPropKind;
using wizard::TValueType;

// Joins the items with ", " and puts `last` before the final one: {"a","b","c"} with " or " gives
// "a, b or c", one item gives just that item, and no items give "".
std::string Joined(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
  }
  return text;
}

// What a property of the kind takes, as the author writes it in a text form.
std::string KindTakes(const wizard::TPropertyInfo& info) {
  // Looked up for every kind, but only Enum and Set use it. An empty list makes those two fall
  // back to naming the type.
  const std::vector<std::string>& ids = wizard::EnumIdentifiers(info.TypeName);
  switch (info.Kind) {
    case TPropKind::Integer:
      return "a whole number";
    case TPropKind::Boolean:
      return "True or False";
    case TPropKind::Enum:
      // With identifiers {"taLeft","taCenter"} this gives "taLeft or taCenter".
      return ids.empty() ? "an identifier of " + info.TypeName : Joined(ids, " or ");
    case TPropKind::Set:
      return ids.empty() ? "a set of " + info.TypeName : "a set [..] of " + Joined(ids, " and ");
    case TPropKind::String:
      return "a text in quotes";
    case TPropKind::Char:
      return "one character";
    case TPropKind::Float:
      return "a number";
    case TPropKind::Color:
      return "a colour name (clRed, clBtnFace, ...) or a number";
    case TPropKind::Cursor:
      return "a cursor name (crDefault, crHandPoint, ...) or a number";
    case TPropKind::Class:
    case TPropKind::Event:
      return "a name";
  }
  // Only a kind outside the switch reaches this.
  return "another value";
}

// The value as written, where that is short: an identifier, True, False or a number.
std::string ShownValue(const wizard::TFormValue& value) {
  // Strings, lists, sets, binary data and collections are left out, so that the message stays one
  // short line.
  if (value.Type == TValueType::vaIdent || value.Type == TValueType::vaTrue ||
      value.Type == TValueType::vaFalse || value.IsInteger()) {
    return " = " + wizard::StoredValueText(value);
  }
  return {};
}

// Unnamed objects are named by their class in messages.
std::string ObjectName(const wizard::TFormObject& object) {
  return object.Name.empty() ? object.ClassName : object.Name;
}

// Depth-first, so the faults come out in file order. For each object the order is its class, then
// its name, then its properties, then its children. The root skips the class and name checks: its
// class is taken to be the dialog form's, and its name is never put into `seen`, so a component
// may share the page's name.
void CollectFaults(const wizard::TFormObject& object, bool root, std::set<std::string>& seen,
                   std::vector<std::string>& faults) {
  if (!root) {
    if (wizard::FindFormClass(object.ClassName) == nullptr) {
      faults.push_back("the wizard has no class " + object.ClassName + " (object " +
                       ObjectName(object) + "; tools/qovform/README.md lists the classes)");
    }
    // Runs even when the class is unknown, so a duplicate name is still reported alongside an
    // unknown class.
    if (std::string fault = NameFault(object, seen); !fault.empty()) {
      faults.push_back(std::move(fault));
    }
  }
  for (const wizard::TFormProperty& property : object.Properties) {
    // For an object of unknown class PropertyFault returns "", so only the class fault is listed,
    // not one fault per property.
    if (std::string fault = PropertyFault(object, root, property); !fault.empty()) {
      faults.push_back(std::move(fault));
    }
  }
  for (const wizard::TFormObject& child : object.Children) {
    CollectFaults(child, false, seen, faults);
  }
}

}  // namespace

// Looks up the property name's part before the first dot in the class, then checks the value
// against the property's kind. Event values are also checked against the page form's handlers.
std::string PropertyFault(const wizard::TFormObject& object, bool root,
                          const wizard::TFormProperty& property) {
  const wizard::TClassInfo* cls =
      root ? &wizard::DialogFormClass() : wizard::FindFormClass(object.ClassName);
  if (cls == nullptr) return {};  // the class itself is refused
  const std::string& name = property.Name;
  // For "Font.Height" the head is "Font". With no dot, substr(0, npos) gives the whole name.
  const std::size_t dot = name.find('.');
  const std::string head = name.substr(0, dot);
  const wizard::TPropertyInfo* info = cls->FindProperty(head);
  const std::string owner =
      ObjectName(object) + " (" + (root ? std::string("the page") : object.ClassName) + ")";
  if (info == nullptr) {
    return owner + " has no property " + head + " (tools/qovform/README.md lists the classes)";
  }
  if (dot != std::string::npos) {
    // Only a class-valued property may carry a dotted tail. The tail itself is not checked here.
    if (info->Kind != TPropKind::Class) {
      return owner + ": " + head + " holds no properties of its own (" + name + ")";
    }
    return {};  // the wizard judges a published property by its whole name only
  }
  // The value's type must fit the kind. For example, "Enabled = Yes" fails a Boolean and reports
  // "Enabled = Yes: Enabled takes True or False ...".
  if (!wizard::StoredValueFits(*info, property.Value)) {
    return ObjectName(object) + "." + name + ShownValue(property.Value) + ": " + info->Name +
           " takes " + KindTakes(*info) + " (the setup would refuse the page when it starts)";
  }
  // Only an identifier value is looked up among the handlers. Other value types have already
  // passed or failed the fit check above.
  if (info->Kind == TPropKind::Event && property.Value.Type == TValueType::vaIdent) {
    const auto& handlers = wizard::PublishedHandlerNames();
    const bool known = std::any_of(handlers.begin(), handlers.end(), [&](const std::string& h) {
      return platform::AsciiEqualsIgnoringCase(h, property.Value.Text);
    });
    if (!known) {
      return ObjectName(object) + "." + name + " = " + property.Value.Text +
             ": the page form has no such handler (tools/qovform/README.md lists them)";
    }
  }
  return {};
}

// The lower-cased name goes into `seen` as part of the check, so the first "Next" passes and a
// later "NEXT" is the fault. An unnamed object is never added and never faulted.
std::string NameFault(const wizard::TFormObject& object, std::set<std::string>& seen) {
  if (object.Name.empty() || seen.insert(platform::AsciiLower(object.Name)).second) return {};
  return "a second component named " + object.Name +
         " (names ignore case; the setup would refuse the page when it starts)";
}

// Pre-order and depth-first, without checking the page object itself. The pointer points into
// `page` and lives as long as it does.
const wizard::TFormObject* UnknownClass(const wizard::TFormObject& page) {
  for (const auto& child : page.Children) {
    if (wizard::FindFormClass(child.ClassName) == nullptr) return &child;
    if (const auto* inner = UnknownClass(child)) return inner;
  }
  return nullptr;
}

// A fresh `seen` for each page, so names need to be unique only within one form.
std::vector<std::string> FormFaults(const wizard::TFormObject& page) {
  std::vector<std::string> faults;
  std::set<std::string> seen;
  CollectFaults(page, true, seen, faults);
  return faults;
}

}  // namespace qov::tools
