#include "engine/script/file_version.h"

#include <string>

#include "platform/files/file_io.h"

namespace qov::engine {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000u;

std::uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void AppendLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

TFileVersion GetFileVersionNumbers(std::string_view windowsPath) {
  std::string bytes;
  if (platform::ReadWholeFile(windowsPath, bytes) != platform::kErrorSuccess) return {};
  std::string signature;
  AppendLe32(signature, kFixedFileInfoSignature);
  AppendLe32(signature, kFixedFileInfoVersion);
  // The block is 32-bit aligned inside its resource.
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    if (at % 4 != 0 || at + 16 > bytes.size()) continue;
    const std::uint32_t ms = ReadLe32(bytes, at + 8);
    const std::uint32_t ls = ReadLe32(bytes, at + 12);
    return {ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
  }
  return {};
}

std::string MakeFixedFileInfo(const TFileVersion& version) {
  std::string out;
  AppendLe32(out, kFixedFileInfoSignature);
  AppendLe32(out, kFixedFileInfoVersion);
  AppendLe32(out, (version[0] << 16) | (version[1] & 0xFFFF));
  AppendLe32(out, (version[2] << 16) | (version[3] & 0xFFFF));
  // Product version, flags mask, flags, OS, type, subtype, date: as the file version and zeros.
  AppendLe32(out, (version[0] << 16) | (version[1] & 0xFFFF));
  AppendLe32(out, (version[2] << 16) | (version[3] & 0xFFFF));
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
