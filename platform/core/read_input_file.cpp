#include "platform/core/read_input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/unique_fd.h"

namespace qov::platform {

std::error_code ReadInputFile(const std::filesystem::path& file, std::uint64_t limit,
                              std::string& bytes) {
  // O_NONBLOCK: the open of a pipe with no writer returns at once, to be refused below.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.Valid()) return {errno, std::generic_category()};
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) return {errno, std::generic_category()};
  if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::invalid_argument);
  if (static_cast<std::uint64_t>(info.st_size) > limit)
    return std::make_error_code(std::errc::file_too_large);
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 14];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {errno, std::generic_category()};
    if (got == 0) break;
    if (content.size() + static_cast<std::size_t>(got) > limit)
      return std::make_error_code(std::errc::file_too_large);
    content.append(buffer, static_cast<std::size_t>(got));
  }
  bytes = std::move(content);
  return {};
}

std::string InputFileErrorText(const std::error_code& error, std::uint64_t limit) {
  if (error == std::errc::invalid_argument) return "not a regular file";
  if (error == std::errc::file_too_large) return "larger than " + std::to_string(limit) + " bytes";
  return error.message();
}

}  // namespace qov::platform
