#include "platform/core/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/core/process_tag.h"
#include "platform/faults/faults.h"

namespace qov::platform {
namespace {

std::error_code FromErrno() { return std::error_code(errno, std::generic_category()); }

// Writes all the bytes, flushes them to disk and closes the descriptor.
std::error_code WriteAllAndClose(int fd, std::string_view bytes) {
  std::error_code result;
  while (!result && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno != EINTR) result = FromErrno();
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!result && ::fsync(fd) != 0) result = FromErrno();
  if (::close(fd) != 0 && !result) result = FromErrno();
  return result;
}

// The fault a QOV_FAULTS rule stages for writing `size` bytes to the file; `faultName` empty
// names it by its host path (faults.h).
std::error_code InjectedFault(const std::filesystem::path& file, std::string_view faultName,
                              std::size_t size) {
  if (!AnyFaults()) return {};
  const std::optional<Fault> fault =
      faultName.empty() ? FindFaultForHostPath(file) : FindFault(faultName);
  if (!fault) return {};
  switch (fault->kind) {
    case FaultKind::AccessDenied:
      return std::make_error_code(std::errc::permission_denied);
    case FaultKind::InUse:
      return std::make_error_code(std::errc::device_or_resource_busy);
    case FaultKind::DiskFull:
      return size > fault->arg ? std::make_error_code(std::errc::no_space_on_device)
                               : std::error_code();
    case FaultKind::Slow:
      Stall(*fault);
      return {};
  }
  return {};
}

// The temporary files of the file's earlier writers whose process has ended (a killed run's):
// ".NAME.<tag>.<n>.tmp" beside it.
void RemoveDeadWritersFiles(const std::filesystem::path& folder, const std::string& fileName) {
  const std::string prefix = "." + fileName + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        !name.ends_with(".tmp")) {
      continue;
    }
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t dot = middle.find('.');
    if (dot == std::string::npos || IsTaggedProcessAlive(middle.substr(0, dot))) continue;
    std::error_code removeError;
    if (it->is_regular_file(removeError)) std::filesystem::remove(it->path(), removeError);
  }
}

}  // namespace

std::error_code ReplaceFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    std::optional<mode_t> mode, std::string_view faultName) {
  if (const std::error_code fault = InjectedFault(file, faultName, bytes.size())) return fault;
  // The rename would put a plain file in the place of a device, a pipe or a socket.
  if (struct stat existing{}; ::lstat(file.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
                              !S_ISLNK(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (!mode) {
    struct stat original {};
    if (::stat(file.c_str(), &original) == 0) mode = original.st_mode & 07777;
  }
  RemoveDeadWritersFiles(folder, file.filename().string());
  // A name of its own (the process's tag and a random number): two writers of the same file must
  // not share it, and a later writer can tell a dead one's from a live one's.
  const std::string tag = OwnProcessTag();
  std::random_device random;
  int fd = -1;
  std::filesystem::path temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder /
           ("." + file.filename().string() + "." + tag + "." + std::to_string(random()) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return FromErrno();
  }
  if (fd < 0) return std::make_error_code(std::errc::file_exists);

  std::error_code result;
  if (mode && ::fchmod(fd, *mode) != 0) {
    result = FromErrno();
    ::close(fd);
  } else {
    result = WriteAllAndClose(fd, bytes);
  }
  if (!result && ::rename(temp.c_str(), file.c_str()) != 0) result = FromErrno();
  if (result) ::unlink(temp.c_str());
  return result;
}

void RemoveDeadWritersFiles(const std::filesystem::path& file) {
  RemoveDeadWritersFiles(file.has_parent_path() ? file.parent_path() : ".",
                         file.filename().string());
}

std::error_code OverwriteFileContents(const std::filesystem::path& file, std::string_view bytes) {
  if (const std::error_code fault = InjectedFault(file, {}, bytes.size())) return fault;
  const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return FromErrno();
  return WriteAllAndClose(fd, bytes);
}

}  // namespace qov::platform
