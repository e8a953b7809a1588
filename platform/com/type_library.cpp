#include "platform/com/type_library.h"

#include <array>
#include <cstdio>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

// The fixed header: magic, format version, then the fields read below at their offsets.
constexpr std::uint32_t kMagic = 0x5446534D;  // "MSFT"
constexpr std::size_t kHeaderSize = 0x54;
constexpr std::size_t kGuidOffsetAt = 0x08;
constexpr std::size_t kLcidAt = 0x10;  // the library's own locale (0x0C holds the tool's)
constexpr std::size_t kVarFlagsAt = 0x14;
constexpr std::size_t kVersionAt = 0x18;
constexpr std::size_t kFlagsAt = 0x1C;
constexpr std::size_t kTypeInfoCountAt = 0x20;
constexpr std::size_t kHelpStringAt = 0x24;
constexpr std::size_t kNameOffsetAt = 0x38;
constexpr std::size_t kHelpFileAt = 0x3C;
// A help-string library's name follows the header when this flag is set.
constexpr std::uint32_t kHelpDllFlag = 0x100;

// The segment directory: 15 entries of offset, length and two fixed words (-1 and 0x0F).
constexpr std::size_t kSegmentCount = 15;
constexpr std::size_t kSegmentSize = 16;
constexpr std::uint32_t kSegmentMark = 0x0F;
constexpr std::size_t kGuidSegment = 5;
constexpr std::size_t kNameSegment = 7;
constexpr std::size_t kStringSegment = 8;

// A name-table entry: a type reference, a hash link, then the length in its low byte; the
// characters follow. A string-table entry: a 16-bit length, then the characters.
constexpr std::size_t kNameIntroSize = 12;

constexpr std::string_view kPlatforms[] = {"win16", "win32", "mac", "win64"};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool Has(std::size_t at, std::size_t size) const {
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::optional<std::uint32_t> U32(std::size_t at) const {
    if (!Has(at, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes_[at + i]);
    return value;
  }
  std::optional<std::uint16_t> U16(std::size_t at) const {
    if (!Has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes_[at]) |
                                      static_cast<std::uint8_t>(bytes_[at + 1]) << 8);
  }
  std::optional<std::string_view> Bytes(std::size_t at, std::size_t size) const {
    if (!Has(at, size)) return std::nullopt;
    return bytes_.substr(at, size);
  }

 private:
  std::string_view bytes_;
};

struct Segment {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The directory at `at`, when every entry carries its marks and lies inside the file.
std::optional<std::array<Segment, kSegmentCount>> ReadSegments(const Reader& reader,
                                                               std::size_t at) {
  std::array<Segment, kSegmentCount> segments;
  for (std::size_t i = 0; i < kSegmentCount; ++i) {
    const std::size_t entry = at + i * kSegmentSize;
    const auto offset = reader.U32(entry), length = reader.U32(entry + 4),
               mark = reader.U32(entry + 12);
    if (!offset || !length || !mark || *mark != kSegmentMark) return std::nullopt;
    // An absent segment has the offset -1.
    if (*offset != 0xFFFFFFFFu) {
      if (!reader.Has(*offset, *length)) return std::nullopt;
      segments[i] = {*offset, *length};
    }
  }
  return segments;
}

// The item at `offset` inside a segment, `size` bytes of it; nothing when outside the segment.
std::optional<std::size_t> InSegment(const Segment& segment, std::uint32_t offset,
                                     std::size_t size) {
  if (offset >= segment.length || size > segment.length - offset) return std::nullopt;
  return segment.offset + offset;
}

std::optional<std::string> GuidText(const Reader& reader, std::size_t at) {
  const auto data1 = reader.U32(at);
  const auto data2 = reader.U16(at + 4), data3 = reader.U16(at + 6);
  const auto data4 = reader.Bytes(at + 8, 8);
  if (!data1 || !data2 || !data3 || !data4) return std::nullopt;
  char text[39];
  const auto b = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<std::uint8_t>((*data4)[i]));
  };
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", *data1,
                *data2, *data3, b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7));
  return std::string(text);
}

// A name of the name table; nothing when it lies outside the table.
std::optional<std::string> NameAt(const Reader& reader, const Segment& table, std::uint32_t at) {
  const auto intro = InSegment(table, at, kNameIntroSize);
  if (!intro) return std::nullopt;
  const std::size_t length = *reader.U32(*intro + 8) & 0xFF;
  const auto start = InSegment(table, at + kNameIntroSize, length);
  if (!start) return std::nullopt;
  return AnsiToUtf8(*reader.Bytes(*start, length));
}

// A text of the string table; '' for the offset -1 (none), nothing when it lies outside.
std::optional<std::string> StringAt(const Reader& reader, const Segment& table, std::uint32_t at) {
  if (at == 0xFFFFFFFFu) return std::string();
  const auto lengthAt = InSegment(table, at, 2);
  if (!lengthAt) return std::nullopt;
  const std::size_t length = *reader.U16(*lengthAt);
  const auto start = InSegment(table, at + 2, length);
  if (!start) return std::nullopt;
  return AnsiToUtf8(*reader.Bytes(*start, length));
}

std::string Hex(std::uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", number);
  return text;
}

bool IsEmptyKey(const Registry& registry, const std::string& key, std::uint32_t view) {
  std::vector<std::string> keys;
  std::vector<RegNamedValue> values;
  return registry.EnumKeys(RegRoot::ClassesRoot, key, keys, view) == kErrorSuccess &&
         registry.EnumValues(RegRoot::ClassesRoot, key, values, view) == kErrorSuccess &&
         keys.empty() && values.empty();
}

}  // namespace

