#include "platform/capicom/hashed_data.h"

#include <openssl/evp.h>

#include "platform/capicom/capicom_error.h"

namespace qov::platform::capicom {

struct HashedData::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

namespace {

const EVP_MD* Digest(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::SHA1:
      return EVP_sha1();
    case HashAlgorithm::MD5:
      return EVP_md5();
    case HashAlgorithm::SHA256:
      return EVP_sha256();
    case HashAlgorithm::SHA384:
      return EVP_sha384();
    case HashAlgorithm::SHA512:
      return EVP_sha512();
    default:
      return nullptr;
  }
}

}  // namespace

HashedData::HashedData() = default;
HashedData::~HashedData() = default;

void HashedData::SetAlgorithm(HashAlgorithm algorithm) {
  if (!Digest(algorithm)) {
    throw CapicomError(kErrorInvalidArgument, "The hash algorithm is not supported.");
  }
  if (context_) throw CapicomError(kErrorInvalidArgument, "A hash is in progress.");
  algorithm_ = algorithm;
}

void HashedData::Hash(std::string_view data) {
  if (!context_) {
    auto context = std::make_unique<Context>();
    context->md = EVP_MD_CTX_new();
    if (!context->md || EVP_DigestInit_ex(context->md, Digest(algorithm_), nullptr) != 1) {
      throw CapicomError(kErrorFail, "The hash could not be started.");
    }
    context_ = std::move(context);
  }
  if (EVP_DigestUpdate(context_->md, data.data(), data.size()) != 1) {
    throw CapicomError(kErrorFail, "The data could not be hashed.");
  }
}

std::string HashedData::Value() {
  if (!context_) Hash({});
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool done = EVP_DigestFinal_ex(context_->md, digest, &length) == 1;
  context_.reset();
  if (!done) throw CapicomError(kErrorFail, "The hash could not be finished.");
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace qov::platform::capicom
