#pragma once
// CAPICOM.HashedData over OpenSSL: Hash() feeds text (its UTF-8 bytes), Value is the digest as
// upper-case hexadecimal text. Reading Value ends the hash; the next Hash() starts a new one.

#include <memory>
#include <string>
#include <string_view>

namespace qov::platform::capicom {

// CAPICOM_HASH_ALGORITHM numbers.
enum class HashAlgorithm : int {
  SHA1 = 0,
  MD2 = 1,
  MD4 = 2,
  MD5 = 3,
  SHA256 = 4,
  SHA384 = 5,
  SHA512 = 6
};

class HashedData {
 public:
  HashedData();
  ~HashedData();
  HashedData(const HashedData&) = delete;
  HashedData& operator=(const HashedData&) = delete;

  HashAlgorithm Algorithm() const { return algorithm_; }
  // Throws CapicomError (invalid argument) for MD2 and MD4, which the stand-in does not offer, or
  // when a hash is under way.
  void SetAlgorithm(HashAlgorithm algorithm);

  void Hash(std::string_view data);
  // The digest of everything hashed since the last Value (of nothing when Hash was not called).
  std::string Value();

 private:
  struct Context;
  HashAlgorithm algorithm_ = HashAlgorithm::SHA1;
  std::unique_ptr<Context> context_;
};

}  // namespace qov::platform::capicom
