/*
 * Implements the path, file, engine-cache and disk-space helpers on top of the platform layer's
 * registry, file and shell-folder calls and the script variable store. GetEngineCacheRoot tries
 * OVERRIDECACHE first, then the product's cache key under HKLM and then HKCU, and falls back to
 * the application-data shell folders; UseCommonEngineCache and EngineCacheFolderName build on it.
 * The space texts form a chain: GetComponentSize reads ComponentSizes, GetSelectedComponentsSize
 * sums the components that ComponentStates selects and DeletedComponents does not name, less
 * InstalledComponentsSize, and the result is set against the free space on TARGETDIR's drive and
 * passed to FormatByteSize. ProductCode, RevisionCode, MediaMode and the component lists are read
 * here and never written.
 */
#include "engine/script/runtime_paths.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>

#include "engine/messages/engine_messages.h"
#include "engine/script/engine_globals.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_services.h"
#include "engine/services/file_utils.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/hash_table.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/image/appended_data.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Shell folder identifiers for GetShellFolderPath, used only through SpecialFolder.
constexpr int kCsidlDesktop = 0;
constexpr int kCsidlPersonal = 5;
constexpr int kCsidlAppData = 26;
constexpr int kCsidlLocalAppData = 28;
constexpr int kCsidlCommonAppData = 35;
constexpr int kCsidlProgramFiles = 38;

// FormatByteSize switches to KB from one megabyte and to MB from one gigabyte, so a shown number
// is at least 1024 in its unit.
constexpr std::int64_t kOneMegabyte = 1048576;
constexpr std::int64_t kOneGigabyte = 1073741824;

// Decimal text with an optional sign, nothing else, within T's range.
template <typename T>
bool ParseDecimal(std::string_view text, T& value) {
  // std::from_chars refuses a leading '+', so it is stripped here; a second sign after it ("+-5",
  // "++5") is refused, because from_chars would otherwise read "-5".
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) return false;
  }
  if (digits.empty()) return false;
  const char* end = digits.data() + digits.size();
  const auto [ptr, error] = std::from_chars(digits.data(), end, value);
  // The end test refuses trailing text such as "12x", which from_chars alone would read as 12; a
  // value outside T's range fails through the error code.
  return error == std::errc() && ptr == end;
}

// The shell folder's path ("" when the machine has none).
std::string SpecialFolder(int csidl) {
  std::string path;
  GetShellFolderPath(csidl, path);
  return path;
}

// "C:\a\b\" or "C:\a\b" -> "C:\a\"; the last part goes to lastPart.
std::string ParentFolder(std::string_view path, std::string* lastPart = nullptr) {
  // Trimming one trailing "\" first makes "C:\a\b\" and "C:\a\b" cut at the same place; ':' also
  // counts, so "C:b" gives "C:" with last part "b", and "b" alone gives "" with last part "b".
  std::string_view trimmed = path;
  if (!trimmed.empty() && trimmed.back() == '\\') trimmed.remove_suffix(1);
  const std::size_t cut = trimmed.find_last_of("\\:");
  if (lastPart != nullptr) {
    *lastPart = std::string(cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1));
  }
  if (cut == std::string_view::npos) return {};
  return std::string(trimmed.substr(0, cut + 1));
}

// The default value of the product's cache key under root; '' when it cannot be read.
bool ReadCacheKeyDefault(platform::RegRoot root, std::string& value) {
  // When the key cannot be opened this returns false and leaves value as it was, so the caller may
  // still hold an earlier read.
  const std::string key = std::string(kEngineCacheKey) + ProductCode;
  const platform::Registry& registry = platform::MachineRegistry();
  const platform::RegistryReads reads(registry);
  if (registry.OpenKey(root, key) != platform::kErrorSuccess) return false;
  platform::RegValue data;
  value.clear();
  // A missing default value or one of another type leaves value empty, yet the call still returns
  // true.
  if (registry.QueryValue(root, key, "", data) == platform::kErrorSuccess &&
      (data.type == platform::kRegSz || data.type == platform::kRegExpandSz)) {
    value = data.AsString();
  }
  return true;
}

