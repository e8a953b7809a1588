#include "platform/shelllink/shell_link.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/core/replace_file.h"
#include "platform/faults/faults.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<std::uint8_t, 16> kLinkClsid = {
    0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, the AppUserModel property set, as it lies in a file.
constexpr std::array<std::uint8_t, 16> kAppUserModelFormat = {
    0x55, 0x28, 0x4C, 0x9F, 0x79, 0x9F, 0x39, 0x4B, 0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3};
constexpr std::uint32_t kPropertyStorageVersion = 0x53505331;  // "1SPS"
constexpr std::uint32_t kPropertyStoreBlock = 0xA0000009;
constexpr std::uint32_t kAppUserModelIdProperty = 5;
constexpr std::uint32_t kExcludeFromNewInstallProperty = 8;
constexpr std::uint16_t kVtBool = 0x000B;
constexpr std::uint16_t kVtLpwstr = 0x001F;

enum LinkFlag : std::uint32_t {
  kHasLinkTargetIdList = 1u << 0,
  kHasLinkInfo = 1u << 1,
  kHasName = 1u << 2,
  kHasRelativePath = 1u << 3,
  kHasWorkingDir = 1u << 4,
  kHasArguments = 1u << 5,
  kHasIconLocation = 1u << 6,
  kIsUnicode = 1u << 7,
};

constexpr std::uint32_t kFileAttributeArchive = 0x20;
constexpr std::uint32_t kDriveFixed = 3;
constexpr std::uint32_t kLinkInfoHeaderWithUnicode = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 1;

// Little-endian writer.
class Writer {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  void U16(std::uint16_t v) {
    U8(v & 0xFF);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Bytes(std::string_view b) { bytes_.append(b); }
  template <std::size_t N>
  void Bytes(const std::array<std::uint8_t, N>& b) {
    for (auto v : b) U8(v);
  }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::size_t Size() const { return bytes_.size(); }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Little-endian reader over a bounded range; every read past the end throws.
class Reader {
 public:
  Reader(std::string_view bytes, std::size_t base, const char* what)
      : bytes_(bytes), base_(base), what_(what) {}

  std::size_t Position() const { return pos_; }
  std::string_view Rest() const { return bytes_.substr(pos_); }
  std::size_t Left() const { return bytes_.size() - pos_; }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }
  std::uint16_t U16() {
    const auto b = Take(2);
    return static_cast<std::uint16_t>(Byte(b, 0) | Byte(b, 1) << 8);
  }
  std::uint32_t U32() {
    const auto b = Take(4);
    return Byte(b, 0) | Byte(b, 1) << 8 | Byte(b, 2) << 16 |
           static_cast<std::uint32_t>(Byte(b, 3)) << 24;
  }
  // The next n bytes as a reader of their own, whose errors name offsets in the whole file.
  Reader Sub(std::size_t n, const char* what) {
    const std::size_t at = base_ + pos_;
    return Reader(Take(n), at, what);
  }
  std::string_view Take(std::size_t n) {
    if (n > Left()) Fail("runs past the end of the data");
    const auto part = bytes_.substr(pos_, n);
    pos_ += n;
    return part;
  }
  [[noreturn]] void Fail(const std::string& why) const {
    throw ShellLinkError(std::string("Damaged shell link: ") + what_ + " at offset " +
                         std::to_string(base_ + pos_) + " " + why);
  }

