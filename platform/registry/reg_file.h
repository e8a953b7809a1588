#pragma once
// .reg files in the "Windows Registry Editor Version 5.00" form: "[KEY]" and "[-KEY]" sections,
// "NAME"=... / @=... value lines with "text", dword:, hex:, hex(N): data and "=-" deletions,
// hex lines continued with a trailing ",\". Written as the registry editor writes them
// (UTF-16LE with a byte-order mark, CRLF); read from that or from UTF-8, and "REGEDIT4" files
// from ANSI (Windows-1252), whose text data is ANSI bytes. Read as the editor reads them: ";"
// and "#" comment lines, ";" comments after data, blank and comment lines inside continued data,
// a comma after the last byte, blanks after "dword:". Refused, with the line: a continued line
// that does not end with a comma (a byte split over two lines, or lines glued without one),
// "\0" inside quoted text.
//
// Texts inside hex(1), hex(2) and hex(7) data are UTF-16LE in the file and UTF-8 in the store.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qov::platform {

class RegFileError : public std::runtime_error {
 public:
  // line is 1-based; 0 when the fault is not on one line (a file that cannot be read).
  RegFileError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// The changes a .reg file asks for, in file order. Throws RegFileError naming the line of the
// first fault; a file with any fault yields nothing.
std::vector<RegChange> ParseRegFile(std::string_view bytes);

// The .reg file bytes of a key and everything below it (sub-keys sorted, as listed).
// kErrorInvalidName when a key or value name is not UTF-8 and so cannot be written.
WinError FormatRegFile(const Registry& registry, RegRoot root, std::string_view key,
                       std::string& bytes, std::uint32_t access = 0);

// Reads and applies a .reg file all or nothing. A bad file throws RegFileError (its message
// names the file) and changes nothing; a registry failure is returned and changes nothing. Only
// a regular file of at most kRegFileSizeLimit bytes is read (a pipe or a device is refused).
inline constexpr std::uint64_t kRegFileSizeLimit = 256u << 20;
WinError ImportRegFile(Registry& registry, const std::filesystem::path& file,
                       std::uint32_t access = 0);

// Writes the .reg file of a key; the file is replaced whole or not at all. Throws RegFileError
// when the file cannot be written.
WinError ExportRegFile(const Registry& registry, RegRoot root, std::string_view key,
                       const std::filesystem::path& file, std::uint32_t access = 0);

}  // namespace qov::platform