std::optional<TypeLibraryInfo> ReadTypeLibrary(std::string_view bytes) {
  const Reader reader(bytes);
  if (reader.U32(0) != kMagic || !reader.Has(0, kHeaderSize)) return std::nullopt;
  const std::uint32_t varFlags = *reader.U32(kVarFlagsAt);
  const std::uint32_t typeInfos = *reader.U32(kTypeInfoCountAt);
  if (typeInfos > bytes.size() / 4) return std::nullopt;
  // The directory follows the header, the help-string library's name (with its flag) and one
  // offset for each type description. Some writers leave that name's room whatever the flag
  // says: the directory is where its marks are.
  const std::size_t after = kHeaderSize + std::size_t{typeInfos} * 4;
  const bool helpDll = (varFlags & kHelpDllFlag) != 0;
  auto segments = ReadSegments(reader, after + (helpDll ? 4 : 0));
  if (!segments) segments = ReadSegments(reader, after + (helpDll ? 0 : 4));
  if (!segments) return std::nullopt;

  TypeLibraryInfo library;
  const auto guidAt = InSegment((*segments)[kGuidSegment], *reader.U32(kGuidOffsetAt), 16);
  if (!guidAt) return std::nullopt;
  library.guid = *GuidText(reader, *guidAt);
  const std::uint32_t version = *reader.U32(kVersionAt);
  library.majorVersion = static_cast<std::uint16_t>(version & 0xFFFF);
  library.minorVersion = static_cast<std::uint16_t>(version >> 16);
  library.lcid = *reader.U32(kLcidAt);
  library.sysKind = varFlags & 0x0F;
  library.flags = static_cast<std::uint16_t>(*reader.U32(kFlagsAt) & 0xFFFF);
  const auto name = NameAt(reader, (*segments)[kNameSegment], *reader.U32(kNameOffsetAt));
  const auto helpString = StringAt(reader, (*segments)[kStringSegment], *reader.U32(kHelpStringAt));
  const auto helpFile = StringAt(reader, (*segments)[kStringSegment], *reader.U32(kHelpFileAt));
  if (!name || !helpString || !helpFile) return std::nullopt;
  library.name = *name;
  library.helpString = *helpString;
  library.helpFile = *helpFile;
  return library;
}

std::string TypeLibraryVersionKey(const TypeLibraryInfo& library) {
  return "TypeLib\\" + library.guid + "\\" + Hex(library.majorVersion) + "." +
         Hex(library.minorVersion);
}

WinError RegisterTypeLibrary(Registry& registry, const TypeLibraryInfo& library,
                             std::string_view path, std::string_view helpFolder,
                             std::uint32_t view) {
  if (library.sysKind >= std::size(kPlatforms)) return kErrorInvalidParameter;
  const std::string key = TypeLibraryVersionKey(library);
  const auto set = [&](const std::string& at, std::string_view text) {
    return RegChange{.kind = RegChange::Kind::SetValue,
                     .root = RegRoot::ClassesRoot,
                     .key = at,
                     .name = "",
                     .value = RegValue::String(text)};
  };
  std::vector<RegChange> changes;
  changes.push_back({.kind = RegChange::Kind::CreateKey, .root = RegRoot::ClassesRoot, .key = key});
  if (!library.helpString.empty()) changes.push_back(set(key, library.helpString));
  changes.push_back(
      set(key + "\\" + Hex(library.lcid) + "\\" + std::string(kPlatforms[library.sysKind]), path));
  changes.push_back(set(key + "\\FLAGS", std::to_string(library.flags)));
  changes.push_back(set(key + "\\HELPDIR", helpFolder));
  return registry.ApplyChanges(changes, view);
}

WinError UnregisterTypeLibrary(Registry& registry, const TypeLibraryInfo& library,
                               std::uint32_t view) {
  if (library.sysKind >= std::size(kPlatforms)) return kErrorInvalidParameter;
  const std::string versionKey = TypeLibraryVersionKey(library);
  const std::string localeKey = versionKey + "\\" + Hex(library.lcid);
  const std::string platformKey = localeKey + "\\" + std::string(kPlatforms[library.sysKind]);
  if (WinError error = registry.OpenKey(RegRoot::ClassesRoot, platformKey, view)) return error;
  if (WinError error = registry.DeleteTree(RegRoot::ClassesRoot, platformKey, view)) return error;
  if (IsEmptyKey(registry, localeKey, view))
    registry.DeleteKey(RegRoot::ClassesRoot, localeKey, view);
  // Another locale or platform keeps the version.
  std::vector<std::string> keys;
  if (registry.EnumKeys(RegRoot::ClassesRoot, versionKey, keys, view) == kErrorSuccess) {
    bool inUse = false;
    for (const std::string& key : keys) {
      inUse |= !AsciiEqualsIgnoringCase(key, "FLAGS") && !AsciiEqualsIgnoringCase(key, "HELPDIR");
    }
    if (!inUse) registry.DeleteTree(RegRoot::ClassesRoot, versionKey, view);
  }
  const std::string guidKey = "TypeLib\\" + library.guid;
  if (IsEmptyKey(registry, guidKey, view)) registry.DeleteKey(RegRoot::ClassesRoot, guidKey, view);
  return kErrorSuccess;
}

}  // namespace qov::platform