 private:
  static std::uint32_t Byte(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
  }
  std::string_view bytes_;
  std::size_t base_;
  const char* what_;
  std::size_t pos_ = 0;
};

std::u16string ToUtf16(std::string_view text) { return Utf8ToUtf16(text, TextInvalid::Replace); }

void WriteCountedString(Writer& out, std::string_view text) {
  const auto units = ToUtf16(text);
  if (units.size() > 0xFFFF) throw ShellLinkError("Shell link text is too long to store");
  out.U16(static_cast<std::uint16_t>(units.size()));
  for (char16_t u : units) out.U16(u);
}

void WriteLinkInfo(Writer& out, std::string_view target) {
  const std::string ansi = Utf8ToAnsi(target) + '\0';
  const auto wide = ToUtf16(target);
  const std::size_t start = out.Size();
  constexpr std::uint32_t kVolumeIdSize = 0x11;  // header and an empty label
  const std::uint32_t basePath = kLinkInfoHeaderWithUnicode + kVolumeIdSize;
  const std::uint32_t suffix = basePath + static_cast<std::uint32_t>(ansi.size());
  const std::uint32_t basePathUnicode = suffix + 1;
  const std::uint32_t suffixUnicode =
      basePathUnicode + static_cast<std::uint32_t>(2 * (wide.size() + 1));
  out.U32(0);  // size, patched below
  out.U32(kLinkInfoHeaderWithUnicode);
  out.U32(kVolumeIdAndLocalBasePath);
  out.U32(kLinkInfoHeaderWithUnicode);  // volume id right after the header
  out.U32(basePath);
  out.U32(0);  // no network link
  out.U32(suffix);
  out.U32(basePathUnicode);
  out.U32(suffixUnicode);
  out.U32(kVolumeIdSize);
  out.U32(kDriveFixed);
  out.U32(0);     // serial number
  out.U32(0x10);  // label offset
  out.U8(0);      // empty label
  out.Bytes(ansi);
  out.U8(0);  // empty common path suffix
  for (char16_t u : wide) out.U16(u);
  out.U16(0);
  out.U16(0);  // empty common path suffix, UTF-16
  out.PatchU32(start, static_cast<std::uint32_t>(out.Size() - start));
}

void WriteTypedValue(Writer& out, std::uint32_t id, std::uint16_t type, std::string_view value) {
  out.U32(static_cast<std::uint32_t>(4 + 4 + 1 + 4 + value.size()));
  out.U32(id);
  out.U8(0);
  out.U16(type);
  out.U16(0);
  out.Bytes(value);
}

void WritePropertyStore(Writer& out, const ShellLink& link) {
  Writer storage;
  storage.U32(0);  // size, patched below
  storage.U32(kPropertyStorageVersion);
  storage.Bytes(kAppUserModelFormat);
  if (!link.appUserModelId.empty()) {
    const auto wide = ToUtf16(link.appUserModelId);
    Writer text;
    text.U32(static_cast<std::uint32_t>(wide.size() + 1));
    for (char16_t u : wide) text.U16(u);
    text.U16(0);
    while (text.Size() % 4 != 0) text.U8(0);
    WriteTypedValue(storage, kAppUserModelIdProperty, kVtLpwstr, text.Take());
  }
  if (link.excludeFromNewInstall) {
    WriteTypedValue(storage, kExcludeFromNewInstallProperty, kVtBool,
                    std::string("\xFF\xFF\0\0", 4));
  }
  storage.U32(0);  // end of the values
  storage.PatchU32(0, static_cast<std::uint32_t>(storage.Size()));
  const std::string storageBytes = storage.Take();
  out.U32(static_cast<std::uint32_t>(8 + storageBytes.size() + 4));
  out.U32(kPropertyStoreBlock);
  out.Bytes(storageBytes);
  out.U32(0);  // end of the storages
}

// The text of a NUL-terminated ANSI string inside `area` at `offset`.
std::string AnsiStringAt(Reader& info, std::string_view area, std::uint32_t offset) {
  if (offset >= area.size()) info.Fail("names a path outside its block");
  const auto end = area.find('\0', offset);
  if (end == std::string_view::npos) info.Fail("holds a path without its end");
  return AnsiToUtf8(area.substr(offset, end - offset));
}

std::string UnicodeStringAt(Reader& info, std::string_view area, std::uint32_t offset) {
  if (offset >= area.size()) info.Fail("names a path outside its block");
  std::u16string units;
  for (std::size_t i = offset;; i += 2) {
    if (i + 1 >= area.size()) info.Fail("holds a path without its end");
    const auto u = static_cast<char16_t>(static_cast<std::uint8_t>(area[i]) |
                                         static_cast<std::uint8_t>(area[i + 1]) << 8);
    if (u == 0) break;
    units.push_back(u);
  }
  return Utf16ToUtf8(units, TextInvalid::Replace);
}

std::string ReadLinkInfo(Reader& in, std::size_t base) {
  const std::size_t start = in.Position();
  const std::string_view rest = in.Rest();
  const std::uint32_t size = in.U32();
  if (size < 0x1C || size > rest.size()) in.Fail("has a link info size that does not fit");
  in.Take(size - 4);
  const std::string_view area = rest.substr(0, size);
  Reader info(area, base + start, "link info");
  info.Take(4);
  const std::uint32_t headerSize = info.U32();
  const std::uint32_t flags = info.U32();
  info.U32();  // volume id offset
  const std::uint32_t basePath = info.U32();
  info.U32();  // network link offset
  const std::uint32_t suffix = info.U32();
  if (headerSize < 0x1C || headerSize > size) info.Fail("has a header size that does not fit");
  if ((flags & kVolumeIdAndLocalBasePath) == 0) return {};  // a network target: no local path
  if (headerSize >= kLinkInfoHeaderWithUnicode) {
    const std::uint32_t basePathUnicode = info.U32();
    const std::uint32_t suffixUnicode = info.U32();
    if (basePathUnicode != 0) {
      std::string path = UnicodeStringAt(info, area, basePathUnicode);
      if (suffixUnicode != 0) path += UnicodeStringAt(info, area, suffixUnicode);
      return path;
    }
  }
  std::string path = AnsiStringAt(info, area, basePath);
  if (suffix != 0) path += AnsiStringAt(info, area, suffix);
  return path;
}

std::string ReadCountedString(Reader& in, bool unicode) {
  const std::uint16_t count = in.U16();
  if (!unicode) return AnsiToUtf8(in.Take(count));
  const auto bytes = in.Take(2u * count);
  return Utf16LeToUtf8(bytes, TextInvalid::Replace);
}

void ReadAppUserModelValues(Reader& values, ShellLink& link) {
  for (;;) {
    const std::uint32_t size = values.U32();
    if (size == 0) return;
    if (size < 13 || size - 4 > values.Left()) values.Fail("has a property size that does not fit");
    Reader value = values.Sub(size - 4, "property value");
    const std::uint32_t id = value.U32();
    value.U8();
    const std::uint16_t type = value.U16();
    value.U16();
    if (id == kAppUserModelIdProperty && type == kVtLpwstr) {
      const std::uint32_t chars = value.U32();
      if (chars > value.Left() / 2) value.Fail("holds a text longer than its value");
      std::string text = Utf16LeToUtf8(value.Take(2u * chars), TextInvalid::Replace);
      if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
      link.appUserModelId = text;
    } else if (id == kExcludeFromNewInstallProperty && type == kVtBool) {
      link.excludeFromNewInstall = value.U16() != 0;
    }
  }
}

void ReadPropertyStore(Reader& block, ShellLink& link) {
  for (;;) {
    const std::uint32_t size = block.U32();
    if (size == 0) return;
    if (size < 24 || size - 4 > block.Left()) block.Fail("has a storage size that does not fit");
    Reader storage = block.Sub(size - 4, "property storage");
    if (storage.U32() != kPropertyStorageVersion) storage.Fail("has an unknown version");
    const auto format = storage.Take(16);
    if (std::memcmp(format.data(), kAppUserModelFormat.data(), 16) == 0) {
      ReadAppUserModelValues(storage, link);
    }
  }
}

void ReadExtraData(Reader& in, ShellLink& link) {
  for (;;) {
    const std::uint32_t size = in.U32();
    if (size < 4) return;  // the terminal block
    if (size < 8 || size - 4 > in.Left()) in.Fail("has an extra data block that does not fit");
    Reader block = in.Sub(size - 4, "extra data block");
    if (block.U32() == kPropertyStoreBlock) ReadPropertyStore(block, link);
  }
}

}  // namespace

