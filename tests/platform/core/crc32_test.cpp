#include "platform/core/crc32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qov::platform {
namespace {

// The definition, a bit at a time.
std::uint32_t BitByBit(std::uint32_t crc, std::string_view bytes) {
  crc = ~crc;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

TEST(Crc32, GivesTheZipCheckValue) {
  EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, ""), 0u);
  EXPECT_EQ(Crc32(0x12345678, ""), 0x12345678u);
}

// Every length around the steps of 8, 16 and 64 bytes, from any place in a buffer, continued
// from any CRC: what the definition gives.
TEST(Crc32, AgreesWithTheDefinitionAtEveryLengthAndOffset) {
  std::string buffer(1200, '\0');
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    buffer[i] = static_cast<char>((i * 131 + 7) ^ (i >> 3));
  }
  for (const std::uint32_t from : {0u, 0xFFFFFFFFu, 0xCBF43926u}) {
    for (std::size_t offset = 0; offset < 17; offset += 3) {
      for (std::size_t length = 0; length + offset <= buffer.size();
           length += length < 200 ? 1 : 97) {
        const std::string_view bytes = std::string_view(buffer).substr(offset, length);
        ASSERT_EQ(Crc32(from, bytes), BitByBit(from, bytes))
            << "from " << from << ", offset " << offset << ", length " << length;
      }
    }
  }
  // In two parts, split anywhere: the CRC of the whole.
  const std::string whole = buffer.substr(0, 700);
  for (std::size_t split = 0; split <= whole.size(); split += 13) {
    EXPECT_EQ(Crc32(Crc32(0, whole.substr(0, split)), whole.substr(split)), BitByBit(0, whole));
  }
}

}  // namespace
}  // namespace qov::platform
