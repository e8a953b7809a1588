/*
 * Reads the version stored in a Windows version resource's fixed file information, converts
 * versions to and from dotted text, and compares or sets a file's times through statx.
 * FindFileVersion looks for the eight-byte signature-and-structure-version pattern and reads the
 * two 32-bit version words that follow it. WasModifiedAfterCreation and
 * MarkUnmodifiedSinceCreation both need the file system to report a birth time: without one, the
 * first gives none and the second changes nothing.
 */
#include "platform/files/file_version.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

namespace qov::platform {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::uint32_t kFixedFileInfoVersion = 0x00010000u;
// Copies and archives often keep times to the second only.
constexpr std::int64_t kSameTimeNs = 1'000'000'000;

std::uint32_t ReadLe32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Builds the value from the highest byte down, so the byte at `at` lands lowest: bytes 01 00 02
  // 00 give 0x00020001.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::int64_t Nanoseconds(const struct statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Creation and last-write times; false without a creation time.
bool Times(const std::filesystem::path& hostFile, struct statx& info) {
  // A successful statx may still leave out the birth time, so both mask bits are checked.
  return ::statx(AT_FDCWD, hostFile.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) == 0 &&
         (info.stx_mask & STATX_BTIME) && (info.stx_mask & STATX_MTIME);
}

}  // namespace

std::optional<FileVersion> FindFileVersion(std::string_view bytes) {
  char signature[8];
  // Lays out the signature and then the structure version little-endian, as they sit in the
  // resource, giving one pattern to search for.
  for (int i = 0; i < 4; ++i) {
    signature[i] = static_cast<char>((kFixedFileInfoSignature >> (8 * i)) & 0xFF);
    signature[4 + i] = static_cast<char>((kFixedFileInfoVersion >> (8 * i)) & 0xFF);
  }
  const std::string_view wanted(signature, sizeof signature);
  for (std::size_t at = bytes.find(wanted); at != std::string_view::npos;
       at = bytes.find(wanted, at + 1)) {
    // Skips matches that are not 32-bit aligned or that leave too few bytes for the two version
    // words. The search goes on from at + 1, so a later match is still tried.
    if (at % 4 != 0 || at + 16 > bytes.size()) continue;
    const std::uint32_t ms = ReadLe32(bytes, at + 8);
    const std::uint32_t ls = ReadLe32(bytes, at + 12);
    // The high half of each word comes first: ms 0x00010002 and ls 0x00030004 give 1.2.3.4.
    return FileVersion{ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF};
  }
  return std::nullopt;
}

std::optional<FileVersion> ParseFileVersion(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Zero-filled, so parts left out read as 0: "1.2" gives 1.2.0.0.
  FileVersion version{};
  std::size_t part = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (;;) {
    if (part == version.size()) return std::nullopt;
    const auto [next, error] = std::from_chars(at, end, version[part]);
    // A part with no digits, such as the middle of "1..2", is refused, and so is a part that would
    // not fit a 16-bit half.
    if (error != std::errc() || next == at || version[part] > 0xFFFF) return std::nullopt;
    ++part;
    if (next == end) return version;
    if (*next != '.') return std::nullopt;
    at = next + 1;
  }
}

std::string FileVersionText(const FileVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
         std::to_string(version[2]) + "." + std::to_string(version[3]);
}

std::optional<bool> WasModifiedAfterCreation(const std::filesystem::path& hostFile) {
  struct statx info {};
  if (!Times(hostFile, info)) return std::nullopt;
  // Strictly more than one second: exactly one second later counts as unmodified, and so does a
  // last write earlier than creation.
  return Nanoseconds(info.stx_mtime) - Nanoseconds(info.stx_btime) > kSameTimeNs;
}

void MarkUnmodifiedSinceCreation(int fd) {
  struct statx info {};
  // The empty path with AT_EMPTY_PATH makes statx look at the descriptor itself.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME)) {
    return;
  }
  // UTIME_OMIT leaves the access time as it is, and only the last-write time takes the birth time.
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec)}};
  ::futimens(fd, times);
}

}  // namespace qov::platform
