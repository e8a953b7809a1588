#pragma once
// Type library files for the tests, written from the published layout of the "MSFT" form: the
// header, the offsets of the type descriptions (none here), the segment directory, and the GUID,
// name and string tables that the header points into.

#include <cstdint>
#include <string>

namespace qov::testing {

struct TypeLibraryFile {
  std::string guid = "{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}";
  std::uint16_t majorVersion = 1;
  std::uint16_t minorVersion = 0;
  std::uint32_t lcid = 0;
  std::uint32_t sysKind = 1;  // win32
  std::uint16_t flags = 0;
  std::string name = "ShopLib";
  std::string helpString;  // none when empty
  std::string helpFile;    // none when empty
  bool helpDllFlag = true;
  bool helpDllRoom = true;  // the 4 bytes after the header, whatever the flag says
};

std::string WriteTypeLibraryFile(const TypeLibraryFile& file);

}  // namespace qov::testing
