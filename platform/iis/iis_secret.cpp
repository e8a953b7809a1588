#include "platform/iis/iis_secret.h"

#include <array>
#include <stdexcept>

#include "platform/core/crypto.h"
#include "platform/text/text.h"

namespace qov::platform {

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

bool IsIisSecretProperty(std::string_view propertyName) {
  return AsciiEqualsIgnoringCase(propertyName, "AnonymousUserPass");
}

std::string HashIisSecret(std::string_view secret) {
  std::array<unsigned char, 16> salt{};
  if (!RandomBytes(salt.data(), salt.size())) {
    throw std::runtime_error("No random salt for the password hash");
  }
  TSha256Digest digest{};
  TSha256 sha;
  const bool ok = sha.Update(salt.data(), salt.size()) &&
                  sha.Update(secret.data(), secret.size()) && sha.Final(digest);
  if (!ok) throw std::runtime_error("The password hash failed");
  return "[hash:sha256:" + Hex(salt.data(), salt.size()) + ":" + Hex(digest.data(), digest.size()) +
         "]";
}

}  // namespace qov::platform