std::string EncodeShellLink(const ShellLink& link) {
  std::uint32_t flags = kIsUnicode;
  if (!link.target.empty()) flags |= kHasLinkInfo;
  if (!link.description.empty()) flags |= kHasName;
  if (!link.workingFolder.empty()) flags |= kHasWorkingDir;
  if (!link.arguments.empty()) flags |= kHasArguments;
  if (!link.iconLocation.empty()) flags |= kHasIconLocation;

  Writer out;
  out.U32(kHeaderSize);
  out.Bytes(kLinkClsid);
  out.U32(flags);
  out.U32(kFileAttributeArchive);
  out.U64(0);  // creation, access and write times: unknown
  out.U64(0);
  out.U64(0);
  out.U32(0);  // target size: unknown
  out.U32(static_cast<std::uint32_t>(link.iconIndex));
  out.U32(link.showCommand);
  out.U16(link.hotKey);
  out.U16(0);
  out.U32(0);
  out.U32(0);
  if (flags & kHasLinkInfo) WriteLinkInfo(out, link.target);
  if (flags & kHasName) WriteCountedString(out, link.description);
  if (flags & kHasWorkingDir) WriteCountedString(out, link.workingFolder);
  if (flags & kHasArguments) WriteCountedString(out, link.arguments);
  if (flags & kHasIconLocation) WriteCountedString(out, link.iconLocation);
  if (!link.appUserModelId.empty() || link.excludeFromNewInstall) WritePropertyStore(out, link);
  out.U32(0);  // terminal block
  return out.Take();
}