// Case-ignoring linear search; the first match wins, and the index also serves
// ComponentDescriptions.
int IndexOfComponent(std::string_view component) {
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    if (platform::EqualsTextIgnoringCase(ComponentNames[i], component)) return static_cast<int>(i);
  }
  return -1;
}

bool IsDeletedComponent(std::string_view component) {
  for (const std::string& name : DeletedComponents) {
    if (platform::EqualsTextIgnoringCase(name, component)) return true;
  }
  return false;
}

}  // namespace

// One pass, not repeated: a pair becomes one backslash, so three in a row become two ("a\\\b" ->
// "a\\b") and four become two.
std::string CollapseDoubleBackslashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

std::string NormalizePath(std::string_view text) {
  const std::string expanded = ExpandVariables(text);
  std::string out = CollapseDoubleBackslashes(expanded);
  // The collapse turns a leading UNC "\\" into "\", so one is put back; the test is on the
  // expanded text, so a leading run of three comes out as three again.
  if (expanded.starts_with("\\\\")) out.insert(out.begin(), '\\');
  return out;
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string UninstallProgram(std::string text) {
  const std::size_t first = text.find('"');
  if (first != std::string::npos) text.erase(first, 1);
  const std::size_t next = text.find('"');
  if (next != std::string::npos) text.erase(next);
  return text;
}

void RemoveFolderTree(const std::string& folder) {
  // Links in the folder (a resource archive may bring them) go as links, never followed: a link
  // to a folder must not empty that folder, one that leads nowhere must not keep this one.
  std::filesystem::path host;
  // A path with no host mapping is left alone, and nothing is reported.
  if (platform::ToHostPath(folder, host) != platform::kErrorSuccess) return;
  std::error_code error;
  // symlink_status counts a dangling link at the folder's own place as present, so it is removed
  // too; the loop stops as soon as nothing is left, and a folder that survives three passes stays
  // without any report.
  for (int pass = 0;
       pass < 3 && std::filesystem::exists(std::filesystem::symlink_status(host, error)); ++pass) {
    std::filesystem::remove_all(host, error);
  }
}

// "a\r\nb\nc" from at=0 gives "a" (at=3), "b" (at=5), "c" (at=6); "\n\r" counts as two breaks with
// an empty line between, and at at the end gives "".
std::string_view NextLine(std::string_view text, std::size_t& at) {
  std::size_t end = text.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view line = text.substr(at, end - at);
  at = end;
  if (at < text.size()) at += text.substr(at, 2) == "\r\n" ? 2 : 1;
  return line;
}

std::vector<std::string> ReadAnsiLines(std::string_view windowsPath, bool* readable) {
  std::string bytes;
  const bool read = platform::ReadWholeFile(windowsPath, bytes) == platform::kErrorSuccess;
  if (readable != nullptr) *readable = read;
  std::vector<std::string> lines;
  if (!read) return lines;
  const std::string text = platform::AnsiToUtf8(bytes);
  // The loop ends when at reaches the size, so a final break adds no empty line: "a\r\n" gives one
  // line, and an empty file gives none.
  for (std::size_t at = 0; at < text.size();) lines.emplace_back(NextLine(text, at));
  return lines;
}

std::optional<std::string> AskForSetupSources(std::string_view marker, std::uintptr_t owner) {
  if (SilentMode.load()) return std::nullopt;
  for (;;) {
    std::string folder;
    // The taskbar goes back to normal before the cancel test, so it is restored on both paths.
    CurrentUi().SetTaskbarProgress(TTaskbarState::Paused, 0, 0);
    const bool chosen = BrowseForFolder(EngineMessages(kMsgLocateSetupSources), "", folder, owner);
    CurrentUi().SetTaskbarProgress(TTaskbarState::Normal, 0, 0);
    if (!chosen) return std::nullopt;
    folder = AppendBackslash(folder);
    // The chosen folder is tried before its "data\" sub-folder; when neither holds the marker the
    // browser opens again.
    for (const std::string& candidate : {folder, folder + "data\\"}) {
      if (FileExistsAnsi(candidate + std::string(marker))) return candidate;
    }
  }
}

std::string GetDialogFileName(std::string_view name) {
  std::string path = SupportFolder;
  path.append(name);
  path.append(kDialogFileSuffix);
  return path;
}

std::int64_t GetFileSize64(std::string_view path) {
  std::vector<platform::DirEntry> entries;
  // Only the first match counts, and a failed search gives 0 just as an empty file does.
  if (platform::FindFiles(path, entries) != platform::kErrorSuccess || entries.empty()) return 0;
  return static_cast<std::int64_t>(entries.front().size);
}

bool FileExistsAnsi(std::string_view path) { return WideFileExists(path); }

std::uint64_t GetImageEnd(std::string_view hostPath) {
  return platform::ElfImageEnd(std::filesystem::path(hostPath)).value_or(0);
}

// "5..1" gives 5 and then raises, since the empty part before the second dot is no integer; a sign
// is accepted, so "+5" gives 5.
int TakeVersionPart(std::string& version) {
  if (version.empty()) return 0;
  const std::size_t dot = version.find('.');
  int value = 0;
  if (dot == std::string::npos) {
    if (!ParseDecimal(version, value)) value = 0;
    version.clear();
    return value;
  }
  const std::string_view part = std::string_view(version).substr(0, dot);
  if (!ParseDecimal(part, value)) throw EConvertError(NotAnIntegerText(part));
  version.erase(0, dot + 1);
  return value;
}

std::string EngineCacheFolderName() {
  return MediaMode == 3 ? InstalledCacheFolderName : RevisionCode;
}

std::string GetEngineCacheRoot(bool allUsers) {
  std::string result = GetScriptVariable("OVERRIDECACHE");
  if (!result.empty()) return result;

  // The catch-all keeps the registry and path work from raising out of this function.
  try {
    // HKLM is used unless it fails or names no existing folder; when HKCU cannot be opened either,
    // result keeps whatever HKLM gave.
    if (!ReadCacheKeyDefault(platform::RegRoot::LocalMachine, result) ||
        !DirectoryExistsAnsi(result)) {
      ReadCacheKeyDefault(platform::RegRoot::CurrentUser, result);
    }
    // The value names this setup's own cache folder; its parent is the root.
    std::string lastPart;
    const std::string parent = ParentFolder(result, &lastPart);
    // A value "D:\c\R1\" with RevisionCode "R1" gives "D:\c\"; a value for any other revision
    // gives "", and the shell folders are used.
    result = lastPart == RevisionCode ? parent : std::string();
  } catch (...) {
    result.clear();
  }
  if (!result.empty()) return result;

  // All users: the common application-data folder; per user: the local one, then the roaming one;
  // with none of these, the desktop's parent + "Application Data\", e.g. "C:\U\x\Desktop" ->
  // "C:\U\x\Application Data\".
  std::string folder = SpecialFolder(allUsers ? kCsidlCommonAppData : kCsidlLocalAppData);
  if (folder.empty() && !allUsers) folder = SpecialFolder(kCsidlAppData);
  if (!folder.empty()) return AppendBackslash(folder);
  return ParentFolder(SpecialFolder(kCsidlDesktop)) + "Application Data\\";
}

bool UseCommonEngineCache(std::string_view msiFileName) {
  // Always looks in the per-user root: root + cache folder name + "\" + the MSI file's base name +
  // ".dat".
  const std::string file = GetEngineCacheRoot(false) + EngineCacheFolderName() + "\\" +
                           ExtractFileBaseName(msiFileName) + ".dat";
  return !FileExistsAnsi(file);
}

bool IsNtAdministrator() {
  return platform::CurrentOsProfile(platform::MachineRegistry()).administrator;
}

std::string GetDefaultProgramRoot() {
  if (IsNtAdministrator()) return AppendBackslash(SpecialFolder(kCsidlProgramFiles));
  // "C:\U\x\Documents" gives "C:\U\x\"; with no documents folder the result is "".
  return ParentFolder(SpecialFolder(kCsidlPersonal));
}

std::string FormatByteSize(std::int64_t value) {
  int unit = kMsgBytes;
  // 5368709120 is divided by 1048576 and shown as "5,120 MB"; a negative value, such as -1 from
  // GetTargetFreeSpace, takes neither branch and is shown as "-1 bytes".
  if (value >= kOneGigabyte) {
    unit = kMsgMB;
    value /= kOneMegabyte;
  } else if (value >= kOneMegabyte) {
    unit = kMsgKB;
    value /= 1024;
  }
  const bool negative = value < 0;
  // Through the unsigned magnitude, so the most negative value has one too.
  const std::uint64_t magnitude =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : value;
  const std::string digits = std::to_string(magnitude);
  std::string result;
  if (negative) result.push_back('-');
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Commas go where the count of remaining digits is a multiple of three: "1234567" gives
    // "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) result.push_back(',');
    result.push_back(digits[i]);
  }
  result.push_back(' ');
  result.append(EngineMessages(unit));
  return result;
}

