#include "engine/script/file_version.h"

#include <string>

#include "platform/files/file_io.h"
#include "platform/files/file_version.h"

namespace qov::engine {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000u;

void AppendLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

TFileVersion GetFileVersionNumbers(std::string_view windowsPath) {
  std::string bytes;
  if (platform::ReadWholeFile(windowsPath, bytes) != platform::kErrorSuccess) return {};
  return platform::FindFileVersion(bytes).value_or(TFileVersion{});
}

std::string MakeFixedFileInfo(const TFileVersion& version) {
  std::string out;
  AppendLe32(out, kFixedFileInfoSignature);
  AppendLe32(out, kFixedFileInfoVersion);
  // Major goes in the high 16 bits and minor in the low 16 of one little-endian word: 1.2 gives
  // 0x00010002, stored as the bytes 02 00 01 00.
  AppendLe32(out, (version[0] << 16) | (version[1] & 0xFFFF));
  AppendLe32(out, (version[2] << 16) | (version[3] & 0xFFFF));
  // Product version, flags mask, flags, OS, type, subtype, date: as the file version and zeros.
  AppendLe32(out, (version[0] << 16) | (version[1] & 0xFFFF));
  AppendLe32(out, (version[2] << 16) | (version[3] & 0xFFFF));
  // Thirteen words in all, so the block is always 52 bytes.
  for (int i = 0; i < 7; ++i) AppendLe32(out, 0);
  return out;
}

bool IsFileVersionGreater(const TFileVersion& a, const TFileVersion& b) {
  for (int i = 0; i < 4; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return false;
}

}  // namespace qov::engine
