#include "platform/files/path_mapper.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/core/replace_file.h"
#include "platform/faults/faults.h"
#include "platform/files/file_io.h"
#include "platform/files/internal.h"
#include "platform/prefix/prefix.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDriveTable = "drives.txt";

struct TypeName {
  DriveType type;
  const char* name;
};
constexpr TypeName kTypeNames[] = {
    {DriveType::Fixed, "fixed"},     {DriveType::Removable, "removable"},
    {DriveType::CdRom, "cdrom"},     {DriveType::Remote, "network"},
    {DriveType::RamDisk, "ramdisk"}, {DriveType::Unknown, "unknown"},
};

const char* TypeToName(DriveType type) {
  for (const auto& entry : kTypeNames) {
    if (entry.type == type) return entry.name;
  }
  return "unknown";
}

bool NameToType(std::string_view name, DriveType& type) {
  for (const auto& entry : kTypeNames) {
    if (AsciiEqualsIgnoringCase(name, entry.name)) {
      type = entry.type;
      return true;
    }
  }
  return false;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

fs::path TablePath() { return Prefix::Current().Root() / kDriveTable; }

// The drive table: one line a letter, "D: cdrom /media/cd" (letter, type, host folder; the folder
// may hold spaces and is empty for C: and Z:). Lines that do not parse are skipped.
std::vector<DriveMapping> ReadTable() {
  std::vector<DriveMapping> table;
  std::ifstream in(TablePath());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string letter, type;
    if (!(fields >> letter >> type)) continue;
    if (letter.size() != 2 || letter[1] != ':' || !IsLetter(letter[0])) continue;
    DriveMapping drive;
    drive.letter = AsciiUpper(letter[0]);
    if (!NameToType(type, drive.type)) continue;
    std::string root;
    std::getline(fields >> std::ws, root);
    drive.root = root;
    table.push_back(drive);
  }
  return table;
}

WinError WriteTable(const std::vector<DriveMapping>& table) {
  std::ostringstream out;
  out << "# letter type host-folder (C: and Z: take no folder)\n";
  for (const auto& drive : table) {
    out << drive.letter << ": " << TypeToName(drive.type);
    if (!drive.root.empty()) out << ' ' << drive.root.string();
    out << '\n';
  }
  // Readers never see half a table, and two writers never share a temporary file.
  return ReplaceFileContents(TablePath(), out.str()) ? kErrorWriteFault : kErrorSuccess;
}

bool IsFixedLetter(char letter) { return letter == 'C' || letter == 'Z'; }

fs::path FixedRoot(char letter) {
  return letter == 'C' ? Prefix::Current().DriveC() : fs::path("/");
}

// Splits "\a\b" into its components, resolving "." and ".." by text.
WinError SplitComponents(std::string_view rest, std::vector<std::string>& parts) {
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view part = rest.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the root
      continue;
    }
    for (char c : part) {
      if (IsInvalidNameChar(static_cast<unsigned char>(c))) return kErrorInvalidName;
    }
    parts.emplace_back(part);
  }
  return kErrorSuccess;
}

