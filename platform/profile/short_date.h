#pragma once
// The machine's short date format, as the user's regional settings give it: the picture in
// HKCU\Control Panel\International sShortDate when the user set one, else the default picture of
// the locale (HKCU\Control Panel\International Locale). Pictures use Windows' letters: d, dd, M,
// MM, yy, yyyy; text in single quotes is written as it stands.

#include <cstdint>
#include <string>
#include <string_view>

namespace qov::platform {

class Registry;

// The default short date picture of a locale; "M/d/yyyy" (English US) for one not listed.
std::string DefaultShortDatePattern(std::uint32_t lcid);

// The picture in force on the registry's machine.
std::string ShortDatePattern(const Registry& registry);

// A date written with a picture. Letters that are no date part are written as they stand.
std::string FormatDatePattern(std::string_view pattern, int year, int month, int day);

}  // namespace qov::platform
