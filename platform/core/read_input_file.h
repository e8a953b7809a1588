#pragma once
// Reading a whole input file named on a tool's command line.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace qov::platform {

// The bytes of `file`, which must be a regular file of at most `limit` bytes: a pipe, a device, a
// socket or a folder is refused at once (EINVAL), never waited for or read without end; a larger
// file, or one that grows past the limit while read, is refused (EFBIG). Other failures hold the
// errno value.
std::error_code ReadInputFile(const std::filesystem::path& file, std::uint64_t limit,
                              std::string& bytes);

// The error's text for a message: "not a regular file", "larger than N bytes" or the system's.
std::string InputFileErrorText(const std::error_code& error, std::uint64_t limit);

}  // namespace qov::platform
