#pragma once
// CAPICOM.EncryptedData over OpenSSL: symmetric encryption of Content with a key derived from a
// secret. The stored form is our own blob, Base64 text by default:
//
//   "QOVE" | version 1 | algorithm (3 = triple DES) | salt (16) | IV (8) | ciphertext | tag (32)
//
// The key material comes from PBKDF2-HMAC-SHA256 over the secret and the random salt: 24 bytes of
// triple-DES key (CBC, PKCS#7 padding) and 32 bytes of HMAC-SHA256 key. The tag covers every byte
// before it and is checked before anything is decrypted, so a wrong secret or a damaged text
// always fails with kErrorBadData instead of giving garbage. Salt and IV come from RAND_bytes, so
// two encryptions of the same content differ.

#include <string>
#include <string_view>

namespace qov::platform::capicom {

// CAPICOM_ENCRYPTION_ALGORITHM numbers.
enum class EncryptionAlgorithm : int { RC2 = 0, RC4 = 1, DES = 2, TripleDES = 3, AES = 4 };
// CAPICOM_ENCODING_TYPE numbers.
enum class EncodingType : int { Base64 = 0, Binary = 1 };
// CAPICOM_SECRET_TYPE numbers.
enum class SecretType : int { Password = 0 };

class EncryptedData {
 public:
  EncryptedData() = default;
  ~EncryptedData();
  EncryptedData(const EncryptedData&) = delete;
  EncryptedData& operator=(const EncryptedData&) = delete;

  const std::string& Content() const { return content_; }
  void SetContent(std::string content) { content_ = std::move(content); }

  // Algorithm.Name. Any number is taken; Encrypt refuses all but triple DES.
  EncryptionAlgorithm AlgorithmName() const { return algorithm_; }
  void SetAlgorithmName(EncryptionAlgorithm algorithm) { algorithm_ = algorithm; }

  void SetSecret(std::string_view secret, SecretType type = SecretType::Password);

  // Encrypts Content. Base64 text comes in lines of 64 characters, each ended by CR LF.
  // Throws CapicomError: no secret set, or an algorithm other than triple DES.
  std::string Encrypt(EncodingType encoding = EncodingType::Base64);

  // Decrypts our blob (Base64 text, blanks and line breaks ignored, or the binary form) into
  // Content. Throws CapicomError kErrorBadData for a wrong secret or anything damaged; Content is
  // left as it was then.
  void Decrypt(std::string_view text);

 private:
  std::string content_;
  std::string secret_;
  bool hasSecret_ = false;
  EncryptionAlgorithm algorithm_ = EncryptionAlgorithm::TripleDES;
};

}  // namespace qov::platform::capicom
