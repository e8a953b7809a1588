#include "platform/core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace qov::platform {

std::error_code ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    std::optional<mode_t> mode) {
  const auto fromErrno = [] { return std::error_code(errno, std::generic_category()); };
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (!mode) {
    struct stat original {};
    if (::stat(file.c_str(), &original) == 0) mode = original.st_mode & 07777;
  }
  // A random name rather than a fixed one: two writers of the same file must not share it.
  std::random_device random;
  int fd = -1;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder / ("." + file.filename().string() + "." + std::to_string(random()) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return fromErrno();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  std::error_code result;
  if (mode && ::fchmod(fd, *mode) != 0) result = fromErrno();
  while (!result && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) result = fromErrno();
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!result && ::fsync(fd) != 0) result = fromErrno();
  if (::close(fd) != 0 && !result) result = fromErrno();
  if (!result && ::rename(temp.c_str(), file.c_str()) != 0) result = fromErrno();
  if (result) ::unlink(temp.c_str());
  return result;
}

}  // namespace qov::platform
