#pragma once
// The anonymous user's password is the one secret the IIS stand-ins are handed. It is kept as a
// salted hash and never given back, so no script variable, trace log or file ever holds it in the
// clear.

#include <string>
#include <string_view>

namespace qov::platform {

// Whether a property name (of the metabase, or of the IIS 7 extended library) carries the
// password. An application's own settings are never it, whatever their names: they are the
// application's, stored as given.
bool IsIisSecretProperty(std::string_view propertyName);

// "[hash:sha256:<salt>:<digest>]", hex, with a fresh random salt.
std::string HashIisSecret(std::string_view secret);

}  // namespace qov::platform
