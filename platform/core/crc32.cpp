/*
 * Computes zip-entry CRC-32 values by handing the bytes to zlib's crc32_z.
 */
#include "platform/core/crc32.h"

#include <zlib.h>

namespace qov::platform {

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace qov::platform