// The name in `folder` that equals `part` ignoring case, when looking up each spelling of `part` is
// cheaper than listing the folder: `part` is ASCII (the names equal to it ignoring case are then
// its ASCII case variants, nothing else) with few letters, and the folder is big (its size grows
// with its entries). Without a value the folder has to be listed; `part` itself is known missing.
// `folderSize` is the folder's st_size when the caller has it.
std::optional<std::optional<std::string>> FindCaseVariant(
    const fs::path& folder, const std::string& part, std::optional<std::uintmax_t> folderSize) {
  constexpr std::size_t kMaxLetters = 10;
  constexpr std::uintmax_t kFolderBytesPerVariant = 512;
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    if (c >= 0x80) return std::nullopt;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(i);
    if (letters.size() > kMaxLetters) return std::nullopt;
  }
  const std::size_t variants = std::size_t{1} << letters.size();
  struct stat info {};
  if (!folderSize) {
    if (stat(folder.c_str(), &info) != 0) return std::nullopt;
    folderSize = static_cast<std::uintmax_t>(info.st_size);
  }
  if (*folderSize < variants * kFolderBytesPerVariant) return std::nullopt;
  std::optional<std::string> best;
  std::string name = part;
  for (std::size_t mask = 0; mask < variants; ++mask) {
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      const char c = name[letters[bit]];
      const char lower = static_cast<char>(c | 0x20);
      name[letters[bit]] = (mask >> bit) & 1 ? static_cast<char>(lower & ~0x20) : lower;
    }
    // Of several names that differ only in case, the smallest, as a listing would choose.
    if (name != part && lstat((folder / name).c_str(), &info) == 0 && (!best || name < *best)) {
      best = name;
    }
  }
  return best;
}

// The name in `folder` that equals `part` ignoring case, `part` being missing as spelled; none
// when there is none.
std::optional<std::string> FindIgnoringCase(const fs::path& folder, const std::string& part,
                                            std::optional<std::uintmax_t> folderSize = {}) {
  if (std::optional<std::optional<std::string>> variant =
          FindCaseVariant(folder, part, folderSize)) {
    return *variant;
  }
  std::optional<std::string> best;
  // Listed by the C library's reader: the standard one takes two system calls more a listing.
  struct CloseListing {
    void operator()(DIR* listing) const { ::closedir(listing); }
  };
  const std::unique_ptr<DIR, CloseListing> listing(::opendir(folder.c_str()));
  if (!listing) return best;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    // Of several names that differ only in case (possible on Linux), take the smallest so that
    // the choice does not depend on the listing order.
    if (EqualsTextIgnoringCase(candidate, part) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  return best;
}

// `parts` below `root`, joined as text: path's /= splits the whole path again at every part.
fs::path JoinHost(const fs::path& root, const std::vector<std::string>& parts) {
  std::string joined = root.native();
  for (const std::string& part : parts) {
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += part;
  }
  return fs::path(std::move(joined));
}

// What ResolveParts found of the parts on disk.
struct TFoundParts {
  std::size_t missing = 0;      // the last parts that name nothing
  bool deepestIsFolder = true;  // the deepest part that exists (or the root) is known a folder
};

// Finds the names below `root` ignoring case. `actual` receives the name used for each part.
fs::path ResolveParts(const fs::path& root, const std::vector<std::string>& parts,
                      std::vector<std::string>* actual, TFoundParts* found = nullptr) {
  TFoundParts seen;
  // Most paths are spelled as on disk, or name a new file in a folder that is: then the path
  // itself, or its folder, is found whole with one look-up instead of one per level.
  fs::path exact = JoinHost(root, parts);
  struct stat info {};
  std::size_t given = 0;
  bool lastMissing = false;  // the last part, as spelled, is known missing
  std::optional<std::uintmax_t> parentSize;
  if (lstat(exact.c_str(), &info) == 0) {
    given = parts.size();
  } else if (errno == ENOENT && parts.size() > 1 &&
             lstat(exact.parent_path().c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    given = parts.size() - 1;
    lastMissing = true;
    parentSize = static_cast<std::uintmax_t>(info.st_size);
  }
  if (given > 0) {
    if (actual) actual->assign(parts.begin(), parts.begin() + given);
    seen.deepestIsFolder = S_ISDIR(info.st_mode);
    if (given == parts.size()) {
      if (found) *found = seen;
      return exact;
    }
  }
  fs::path current = given > 0 ? exact.parent_path() : root;
  bool searching = true;
  for (std::size_t i = given; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string name = part;
    if (searching) {
      struct stat info {};
      const bool missing = lastMissing && i + 1 == parts.size();
      if (missing || lstat((current / part).c_str(), &info) != 0) {
        searching = false;
        if (missing || errno == ENOENT) {
          if (std::optional<std::string> spelled =
                  FindIgnoringCase(current, part, missing ? parentSize : std::nullopt)) {
            name = std::move(*spelled);
            searching = true;
            seen.deepestIsFolder = false;  // not looked at: unknown
          }
        }
        if (!searching) seen.missing = parts.size() - i;
      } else {
        seen.deepestIsFolder = S_ISDIR(info.st_mode);
      }
    }
    current /= name;
    if (actual) actual->push_back(name);
  }
  if (found) *found = seen;
  return current;
}

std::string JoinWindows(char letter, const std::vector<std::string>& parts) {
  std::string out{letter, ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  return out;
}

// Parses a Windows path into its drive letter and components.
WinError ParseWindowsPath(std::string_view input, char& letter, std::vector<std::string>& parts) {
  if (input.empty()) return kErrorPathNotFound;
  std::string path(input);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.rfind("\\\\", 0) == 0) {
    // "\\?\C:\..." is a plain local path; UNC shares and devices are not emulated.
    if (path.rfind("\\\\?\\", 0) == 0 && path.size() >= 6 && IsLetter(path[4]) && path[5] == ':') {
      path.erase(0, 4);
    } else {
      return kErrorNotSupported;
    }
  }
  std::string_view rest;
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    letter = AsciiUpper(path[0]);
    rest = std::string_view(path).substr(2);
  } else if (path[0] == '\\') {
    letter = 'Z';  // a POSIX path handed to the program, or root-relative on the current drive
    rest = path;
  } else {
    // Taken from the host's current folder, a path that a user or a command line can set would
    // move a write out of the machine.
    return kErrorBadPathname;
  }
  parts.clear();
  return SplitComponents(rest, parts);
}

bool Exists(const fs::path& host) {
  struct stat info {};
  return lstat(host.c_str(), &info) == 0;
}

}  // namespace