std::int64_t GetTargetFreeSpace() {
  const std::string target = ResolveVariableOrEmpty("TARGETDIR");
  if (target.empty()) return -1;
  return GetDriveFreeSpace(target);
}

std::string GetFreeSpaceText() { return FormatByteSize(GetTargetFreeSpace()); }

std::int64_t GetSelectedComponentsSize() {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    // A component with no state entry counts as not selected.
    if (i >= ComponentStates.size() || !IsTrueText(ComponentStates[i])) continue;
    if (IsDeletedComponent(ComponentNames[i])) continue;
    total += GetComponentSize(ComponentNames[i]);
  }
  // The result is negative when the installed components weigh more than the selection.
  return total - InstalledComponentsSize;
}

// Taking off features of the installed copy frees space: it requires none, not less than none.
std::string GetRequiredSpaceText() {
  return FormatByteSize(std::max<std::int64_t>(0, GetSelectedComponentsSize()));
}

// This has no clamp: free 100, selection 30 and installed 50 give a required size of -20 and a
// remaining size of 120; a -1 for an empty TARGETDIR also enters the difference.
std::int64_t GetRemainingSpace() { return GetTargetFreeSpace() - GetSelectedComponentsSize(); }

std::string GetRemainingSpaceText() { return FormatByteSize(GetRemainingSpace()); }

std::int64_t GetComponentSize(std::string_view component) {
  // ComponentSizes alternates name and size lines; every line is compared, and the first match is
  // used.
  const std::vector<std::string_view>& lines = ComponentSizes.Lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!platform::EqualsTextIgnoringCase(lines[i], component)) continue;
    if (i + 1 >= lines.size()) return 0;
    std::int64_t size = 0;
    if (!ParseDecimal(lines[i + 1], size)) throw EConvertError(NotAnIntegerText(lines[i + 1]));
    return size;
  }
  return 0;
}

std::string GetComponentSizeText(std::string_view component) {
  return FormatByteSize(GetComponentSize(component));
}

std::string GetComponentDescription(std::string_view component) {
  const int index = IndexOfComponent(component);
  // The descriptions run parallel to ComponentNames by index; an unknown name or a shorter
  // description list gives "".
  if (index < 0 || static_cast<std::size_t>(index) >= ComponentDescriptions.size()) return {};
  return ComponentDescriptions[static_cast<std::size_t>(index)];
}

}  // namespace qov::engine
