#include "platform/core/guid.h"

#include <array>
#include <cstdio>
#include <random>

namespace qov::platform {

std::string NewGuidText() {
  // The system's random source, as the GUID of an installed item must not repeat across runs.
  thread_local std::random_device random;
  std::array<unsigned char, 16> b{};
  for (std::size_t i = 0; i < b.size(); i += 4) {
    const unsigned value = random();
    for (std::size_t j = 0; j < 4; ++j) b[i + j] = static_cast<unsigned char>(value >> (8 * j));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the variant of RFC 4122
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

}  // namespace qov::platform
