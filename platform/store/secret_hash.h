#pragma once
// Passwords that the stand-ins are given (users, tasks) are kept only as a salted, slow hash:
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". The clear text is never stored.

#include <string>
#include <string_view>

namespace qov::platform {

// A new random salt each call, so equal passwords give different records.
std::string HashSecret(std::string_view secret);

// Whether `secret` is the one `record` was made from; false for a damaged record.
bool VerifySecret(std::string_view secret, std::string_view record);

}  // namespace qov::platform
