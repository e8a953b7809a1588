#pragma once
// The decisions of the text commands, as plain functions: the interpreter's handlers read the
// statement, call these and store the result.

#include <cstdint>
#include <string>
#include <string_view>

namespace qov::engine {

// Creates a new empty file "<prefix><1 to 4 hex digits>.tmp" in the folder (which ends in "\"),
// exclusively and never through a link; returns its path. Throws EScriptRunError when no file can
// be made there.
std::string CreateTemporaryFile(std::string_view folder, std::string_view prefix);

// "Convert Case": the value as a path (expanded, "\\" collapsed), in upper or lower case.
std::string ConvertCaseText(std::string_view value, bool upper);

// "Replace String": the first occurrence of `find` (or every one, left to right, not
// overlapping) replaced; with ignoreCase the matches are found on upper-case forms and the rest
// keeps its case. An empty `find`, or one longer than the text, changes nothing.
std::string ReplaceText(std::string_view text, std::string_view find, std::string_view replacement,
                        bool ignoreCase, bool all);

// "Extract Path": 0 file name, 1 without extension, 2 extension, 3 folder, 4 parent folder,
// 5 drive (a UNC path's server and share), 6 every "\\" collapsed; any other part: the path.
std::string ExtractPathPart(std::string_view path, std::int32_t part);

// "Parse String": the two parts of `source` by mode (0 first delimiter, 1 last delimiter, 2 first
// N characters, 3 last N characters, where `delimiter` holds N). A count that is no integer and
// an unknown mode give two empty parts.
struct TParsedParts {
  std::string First;
  std::string Second;
};
TParsedParts ParseStringParts(std::string_view source, std::string_view delimiter,
                              std::int32_t mode, bool trim, bool ignoreCase);

}  // namespace qov::engine
