#pragma once
// What Windows reads of a file beyond its bytes: the version of its version resource (the fixed
// file information, as GetFileVersionInfo finds it) and whether it was changed after it was
// made (its last-write time later than its creation time).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::platform {

using FileVersion = std::array<std::uint32_t, 4>;  // major, minor, release, build

// The first fixed-file-information block of the bytes (signature 0xFEEF04BD, structure version
// 1.0, 32-bit aligned); none for a file without a version.
std::optional<FileVersion> FindFileVersion(std::string_view bytes);
// "1.2.3.4" (missing parts read as 0); none for a text that is not a version, such as the key
// of a companion file.
std::optional<FileVersion> ParseFileVersion(std::string_view text);
std::string FileVersionText(const FileVersion& version);

// Whether the file's last write came more than a second after its creation; none when the file
// system keeps no creation time (or the file is not there).
std::optional<bool> WasModifiedAfterCreation(const std::filesystem::path& hostFile);
// Sets the last-write time of a file open for writing to its creation time, as a file just
// written and never changed since; nothing where the file system keeps no creation time.
void MarkUnmodifiedSinceCreation(int fd);

}  // namespace qov::platform