ShellLink DecodeShellLink(std::string_view bytes) {
  Reader in(bytes, 0, "header");
  if (bytes.size() < kHeaderSize) in.Fail("is shorter than a shell link header");
  if (in.U32() != kHeaderSize) in.Fail("has a header size other than 76");
  if (std::memcmp(in.Take(16).data(), kLinkClsid.data(), 16) != 0) {
    in.Fail("does not carry the shell link class id");
  }
  ShellLink link;
  const std::uint32_t flags = in.U32();
  in.U32();  // attributes
  in.Take(24);
  in.U32();  // target size
  link.iconIndex = static_cast<std::int32_t>(in.U32());
  link.showCommand = in.U32();
  link.hotKey = in.U16();
  in.Take(10);

  Reader body(bytes.substr(kHeaderSize), kHeaderSize, "body");
  if (flags & kHasLinkTargetIdList) body.Take(body.U16());
  if (flags & kHasLinkInfo) link.target = ReadLinkInfo(body, kHeaderSize);
  const bool unicode = (flags & kIsUnicode) != 0;
  if (flags & kHasName) link.description = ReadCountedString(body, unicode);
  if (flags & kHasRelativePath) ReadCountedString(body, unicode);
  if (flags & kHasWorkingDir) link.workingFolder = ReadCountedString(body, unicode);
  if (flags & kHasArguments) link.arguments = ReadCountedString(body, unicode);
  if (flags & kHasIconLocation) link.iconLocation = ReadCountedString(body, unicode);
  ReadExtraData(body, link);
  return link;
}

WinError SaveShellLink(std::string_view windowsPath, const ShellLink& link) {
  std::filesystem::path host;
  if (const WinError e = ToHostPath(windowsPath, host); e != kErrorSuccess) return e;
  if (const WinError e = CheckFault(windowsPath); e != kErrorSuccess) return e;
  std::error_code ec;
  if (!std::filesystem::is_directory(host.parent_path(), ec)) return kErrorPathNotFound;
  if (std::filesystem::is_directory(host, ec)) return kErrorAccessDenied;
  const std::string bytes = EncodeShellLink(link);
  if (const auto fault = FindFault(windowsPath); fault && fault->kind == FaultKind::DiskFull) {
    if (fault->arg < bytes.size()) return kErrorDiskFull;
  }
  if (const auto error = ReplaceFileContents(host, bytes)) return WinErrorFromErrno(error.value());
  return kErrorSuccess;
}

WinError LoadShellLink(std::string_view windowsPath, ShellLink& link, std::string* error) {
  std::string bytes;
  if (const WinError e = ReadWholeFile(windowsPath, bytes); e != kErrorSuccess) return e;
  try {
    link = DecodeShellLink(bytes);
  } catch (const ShellLinkError& e) {
    if (error) *error = e.what();
    return kErrorBadFormat;
  }
  return kErrorSuccess;
}

WinError SetShortcutAppUserModelId(std::string_view windowsPath, std::string_view appId) {
  ShellLink link;
  if (const WinError e = LoadShellLink(windowsPath, link); e != kErrorSuccess) return e;
  link.appUserModelId = appId;
  return SaveShellLink(windowsPath, link);
}

WinError ExcludeShortcutFromNewInstall(std::string_view windowsPath) {
  ShellLink link;
  if (const WinError e = LoadShellLink(windowsPath, link); e != kErrorSuccess) return e;
  link.excludeFromNewInstall = true;
  return SaveShellLink(windowsPath, link);
}

}  // namespace qov::platform
