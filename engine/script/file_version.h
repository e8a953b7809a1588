#pragma once
// The version numbers a file carries in its version resource (the fixed file information:
// major and minor from its high word pair, release and build from the low one).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::engine {

using TFileVersion = std::array<std::uint32_t, 4>;  // major, minor, release, build

// The first fixed-file-information block of the file (its signature 0xFEEF04BD and structure
// version 1.0, as Windows programs and libraries carry it); 0.0.0.0 for a file without one or a
// file that cannot be read.
TFileVersion GetFileVersionNumbers(std::string_view windowsPath);

// The block as it is stored, for files the tests and tools make.
std::string MakeFixedFileInfo(const TFileVersion& version);

// A greater than B, comparing major, minor, release and build in turn.
bool IsFileVersionGreater(const TFileVersion& a, const TFileVersion& b);

}  // namespace qov::engine