std::vector<DriveMapping> ListDrives() {
  std::vector<DriveMapping> drives = {{'C', DriveType::Fixed, FixedRoot('C')},
                                      {'Z', DriveType::Fixed, FixedRoot('Z')}};
  for (const DriveMapping& entry : ReadTable()) {
    auto existing = std::find_if(drives.begin(), drives.end(),
                                 [&](const DriveMapping& d) { return d.letter == entry.letter; });
    if (existing != drives.end()) {
      existing->type = entry.type;  // C: and Z: keep their roots
    } else if (!entry.root.empty()) {
      drives.push_back(entry);
    }
  }
  std::sort(drives.begin(), drives.end(),
            [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
  return drives;
}

std::optional<DriveMapping> FindDrive(char letter) {
  if (!IsLetter(letter)) return std::nullopt;
  letter = AsciiUpper(letter);
  for (const DriveMapping& drive : ListDrives()) {
    if (drive.letter == letter) return drive;
  }
  return std::nullopt;
}

WinError DefineDrive(char letter, DriveType type, const fs::path& root) {
  if (!IsLetter(letter)) return kErrorInvalidParameter;
  letter = AsciiUpper(letter);
  if (IsFixedLetter(letter) != root.empty()) return kErrorInvalidParameter;
  if (!root.empty() && !root.is_absolute()) return kErrorInvalidParameter;
  if (type == DriveType::NoRootDir) return kErrorInvalidParameter;
  std::vector<DriveMapping> table = ReadTable();
  std::erase_if(table, [&](const DriveMapping& d) { return d.letter == letter; });
  table.push_back({letter, type, root.empty() ? fs::path() : root.lexically_normal()});
  return WriteTable(table);
}

WinError RemoveDrive(char letter) {
  if (!IsLetter(letter)) return kErrorInvalidParameter;
  letter = AsciiUpper(letter);
  std::vector<DriveMapping> table = ReadTable();
  const size_t removed =
      std::erase_if(table, [&](const DriveMapping& d) { return d.letter == letter; });
  if (removed == 0) return IsFixedLetter(letter) ? kErrorSuccess : kErrorFileNotFound;
  return WriteTable(table);
}

DriveType GetDriveTypeOf(std::string_view windowsPath) {
  char letter = 0;
  std::vector<std::string> parts;
  if (ParseWindowsPath(windowsPath, letter, parts) != kErrorSuccess) return DriveType::NoRootDir;
  const auto drive = FindDrive(letter);
  return drive ? drive->type : DriveType::NoRootDir;
}

WinError GetDiskFreeSpace(std::string_view windowsPath, std::uint64_t& freeBytes,
                          std::uint64_t* totalBytes) {
  char letter = 0;
  std::vector<std::string> parts;
  if (const WinError result = ParseWindowsPath(windowsPath, letter, parts);
      result != kErrorSuccess) {
    return result;
  }
  const auto drive = FindDrive(letter);
  if (!drive) return kErrorPathNotFound;
  struct statvfs info {};
  if (statvfs(drive->root.c_str(), &info) != 0) {
    return errno == ENOENT ? kErrorPathNotFound : WinErrorFromErrno(errno);
  }
  freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  if (totalBytes) *totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
  return kErrorSuccess;
}

bool IsInvalidNameChar(unsigned char c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

WinError NormalizeWindowsPath(std::string_view windowsPath, std::string& normalized) {
  char letter = 0;
  std::vector<std::string> parts;
  if (const WinError result = ParseWindowsPath(windowsPath, letter, parts);
      result != kErrorSuccess) {
    return result;
  }
  normalized = JoinWindows(letter, parts);
  return kErrorSuccess;
}

namespace {

// A Windows path taken apart for mapping: its drive's root and its parts below it, redirected.
struct TMappedParts {
  char letter = 0;
  fs::path root;
  std::vector<std::string> parts;
  int redirected = -1;  // the index of the part the redirection replaced
  std::string asGiven;  // that part as the program named it
};

WinError TakeApart(std::string_view windowsPath, TMappedParts& out) {
  if (const WinError result = ParseWindowsPath(windowsPath, out.letter, out.parts);
      result != kErrorSuccess) {
    return result;
  }
  // C: and Z: have fixed roots: the drive table, a file, is read only for the other letters.
  const std::optional<DriveMapping> drive =
      IsFixedLetter(out.letter) ? DriveMapping{out.letter, DriveType::Fixed, FixedRoot(out.letter)}
                                : FindDrive(out.letter);
  if (!drive) return kErrorPathNotFound;
  out.root = drive->root;
  out.redirected = files_detail::RedirectParts(out.letter, out.parts, &out.asGiven);
  return kErrorSuccess;
}

WinError MapPath(std::string_view windowsPath, fs::path& hostPath, std::string* normalized,
                 TFoundParts* found) {
  TMappedParts mapped;
  if (const WinError result = TakeApart(windowsPath, mapped); result != kErrorSuccess) {
    return result;
  }
  std::vector<std::string> actual;
  hostPath = ResolveParts(mapped.root, mapped.parts, &actual, found);
  // The redirection is invisible to the program: its path keeps the folder it named.
  if (mapped.redirected >= 0) actual[mapped.redirected] = mapped.asGiven;
  if (normalized) *normalized = JoinWindows(mapped.letter, actual);
  return kErrorSuccess;
}

}  // namespace

WinError ToHostPath(std::string_view windowsPath, fs::path& hostPath, std::string* normalized) {
  return MapPath(windowsPath, hostPath, normalized, nullptr);
}

std::optional<std::size_t> MissingFolderParts(std::string_view windowsPath) {
  fs::path host;
  TFoundParts found;
  if (MapPath(windowsPath, host, nullptr, &found) != kErrorSuccess || !found.deepestIsFolder) {
    return std::nullopt;
  }
  return found.missing;
}

std::string ToWindowsPath(const fs::path& hostPath) {
  std::error_code error;
  fs::path host = hostPath.is_absolute() ? hostPath : fs::absolute(hostPath, error);
  host = host.lexically_normal();
  const fs::path canonicalHost = fs::weakly_canonical(host, error);

  char bestLetter = 'Z';
  fs::path bestRelative = host.relative_path();
  size_t bestDepth = 0;
  for (const DriveMapping& drive : ListDrives()) {
    if (drive.letter == 'Z') continue;
    const fs::path root = drive.root.lexically_normal();
    // Resolved once a drive: each resolution reads every link on the root's path.
    const fs::path canonicalRoot = fs::weakly_canonical(root, error);
    for (const fs::path& candidate : {host, canonicalHost}) {
      for (const fs::path& base : {root, canonicalRoot}) {
        const fs::path relative = candidate.lexically_relative(base);
        if (relative.empty() || *relative.begin() == "..") continue;
        const size_t depth = std::distance(base.begin(), base.end());
        if (depth > bestDepth) {
          bestDepth = depth;
          bestLetter = drive.letter;
          bestRelative = relative == "." ? fs::path() : relative;
        }
      }
    }
  }
  std::vector<std::string> parts;
  for (const fs::path& part : bestRelative) {
    const std::string name = part.string();
    if (!name.empty() && name != ".") parts.push_back(name);
  }
  return JoinWindows(bestLetter, parts);
}

namespace {
// From the first use of the mapper on, a rule on a Windows path covers the writes made through
// its host path too.
[[maybe_unused]] const bool kFaultNaming = (SetHostPathNaming(&ToWindowsPath), true);
}  // namespace

fs::path ResolveCase(const fs::path& hostPath, const fs::path& from) {
  const fs::path normal = hostPath.lexically_normal();
  fs::path base = from.lexically_normal();
  fs::path relative = normal.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") {
    base = "/";
    relative = normal.relative_path();
  }
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (!name.empty() && name != ".") parts.push_back(name);
  }
  return ResolveParts(base, parts, nullptr);
}

WinError GetLongPathName(std::string_view windowsPath, std::string& longPath) {
  fs::path host;
  std::string normalized;
  if (const WinError result = ToHostPath(windowsPath, host, &normalized); result != kErrorSuccess) {
    return result;
  }
  if (!Exists(host)) return files_detail::MissingError(host);
  longPath = normalized;
  return kErrorSuccess;
}

WinError GetShortPathName(std::string_view windowsPath, std::string& shortPath) {
  fs::path host;
  if (const WinError result = ToHostPath(windowsPath, host); result != kErrorSuccess) return result;
  if (!Exists(host)) return files_detail::MissingError(host);
  shortPath = std::string(windowsPath);
  return kErrorSuccess;
}

namespace files_detail {

WinError MissingError(const fs::path& host) {
  struct stat info {};
  const fs::path parent = host.parent_path();
  if (!parent.empty() && stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return kErrorFileNotFound;
  }
  return kErrorPathNotFound;
}

WinError SpelledTarget(std::string_view windowsPath, Target& target) {
  TMappedParts mapped;
  if (const WinError result = TakeApart(windowsPath, mapped); result != kErrorSuccess) {
    return result;
  }
  target.host = JoinHost(mapped.root, mapped.parts);
  if (mapped.redirected >= 0) mapped.parts[mapped.redirected] = mapped.asGiven;
  target.windows = JoinWindows(mapped.letter, mapped.parts);
  return kErrorSuccess;
}

WinError MapTarget(std::string_view windowsPath, Target& target, bool checkFault) {
  if (const WinError result = ToHostPath(windowsPath, target.host, &target.windows);
      result != kErrorSuccess) {
    return result;
  }
  return checkFault ? CheckFault(target.windows) : kErrorSuccess;
}

}  // namespace files_detail
}  // namespace qov::platform
