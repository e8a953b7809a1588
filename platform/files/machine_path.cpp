/*
 * Converts between host paths and the Windows paths that the machine's stores record, and tells
 * relative Windows paths apart. ToRecordedWindowsPath maps plain paths under the prefix's C: drive
 * by text alone and hands every other path to ToWindowsPath. FromRecordedWindowsPath accepts only
 * full paths on a drive that FindDrive knows, and joins their parts onto that drive's root without
 * looking at the disk.
 */
#include "platform/files/machine_path.h"

#include <algorithm>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"

namespace qov::platform {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsRelativeWindowsPath(std::string_view windowsPath) {
  if (windowsPath.empty() || windowsPath[0] == '\\' || windowsPath[0] == '/') return false;
  // Any letter followed by a colon counts as a drive path, so "C:x" is not relative, while "1:x"
  // is.
  return !(windowsPath.size() >= 2 && windowsPath[1] == ':' && IsAsciiLetter(windowsPath[0]));
}

std::string ToRecordedWindowsPath(const std::filesystem::path& hostPath) {
  const std::string& driveC = Prefix::Current().DriveC().native();
  const std::string& host = hostPath.native();
  // Only a plain path: "." and ".." parts, or doubled separators, take the full mapping.
  if (host.size() > driveC.size() && host.starts_with(driveC) && host[driveC.size()] == '/' &&
      host.find("/.", driveC.size()) == std::string::npos &&
      host.find("//", driveC.size()) == std::string::npos) {
    // With DriveC "/p/drive_c", "/p/drive_c/a/b/" becomes "C:\a\b\" and then "C:\a\b". The
    // separator check keeps "/p/drive_cx" out. Hidden names such as "/.cache" also match "/.", so
    // they go through the full mapping.
    std::string windows = "C:" + host.substr(driveC.size());
    std::replace(windows.begin(), windows.end(), '/', '\\');
    // A length above three keeps the root "C:\" whole.
    if (windows.size() > 3 && windows.back() == '\\') windows.pop_back();
    return windows;
  }
  return ToWindowsPath(hostPath);
}

std::optional<std::filesystem::path> FromRecordedWindowsPath(std::string_view windowsPath) {
  if (windowsPath.size() < 3 || !IsAsciiLetter(windowsPath[0]) || windowsPath[1] != ':' ||
      windowsPath[2] != '\\') {
    return std::nullopt;
  }
  const std::optional<DriveMapping> drive = FindDrive(windowsPath[0]);
  if (!drive) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 3;
  // The <= also reads the text after the last backslash, and a trailing backslash yields an empty
  // part that is skipped.
  while (start <= windowsPath.size()) {
    const std::size_t end = std::min(windowsPath.find('\\', start), windowsPath.size());
    const std::string_view part = windowsPath.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the drive's root
      continue;
    }
    parts.push_back(part);
  }
  std::string host = drive->root.native();
  for (const std::string_view part : parts) {
    // No separator is added after a root that already ends in one, so root "/" gives "/a".
    if (host.empty() || host.back() != '/') host += '/';
    host += part;
  }
  return std::filesystem::path(std::move(host));
}

}  // namespace qov::platform
