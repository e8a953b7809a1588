#include <gtest/gtest.h>

#include <algorithm>

#include "platform/capicom/capicom_error.h"
#include "platform/capicom/encrypted_data.h"
#include "platform/capicom/hashed_data.h"

namespace qov::platform::capicom {
namespace {

TEST(HashedData, GivesUpperCaseHexOfKnownVectors) {
  struct Case {
    HashAlgorithm algorithm;
    const char* input;
    const char* expected;
  } cases[] = {
      {HashAlgorithm::SHA1, "abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {HashAlgorithm::SHA1, "", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {HashAlgorithm::MD5, "abc", "900150983CD24FB0D6963F7D28E17F72"},
      {HashAlgorithm::SHA256, "abc",
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
  };
  for (const auto& c : cases) {
    HashedData hash;
    hash.SetAlgorithm(c.algorithm);
    hash.Hash(c.input);
    EXPECT_EQ(hash.Value(), c.expected) << c.input;
  }
}

TEST(HashedData, HashesAccumulateUntilValueIsRead) {
  HashedData hash;
  hash.Hash("a");
  hash.Hash("bc");
  EXPECT_EQ(hash.Value(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
  hash.Hash("abc");  // a new hash after Value
  EXPECT_EQ(hash.Value(), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(HashedData, RefusesAlgorithmsItDoesNotOffer) {
  HashedData hash;
  EXPECT_THROW(hash.SetAlgorithm(HashAlgorithm::MD2), CapicomError);
  EXPECT_EQ(hash.Algorithm(), HashAlgorithm::SHA1);
}

std::string Encrypt(const std::string& content, const std::string& secret) {
  EncryptedData data;
  data.SetContent(content);
  data.SetSecret(secret);
  data.SetAlgorithmName(EncryptionAlgorithm::TripleDES);
  return data.Encrypt();
}

std::string Decrypt(const std::string& text, const std::string& secret) {
  EncryptedData data;
  data.SetSecret(secret);
  data.Decrypt(text);
  return data.Content();
}

std::int32_t DecryptError(const std::string& text, const std::string& secret) {
  try {
    Decrypt(text, secret);
  } catch (const CapicomError& error) {
    return error.Number();
  }
  return 0;
}

TEST(EncryptedData, RoundTripsAnyContent) {
  const std::string contents[] = {"",
                                  "x",
                                  "12345678",
                                  "senha secreta",
                                  "S\xC3\xA3o Paulo",
                                  std::string("\0binary\xff", 8),
                                  std::string(10000, 'z')};
  for (const auto& content : contents) {
    const std::string text = Encrypt(content, "frase");
    EXPECT_EQ(Decrypt(text, "frase"), content);
  }
}

TEST(EncryptedData, GivesBase64LinesAndDiffersEveryTime) {
  const std::string first = Encrypt("same", "secret");
  const std::string second = Encrypt("same", "secret");
  EXPECT_NE(first, second);
  EXPECT_EQ(Decrypt(second, "secret"), "same");
  const std::string long_text = Encrypt(std::string(200, 'a'), "secret");
  // Lines of at most 64 Base64 characters, each ended by CR LF.
  std::size_t start = 0;
  while (start < long_text.size()) {
    const std::size_t end = long_text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 64u);
    for (std::size_t i = start; i < end; ++i) {
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(long_text[i])) ||
                  std::string_view("+/=").find(long_text[i]) != std::string_view::npos);
    }
    start = end + 2;
  }
}

TEST(EncryptedData, WrongSecretAlwaysFails) {
  const std::string text = Encrypt("the password", "right");
  for (const char* secret : {"wrong", "Right", "right ", ""}) {
    EXPECT_EQ(DecryptError(text, secret), kErrorBadData) << secret;
  }
}

TEST(EncryptedData, DamagedTextFailsAndKeepsTheContent) {
  const std::string text = Encrypt("the password", "right");
  std::string flipped = text;
  flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
  std::string cut = text.substr(0, text.size() - 10);
  const std::string damaged[] = {flipped,
                                 cut,
                                 "",
                                 "not base64 at all!",
                                 "QUJD",  // Base64 of a too-short blob
                                 text.substr(0, 4) + "*" + text.substr(5),
                                 "QOVE\x01\x03 short binary"};
  for (const auto& bad : damaged) {
    EXPECT_EQ(DecryptError(bad, "right"), kErrorBadData) << bad;
  }
  EncryptedData data;
  data.SetContent("kept");
  data.SetSecret("right");
  EXPECT_THROW(data.Decrypt(flipped), CapicomError);
  EXPECT_EQ(data.Content(), "kept");
}

TEST(EncryptedData, BinaryFormDecryptsToo) {
  EncryptedData data;
  data.SetContent("binary form");
  data.SetSecret("k");
  const std::string blob = data.Encrypt(EncodingType::Binary);
  EXPECT_EQ(blob.substr(0, 4), "QOVE");
  EXPECT_EQ(Decrypt(blob, "k"), "binary form");
}

TEST(EncryptedData, RefusesToEncryptWithoutSecretOrWithOtherAlgorithms) {
  EncryptedData noSecret;
  noSecret.SetContent("x");
  EXPECT_THROW(noSecret.Encrypt(), CapicomError);
  EncryptedData rc2;
  rc2.SetContent("x");
  rc2.SetSecret("s");
  rc2.SetAlgorithmName(EncryptionAlgorithm::RC2);
  try {
    rc2.Encrypt();
    ADD_FAILURE() << "RC2 accepted";
  } catch (const CapicomError& error) {
    EXPECT_EQ(error.Number(), kErrorInvalidArgument);
  }
}

}  // namespace
}  // namespace qov::platform::capicom
