#pragma once
// The anonymous user's password is the one secret the IIS stand-ins are handed. It is kept as a
// salted hash and never given back, so no script variable, trace log or file ever holds it in the
// clear.

#include <string>
#include <string_view>

namespace qov::platform {

// Whether a property (a metabase name or an application-setting key) carries the password.
bool IsIisSecretProperty(std::string_view propertyName);

// "[hash:sha256:<salt>:<digest>]", hex, with a fresh random salt.
std::string HashIisSecret(std::string_view secret);

}  // namespace qov::platform
