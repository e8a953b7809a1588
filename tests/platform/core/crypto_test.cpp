#include "platform/core/crypto.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qov::platform {
namespace {

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
  }
  return text;
}

// Published test vectors: a binding that mixes up a function shows here.
TEST(Crypto, Sha256AndPbkdf2GiveThePublishedValues) {
  TSha256 sha;
  TSha256Digest digest{};
  ASSERT_TRUE(sha.Update("a", 1) && sha.Update("bc", 2) && sha.Final(digest));
  EXPECT_EQ(Hex(digest.data(), digest.size()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string salt = "salt";
  std::array<unsigned char, 32> key{};
  ASSERT_TRUE(Pbkdf2HmacSha256("password", reinterpret_cast<const unsigned char*>(salt.data()),
                               salt.size(), 2, key.data(), key.size()));
  EXPECT_EQ(Hex(key.data(), key.size()),
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
}

TEST(Crypto, RandomBytesDifferAndComparisonsSeeEveryByte) {
  std::array<unsigned char, 16> first{}, second{};
  ASSERT_TRUE(RandomBytes(first.data(), first.size()));
  ASSERT_TRUE(RandomBytes(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_TRUE(EqualInConstantTime(first.data(), first.data(), first.size()));
  std::array<unsigned char, 16> changed = first;
  changed.back() ^= 1;
  EXPECT_FALSE(EqualInConstantTime(first.data(), changed.data(), first.size()));
}

}  // namespace
}  // namespace qov::platform
