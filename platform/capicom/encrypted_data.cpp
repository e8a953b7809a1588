#include "platform/capicom/encrypted_data.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "platform/capicom/capicom_error.h"

namespace qov::platform::capicom {
namespace {

constexpr std::string_view kMagic = "QOVE";
constexpr unsigned char kVersion = 1;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kIvSize = 8;  // the triple-DES block
constexpr std::size_t kCipherKeySize = 24;
constexpr std::size_t kMacKeySize = 32;
constexpr std::size_t kTagSize = 32;
constexpr std::size_t kHeaderSize = 4 + 1 + 1 + kSaltSize + kIvSize;
// Fixed per version, so that a crafted blob cannot ask for an arbitrary amount of work.
constexpr int kIterations = 10000;

// Derived key material, wiped when it goes out of scope.
struct Keys {
  std::array<unsigned char, kCipherKeySize + kMacKeySize> bytes{};
  ~Keys() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  const unsigned char* Cipher() const { return bytes.data(); }
  const unsigned char* Mac() const { return bytes.data() + kCipherKeySize; }
};

void DeriveKeys(const std::string& secret, const unsigned char* salt, Keys& keys) {
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt, kSaltSize,
                        kIterations, EVP_sha256(), static_cast<int>(keys.bytes.size()),
                        keys.bytes.data()) != 1) {
    throw CapicomError(kErrorFail, "The key could not be derived.");
  }
}

std::array<unsigned char, kTagSize> Tag(const Keys& keys, std::string_view bytes) {
  std::array<unsigned char, kTagSize> tag{};
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), keys.Mac(), kMacKeySize,
            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), tag.data(),
            &length) ||
      length != kTagSize) {
    throw CapicomError(kErrorFail, "The integrity tag could not be computed.");
  }
  return tag;
}

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// Runs triple-DES CBC over the input; false when OpenSSL refuses (bad padding on decryption).
bool RunCipher(bool encrypt, const Keys& keys, const unsigned char* iv, std::string_view input,
               std::string& output) {
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context || EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, keys.Cipher(), iv,
                                    encrypt ? 1 : 0) != 1) {
    return false;
  }
  output.assign(input.size() + kIvSize, '\0');
  int length = 0;
  int finalLength = 0;
  auto* out = reinterpret_cast<unsigned char*>(output.data());
  if (EVP_CipherUpdate(context.get(), out, &length,
                       reinterpret_cast<const unsigned char*>(input.data()),
                       static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out + length, &finalLength) != 1) {
    OPENSSL_cleanse(output.data(), output.size());
    return false;
  }
  output.resize(static_cast<std::size_t>(length + finalLength));
  return true;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  flat.resize(static_cast<std::size_t>(length));
  std::string text;
  for (std::size_t i = 0; i < flat.size(); i += 64) text += flat.substr(i, 64) + "\r\n";
  return text;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Strict decoding: only Base64 characters, "=" padding at the very end, blanks and line breaks
// skipped.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  std::string flat;
  flat.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    flat += c;
  }
  if (flat.empty() || flat.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && flat[flat.size() - 1 - padding] == '=') ++padding;
  for (std::size_t i = 0; i < flat.size() - padding; ++i) {
    if (!IsBase64Char(flat[i])) return false;
  }
  bytes.assign(flat.size() / 4 * 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(flat.data()),
                                     static_cast<int>(flat.size()));
  if (length < 0) return false;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return true;
}

[[noreturn]] void ThrowBadData() { throw CapicomError(kErrorBadData, "Bad Data."); }

}  // namespace

EncryptedData::~EncryptedData() {
  OPENSSL_cleanse(secret_.data(), secret_.size());
  OPENSSL_cleanse(content_.data(), content_.size());
}

void EncryptedData::SetSecret(std::string_view secret, SecretType type) {
  if (type != SecretType::Password) {
    throw CapicomError(kErrorInvalidArgument, "The secret type is not supported.");
  }
  OPENSSL_cleanse(secret_.data(), secret_.size());
  secret_ = std::string(secret);
  hasSecret_ = true;
}

std::string EncryptedData::Encrypt(EncodingType encoding) {
  if (!hasSecret_) throw CapicomError(kErrorInvalidArgument, "No secret has been set.");
  if (algorithm_ != EncryptionAlgorithm::TripleDES) {
    throw CapicomError(kErrorInvalidArgument, "The encryption algorithm is not supported.");
  }
  std::string blob(kMagic);
  blob += static_cast<char>(kVersion);
  blob += static_cast<char>(EncryptionAlgorithm::TripleDES);
  std::array<unsigned char, kSaltSize + kIvSize> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw CapicomError(kErrorFail, "No random data is available.");
  }
  blob.append(reinterpret_cast<const char*>(random.data()), random.size());
  Keys keys;
  DeriveKeys(secret_, random.data(), keys);
  std::string ciphertext;
  if (!RunCipher(true, keys, random.data() + kSaltSize, content_, ciphertext)) {
    throw CapicomError(kErrorFail, "The content could not be encrypted.");
  }
  blob += ciphertext;
  const auto tag = Tag(keys, blob);
  blob.append(reinterpret_cast<const char*>(tag.data()), tag.size());
  return encoding == EncodingType::Binary ? blob : EncodeBase64(blob);
}

void EncryptedData::Decrypt(std::string_view text) {
  std::string blob;
  if (text.substr(0, kMagic.size()) == kMagic) {
    blob = std::string(text);
  } else if (!DecodeBase64(text, blob)) {
    ThrowBadData();
  }
  // At least one cipher block between header and tag.
  if (blob.size() < kHeaderSize + kIvSize + kTagSize || blob.compare(0, 4, kMagic) != 0 ||
      static_cast<unsigned char>(blob[4]) != kVersion ||
      static_cast<unsigned char>(blob[5]) !=
          static_cast<unsigned char>(EncryptionAlgorithm::TripleDES) ||
      (blob.size() - kHeaderSize - kTagSize) % kIvSize != 0) {
    ThrowBadData();
  }
  if (!hasSecret_) throw CapicomError(kErrorInvalidArgument, "No secret has been set.");
  const auto* salt = reinterpret_cast<const unsigned char*>(blob.data()) + 6;
  Keys keys;
  DeriveKeys(secret_, salt, keys);
  const std::string_view signedPart(blob.data(), blob.size() - kTagSize);
  const auto expected = Tag(keys, signedPart);
  if (CRYPTO_memcmp(expected.data(), blob.data() + signedPart.size(), kTagSize) != 0) {
    ThrowBadData();
  }
  std::string plain;
  if (!RunCipher(false, keys, salt + kSaltSize, signedPart.substr(kHeaderSize), plain)) {
    ThrowBadData();
  }
  OPENSSL_cleanse(content_.data(), content_.size());
  content_ = std::move(plain);
}

}  // namespace qov::platform::capicom
