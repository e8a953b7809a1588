/*
 * Resolves the libcrypto entry points it needs once, on first use, into a table that every
 * function here reads through Crypto(); a library or symbol that cannot be found leaves the table
 * absent, so each call answers false. TSha256 creates and initialises a digest context in its
 * constructor, feeds it in Update and finishes it in Final, carrying one success flag through the
 * steps so that a failure anywhere makes every later call fail. Random bytes come from the kernel
 * and never touch libcrypto.
 */
#include "platform/core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <stdexcept>

#include "platform/core/lazy_library.h"

namespace qov::platform {
namespace {

struct TCryptoApi {
  decltype(&::EVP_MD_CTX_new) MdCtxNew;
  decltype(&::EVP_MD_CTX_free) MdCtxFree;
  decltype(&::EVP_DigestInit_ex) DigestInit;
  decltype(&::EVP_DigestUpdate) DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) DigestFinal;
  decltype(&::EVP_sha256) Sha256;
  decltype(&::PKCS5_PBKDF2_HMAC) Pbkdf2Hmac;
  decltype(&::CRYPTO_memcmp) MemCmp;
};

// Null when libcrypto cannot be loaded.
const TCryptoApi* Crypto() {
  // A function-local static is initialised once, even with threads racing, so the library is
  // opened and searched a single time; a failed load is remembered and not retried.
  static const std::optional<TCryptoApi> api = []() -> std::optional<TCryptoApi> {
    static TLazyLibrary library("libcrypto.so.3");
    try {
      return TCryptoApi{
          library.Function<decltype(&::EVP_MD_CTX_new)>("EVP_MD_CTX_new"),
          library.Function<decltype(&::EVP_MD_CTX_free)>("EVP_MD_CTX_free"),
          library.Function<decltype(&::EVP_DigestInit_ex)>("EVP_DigestInit_ex"),
          library.Function<decltype(&::EVP_DigestUpdate)>("EVP_DigestUpdate"),
          library.Function<decltype(&::EVP_DigestFinal_ex)>("EVP_DigestFinal_ex"),
          library.Function<decltype(&::EVP_sha256)>("EVP_sha256"),
          library.Function<decltype(&::PKCS5_PBKDF2_HMAC)>("PKCS5_PBKDF2_HMAC"),
          library.Function<decltype(&::CRYPTO_memcmp)>("CRYPTO_memcmp"),
      };
    } catch (const std::runtime_error&) {
      // One symbol that cannot be found discards the whole table, so a partial table is never
      // used.
      return std::nullopt;
    }
  }();
  return api ? &*api : nullptr;
}

}  // namespace

TSha256::TSha256() {
  const TCryptoApi* crypto = Crypto();
  if (crypto == nullptr) return;
  context_ = crypto->MdCtxNew();
  ok_ = context_ != nullptr &&
        crypto->DigestInit(static_cast<EVP_MD_CTX*>(context_), crypto->Sha256(), nullptr) == 1;
}

TSha256::~TSha256() {
  // A context exists only when Crypto() returned a table, so this call never goes through a null
  // table.
  if (context_ != nullptr) Crypto()->MdCtxFree(static_cast<EVP_MD_CTX*>(context_));
}

bool TSha256::Update(const void* data, std::size_t size) {
  // Once ok_ is false the update is skipped, keeping the first failure.
  ok_ = ok_ && Crypto()->DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data, size) == 1;
  return ok_;
}

bool TSha256::Final(TSha256Digest& digest) {
  unsigned int length = 0;
  ok_ = ok_ &&
        Crypto()->DigestFinal(static_cast<EVP_MD_CTX*>(context_), digest.data(), &length) == 1 &&
        length == digest.size();
  return ok_;
}

// The kernel's generator, which libcrypto's is seeded from: a few random numbers (a new
// machine's SID) do not load libcrypto and set its generator up, a third of a first run's work.
bool RandomBytes(void* buffer, std::size_t size) {
  auto* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // A partial read advances the position and asks for the rest; an interrupted call is simply
    // retried.
    const ssize_t got = ::getrandom(at, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool Pbkdf2HmacSha256(std::string_view secret, const unsigned char* salt, std::size_t saltBytes,
                      int iterations, unsigned char* key, std::size_t keyBytes) {
  const TCryptoApi* crypto = Crypto();
  return crypto != nullptr &&
         crypto->Pbkdf2Hmac(secret.data(), static_cast<int>(secret.size()), salt,
                            static_cast<int>(saltBytes), iterations, crypto->Sha256(),
                            static_cast<int>(keyBytes), key) == 1;
}

bool EqualInConstantTime(const void* a, const void* b, std::size_t size) {
  const TCryptoApi* crypto = Crypto();
  return crypto != nullptr && crypto->MemCmp(a, b, size) == 0;
}

}  // namespace qov::platform
