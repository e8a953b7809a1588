#include "tests/support/type_library_file.h"

#include <cstdlib>
#include <vector>

namespace qov::testing {
namespace {

void Put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
void Put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
void Pad(std::string& out) {
  while (out.size() % 4 != 0) out += '\x57';
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" -> its 16 bytes: three little-endian numbers, then
// eight bytes in order.
std::string GuidBytes(const std::string& text) {
  const auto hex = [&](std::size_t at, std::size_t digits) {
    return static_cast<std::uint32_t>(std::strtoul(text.substr(at, digits).c_str(), nullptr, 16));
  };
  std::string out;
  Put32(out, hex(1, 8));
  Put16(out, static_cast<std::uint16_t>(hex(10, 4)));
  Put16(out, static_cast<std::uint16_t>(hex(15, 4)));
  for (const std::size_t at : {20, 22, 25, 27, 29, 31, 33, 35}) {
    out += static_cast<char>(hex(at, 2));
  }
  return out;
}

}  // namespace

std::string WriteTypeLibraryFile(const TypeLibraryFile& file) {
  // The tables first, each starting at offset 0 of its segment.
  std::string guids = GuidBytes(file.guid);
  Put32(guids, 0xFFFFFFFE);  // type reference: the library itself
  Put32(guids, 0xFFFFFFFF);  // no next entry of the same hash
  std::string names;
  Put32(names, 0xFFFFFFFF);
  Put32(names, 0xFFFFFFFF);
  Put32(names, static_cast<std::uint32_t>(file.name.size()) | 0x3800u << 16);
  names += file.name;
  Pad(names);
  std::string strings;
  const auto putString = [&](const std::string& text) -> std::uint32_t {
    if (text.empty()) return 0xFFFFFFFF;
    const auto at = static_cast<std::uint32_t>(strings.size());
    Put16(strings, static_cast<std::uint16_t>(text.size()));
    strings += text;
    Pad(strings);
    return at;
  };
  const std::uint32_t helpString = putString(file.helpString);
  const std::uint32_t helpFile = putString(file.helpFile);

  std::string out;
  Put32(out, 0x5446534D);  // "MSFT"
  Put32(out, 0x00010002);
  Put32(out, 0);      // the GUID's offset in its table
  Put32(out, 0x409);  // the writing tool's locale
  Put32(out, file.lcid);
  Put32(out, file.sysKind | (file.helpDllFlag ? 0x100u : 0u));
  Put32(out, file.majorVersion | static_cast<std::uint32_t>(file.minorVersion) << 16);
  Put32(out, file.flags);
  Put32(out, 0);  // type descriptions
  Put32(out, helpString);
  Put32(out, 0);  // help-string context
  Put32(out, 0);  // help context
  Put32(out, 1);  // names
  Put32(out, static_cast<std::uint32_t>(file.name.size()));
  Put32(out, 0);  // the library's name: offset 0 of the name table
  Put32(out, helpFile);
  Put32(out, 0xFFFFFFFF);  // custom data
  Put32(out, 0x20);
  Put32(out, 0x80);
  Put32(out, 0xFFFFFFFF);  // dispatch
  Put32(out, 0);           // imports
  if (file.helpDllRoom) Put32(out, 0xFFFFFFFF);

  constexpr std::size_t kSegments = 15;
  const std::size_t tables = out.size() + kSegments * 16;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> directory(kSegments, {0xFFFFFFFF, 0});
  std::size_t at = tables;
  for (const auto& [index, table] : std::vector<std::pair<std::size_t, const std::string*>>{
           {5, &guids}, {7, &names}, {8, &strings}}) {
    directory[index] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(table->size())};
    at += table->size();
  }
  for (const auto& [offset, length] : directory) {
    Put32(out, offset);
    Put32(out, length);
    Put32(out, 0xFFFFFFFF);
    Put32(out, 0x0F);
  }
  return out + guids + names + strings;
}

}  // namespace qov::testing
