#pragma once
// SHA-256, salted key derivation and random bytes from OpenSSL's libcrypto, which is loaded the
// first time one of them is needed (lazy_library.h): a setup's start-up uses none of them, and
// libcrypto is among the largest libraries to load and relocate. Each answers false when
// libcrypto cannot be loaded, as it does when OpenSSL itself fails.

#include <array>
#include <cstddef>
#include <string_view>

namespace qov::platform {

inline constexpr std::size_t kSha256Bytes = 32;
using TSha256Digest = std::array<unsigned char, kSha256Bytes>;

// The SHA-256 of the pieces fed to it, in order.
class TSha256 {
 public:
  TSha256();
  ~TSha256();
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;

  bool Update(const void* data, std::size_t size);
  // False when any step failed; the digest is then not to be used.
  bool Final(TSha256Digest& digest);

 private:
  void* context_ = nullptr;  // OpenSSL's EVP_MD_CTX
  bool ok_ = false;
};

// Fills `buffer` from the system's cryptographic random source.
bool RandomBytes(void* buffer, std::size_t size);

// PBKDF2 with HMAC-SHA-256 of `secret` and `salt`, `keyBytes` long.
bool Pbkdf2HmacSha256(std::string_view secret, const unsigned char* salt, std::size_t saltBytes,
                      int iterations, unsigned char* key, std::size_t keyBytes);

// Compares in a time that does not depend on where the bytes differ; false also when libcrypto
// cannot be loaded.
bool EqualInConstantTime(const void* a, const void* b, std::size_t size);

}  // namespace qov::platform
