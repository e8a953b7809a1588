#pragma once
// New GUIDs in their registry text form, as CoCreateGuid and StringFromGUID2 give them.

#include <string>

namespace qov::platform {

// A random (version 4) GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex digits.
std::string NewGuidText();

}  // namespace qov::platform
