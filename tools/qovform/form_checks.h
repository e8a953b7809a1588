#pragma once
// What the wizard would drop without a word or refuse when the setup loads a page, judged on the
// page's object tree against the engine's class table: qovform judges a text form line by line,
// qovbuild every form file among a setup's resources.

#include <set>
#include <string>
#include <vector>

#include "wizard/forms/form_file.h"

namespace qov::tools {

// Why the property of `object` (`root`: the page itself) would be dropped (a name its class does
// not publish) or refused (an event naming no handler of the page form, a value its kind does not
// take: `Enabled = Yes`); "" when the wizard takes it.
std::string PropertyFault(const wizard::TFormObject& object, bool root,
                          const wizard::TFormProperty& property);

// Why the object's name makes the page refused: a component of that name (case ignored) is in
// `seen` already. Adds the name; "" when sound (an unnamed object always is).
std::string NameFault(const wizard::TFormObject& object, std::set<std::string>& seen);

// The first object below the page whose class the wizard cannot build, or null.
const wizard::TFormObject* UnknownClass(const wizard::TFormObject& page);

// Every fault of a read form file's tree, in file order: unknown classes, properties, names.
std::vector<std::string> FormFaults(const wizard::TFormObject& page);

}  // namespace qov::tools
