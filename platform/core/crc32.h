#pragma once
// The CRC-32 that zip archives carry for each entry (reflected polynomial 0xEDB88320, inverted
// before and after). Checking a package's files costs a pass over all their bytes: zlib's
// word-wise pass runs several times as fast as the byte-table one the archive library uses.

#include <cstdint>
#include <string_view>

namespace qov::platform {

// The CRC of what `crc` covered followed by `bytes`: Crc32(Crc32(0, a), b) == Crc32(0, a + b).
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace qov::platform
