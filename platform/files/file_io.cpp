#include "platform/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/faults/faults.h"
#include "platform/files/attributes.h"
#include "platform/files/internal.h"
#include "platform/files/late_closes.h"
#include "platform/files/path_mapper.h"

namespace qov::platform {
namespace fs = std::filesystem;
using files_detail::MapTarget;
using files_detail::MissingError;
using files_detail::Target;

namespace {

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool LStat(const fs::path& host, struct stat& info) { return lstat(host.c_str(), &info) == 0; }

// The checks a writer or a delete meets on an existing file: read-only, then in use.
WinError CheckWritable(const fs::path& host, const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return kErrorAccessDenied;
  if (!S_ISLNK(info.st_mode) && IsReadOnlyMode(info.st_mode)) return kErrorAccessDenied;
  if (IsHostFileInUse(host)) return kErrorSharingViolation;
  return kErrorSuccess;
}

WinError WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return WinErrorFromErrno(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return kErrorSuccess;
}

// Copies the bytes of one open file into another, then the source's attributes and times.
WinError CopyContent(File& source, File& target) {
  std::string buffer(1 << 16, '\0');
  while (true) {
    std::size_t got = 0;
    if (const WinError result = source.Read(buffer.data(), buffer.size(), got);
        result != kErrorSuccess) {
      return result;
    }
    if (got == 0) break;
    if (const WinError result = target.Write(std::string_view(buffer.data(), got));
        result != kErrorSuccess) {
      return result;
    }
  }
  struct stat info {};
  if (fstat(source.Descriptor(), &info) == 0) {
    const timespec times[2] = {info.st_atim, info.st_mtim};
    futimens(target.Descriptor(), times);  // CopyFile keeps the last-write time
  }
  return kErrorSuccess;
}

WinError CopyAttributes(const fs::path& from, const fs::path& to) {
  std::uint32_t attributes = 0;
  if (const WinError result = GetHostFileAttributes(from, attributes); result != kErrorSuccess) {
    return result;
  }
  attributes &= ~kFileAttributeNormal;
  return SetHostFileAttributes(to, attributes | kFileAttributeArchive);
}

// Windows knows a program by its name, Linux by its execute bits: a copied program stays one.
void KeepProgramBits(const fs::path& from, const fs::path& to) {
  struct stat source {};
  struct stat target {};
  if (::stat(from.c_str(), &source) != 0 || (source.st_mode & 0111) == 0) return;
  if (::stat(to.c_str(), &target) != 0) return;
  ::chmod(to.c_str(), (target.st_mode | (source.st_mode & 0111)) & 07777);
}

// rmdir's failure: POSIX lets a non-empty folder give EEXIST as well as ENOTEMPTY.
WinError RemoveDirectoryError(int error) {
  return error == ENOTEMPTY || error == EEXIST ? kErrorDirNotEmpty : WinErrorFromErrno(error);
}

}  // namespace

WinError WinErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return kErrorSuccess;
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    case EEXIST:
      return kErrorFileExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrorDiskFull;
    case ENOTEMPTY:
      return kErrorDirNotEmpty;
    case EXDEV:
      return kErrorNotSameDevice;
    case EBUSY:
    case ETXTBSY:
      return kErrorSharingViolation;
    case ENAMETOOLONG:
    case ELOOP:
    case EILSEQ:
      return kErrorInvalidName;
    case EINVAL:
      return kErrorInvalidParameter;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    case EBADF:
      return kErrorInvalidHandle;
    case EIO:
      return kErrorWriteFault;
    default:
      return kErrorGenFailure;
  }
}

DiskFullBudget::DiskFullBudget(std::string_view windowsPath) {
  if (windowsPath.empty()) return;
  if (const auto fault = FindFault(windowsPath); fault && fault->kind == FaultKind::DiskFull) {
    limited_ = true;
    left_ = fault->arg;
  }
}

std::size_t DiskFullBudget::Take(std::size_t wanted) {
  if (!limited_) return wanted;
  const std::size_t allowed = wanted < left_ ? wanted : static_cast<std::size_t>(left_);
  left_ -= allowed;
  return allowed;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      hostPath_(std::move(other.hostPath_)),
      windowsPath_(std::move(other.windowsPath_)),
      budget_(other.budget_),
      sizeAtOpen_(other.sizeAtOpen_),
      timesAtOpen_(other.timesAtOpen_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    hostPath_ = std::move(other.hostPath_);
    windowsPath_ = std::move(other.windowsPath_);
    budget_ = other.budget_;
    sizeAtOpen_ = other.sizeAtOpen_;
    timesAtOpen_ = other.timesAtOpen_;
  }
  return *this;
}

WinError File::Open(std::string_view windowsPath, FileAccess access, FileDisposition disposition,
                    File& file) {
  Target target;
  // A file read is most often there as spelled: opened by that path, it needs no look-up of the
  // path first, and is the file the look-up would have found. Anything else takes the look-up.
  if (access == FileAccess::Read && disposition == FileDisposition::OpenExisting &&
      files_detail::SpelledTarget(windowsPath, target) == kErrorSuccess) {
    // O_NONBLOCK: a pipe found there would hold the open until another process opened its other
    // end.
    const int fd = ::open(target.host.c_str(), O_CLOEXEC | O_NOCTTY | O_RDONLY | O_NONBLOCK);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      if (const WinError fault = CheckFault(target.windows); fault != kErrorSuccess) {
        ::close(fd);
        return fault;
      }
      file = AdoptRegular(fd, O_RDONLY, info, std::move(target.host), std::move(target.windows),
                          access);
      return kErrorSuccess;
    }
    if (fd >= 0) ::close(fd);
  }
  if (const WinError result = MapTarget(windowsPath, target, false); result != kErrorSuccess)
    return result;
  return OpenMapped(std::move(target.windows), std::move(target.host), access, disposition, file);
}

WinError File::OpenMapped(std::string windowsPath, fs::path hostPath, FileAccess access,
                          FileDisposition disposition, File& file) {
  if (const WinError fault = CheckFault(windowsPath); fault != kErrorSuccess) return fault;
  Target target{std::move(hostPath), std::move(windowsPath)};
  // A file read that is there, or made where none was, needs one look-up of its path; anything
  // else (or a failure) takes the checks below, which give the answer they always gave.
  const bool readExisting =
      access == FileAccess::Read && disposition == FileDisposition::OpenExisting;
  const bool makeNew =
      access != FileAccess::Read &&
      (disposition == FileDisposition::CreateNew || disposition == FileDisposition::CreateAlways ||
       disposition == FileDisposition::OpenAlways);
  if (readExisting || makeNew) {
    const int mode = access == FileAccess::Read    ? O_RDONLY
                     : access == FileAccess::Write ? O_WRONLY
                                                   : O_RDWR;
    // O_EXCL: made here, so no file was there to check, and no link was followed. O_NONBLOCK,
    // for a file read: a pipe found there would hold the open until another process opened its
    // other end (a file made is never a pipe, and goes without the two calls that clear it).
    const int fd =
        ::open(target.host.c_str(),
               O_CLOEXEC | O_NOCTTY | mode | (makeNew ? O_CREAT | O_EXCL : O_NONBLOCK), 0644);
    if (fd >= 0 && makeNew) {
      file = Adopt(fd, std::move(target.host), std::move(target.windows), access);
      return kErrorSuccess;
    }
    if (fd >= 0) {
      struct stat info {};
      if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        file =
            AdoptRegular(fd, mode, info, std::move(target.host), std::move(target.windows), access);
        return kErrorSuccess;
      }
      ::close(fd);
    }
  }
  const bool writing = access != FileAccess::Read || disposition == FileDisposition::CreateAlways ||
                       disposition == FileDisposition::TruncateExisting;
  struct stat info {};
  const bool exists = stat(target.host.c_str(), &info) == 0;
  if (exists) {
    // A folder, or a pipe, socket or device where a file is expected: its reader or writer
    // would wait or read for ever.
    if (!S_ISREG(info.st_mode)) return kErrorAccessDenied;
    if (disposition == FileDisposition::CreateNew) return kErrorFileExists;
    if (writing) {
      if (const WinError result = CheckWritable(target.host, info); result != kErrorSuccess) {
        return result;
      }
    }
  } else if (disposition == FileDisposition::OpenExisting ||
             disposition == FileDisposition::TruncateExisting) {
    return MissingError(target.host);
  }

  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
  switch (disposition) {
    case FileDisposition::CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case FileDisposition::CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case FileDisposition::OpenExisting:
      break;
    case FileDisposition::OpenAlways:
      flags |= O_CREAT;
      break;
    case FileDisposition::TruncateExisting:
      flags |= O_TRUNC;
      break;
  }
  // Truncating needs write access on Linux; Windows asks for it too, so a read-only handle
  // with a truncating disposition is a caller error.
  if ((flags & O_TRUNC) && access == FileAccess::Read) return kErrorInvalidParameter;
  if (!exists && (flags & O_CREAT)) {
    // A link to nothing is never followed to make its target, which may lie anywhere: the new
    // file takes the link's place, as it takes the place of a link to a file.
    struct stat link {};
    if (LStat(target.host, link) && S_ISLNK(link.st_mode) && !(flags & O_EXCL) &&
        ::unlink(target.host.c_str()) != 0 && errno != ENOENT) {
      return WinErrorFromErrno(errno);
    }
    flags |= O_NOFOLLOW;
  }
  const int fd = ::open(target.host.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == ENOENT) return MissingError(target.host);
    return WinErrorFromErrno(errno);
  }
  file = Adopt(fd, std::move(target.host), std::move(target.windows), access);
  return kErrorSuccess;
}

File File::Adopt(int fd, fs::path hostPath, std::string windowsPath, FileAccess access) {
  File opened;
  opened.fd_ = fd;
  opened.hostPath_ = std::move(hostPath);
  opened.windowsPath_ = std::move(windowsPath);
  if (access != FileAccess::Read) opened.budget_ = DiskFullBudget(opened.windowsPath_);
  return opened;
}

File File::AdoptRegular(int fd, int mode, const struct stat& info, fs::path hostPath,
                        std::string windowsPath, FileAccess access) {
  // The status flags as opened, but O_NONBLOCK (the access mode is not changed by it). A file
  // read that gives no size may be a kernel's endless one (/proc/kmsg): it keeps O_NONBLOCK, so
  // that a read with nothing to give fails instead of waiting.
  if (info.st_size > 0 || access != FileAccess::Read) ::fcntl(fd, F_SETFL, mode);
  File file = Adopt(fd, std::move(hostPath), std::move(windowsPath), access);
  file.sizeAtOpen_ = static_cast<std::uint64_t>(info.st_size);
  file.timesAtOpen_ = {info.st_atim, info.st_mtim};
  return file;
}

WinError File::CreateExclusive(std::string_view windowsPath, bool executable, File& file) {
  Target target;
  if (const WinError result = MapTarget(windowsPath, target); result != kErrorSuccess)
    return result;
  const mode_t mode = executable ? 0700 : 0600;
  const int fd = ::open(target.host.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) {
    if (errno == ENOENT) return MissingError(target.host);
    return WinErrorFromErrno(errno);
  }
  File opened;
  opened.fd_ = fd;
  opened.hostPath_ = std::move(target.host);
  opened.windowsPath_ = std::move(target.windows);
  opened.budget_ = DiskFullBudget(opened.windowsPath_);
  file = std::move(opened);
  return kErrorSuccess;
}

WinError File::Read(void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  while (true) {
    const ssize_t result = ::read(fd_, buffer, size);
    if (result >= 0) {
      got = static_cast<std::size_t>(result);
      return kErrorSuccess;
    }
    if (errno != EINTR) return WinErrorFromErrno(errno);
  }
}

WinError File::Write(std::string_view bytes) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const std::size_t allowed = budget_.Take(bytes.size());
  if (const WinError result = WriteAll(fd_, bytes.data(), allowed); result != kErrorSuccess) {
    return result;
  }
  return allowed < bytes.size() ? kErrorDiskFull : kErrorSuccess;
}

WinError File::Seek(std::uint64_t offset) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return WinErrorFromErrno(errno);
  return kErrorSuccess;
}

WinError File::Size(std::uint64_t& size) const {
  if (fd_ < 0) return kErrorInvalidHandle;
  struct stat info {};
  if (fstat(fd_, &info) != 0) return WinErrorFromErrno(errno);
  size = static_cast<std::uint64_t>(info.st_size);
  return kErrorSuccess;
}

WinError File::Flush() {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (::fsync(fd_) != 0 && errno != EINVAL) return WinErrorFromErrno(errno);
  return kErrorSuccess;
}

WinError File::Close() {
  if (fd_ < 0) return kErrorSuccess;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return WinErrorFromErrno(errno);
  return kErrorSuccess;
}

WinError ReadWholeFile(std::string_view windowsPath, std::string& bytes) {
  File file;
  if (const WinError result =
          File::Open(windowsPath, FileAccess::Read, FileDisposition::OpenExisting, file);
      result != kErrorSuccess) {
    return result;
  }
  std::string content;
  // Room for the whole file at once: growing by doubling would hold a large file's bytes twice
  // while it is copied. It may still grow (or be shorter) by the time it is read.
  std::uint64_t size = file.SizeAtOpen();
  if (size == 0 && file.Size(size) != kErrorSuccess) size = 0;
  if (size < (std::uint64_t{1} << 32)) {
    content.reserve(static_cast<std::size_t>(size));
  }
  // A file that gives no size (the kernel's files under /proc and /sys) is read up to a bound:
  // some never end.
  const std::uint64_t limit = size > 0 ? UINT64_MAX : kUnsizedFileReadLimit;
  char buffer[1 << 14];
  while (true) {
    std::size_t got = 0;
    if (const WinError result = file.Read(buffer, sizeof buffer, got); result != kErrorSuccess) {
      return result;
    }
    if (got == 0) break;
    if (content.size() + got > limit) return kErrorAccessDenied;
    content.append(buffer, got);
  }
  bytes = std::move(content);
  return kErrorSuccess;
}

WinError WriteWholeFile(std::string_view windowsPath, std::string_view bytes, FileReaders readers) {
  File file;
  if (const WinError result =
          File::Open(windowsPath, FileAccess::Write, FileDisposition::CreateAlways, file);
      result != kErrorSuccess) {
    return result;
  }
  if (readers == FileReaders::OwnerOnly && ::fchmod(file.Descriptor(), 0600) != 0)
    return WinErrorFromErrno(errno);
  if (const WinError result = file.Write(bytes); result != kErrorSuccess) return result;
  return file.Close();
}

WinError DeleteFile(std::string_view windowsPath) {
  Target target;
  if (const WinError result = MapTarget(windowsPath, target, false); result != kErrorSuccess)
    return result;
  return DeleteFileMapped(target.windows, target.host);
}

WinError DeleteFileMapped(std::string_view windowsPath, const fs::path& hostPath,
                          AttributeBatch* attributes) {
  if (const WinError fault = CheckFault(windowsPath); fault != kErrorSuccess) return fault;
  struct stat info {};
  if (!LStat(hostPath, info)) return MissingError(hostPath);
  if (const WinError result = CheckWritable(hostPath, info); result != kErrorSuccess) {
    return result;
  }
  if (::unlink(hostPath.c_str()) != 0) return WinErrorFromErrno(errno);
  if (attributes) {
    attributes->Forget(hostPath);
  } else {
    ForgetHostFileAttributes(hostPath);
  }
  return kErrorSuccess;
}

WinError MoveFile(std::string_view from, std::string_view to, bool replaceExisting,
                  bool copyAllowed) {
  Target source;
  if (const WinError result = MapTarget(from, source); result != kErrorSuccess) return result;
  Target destination;
  if (const WinError result = MapTarget(to, destination); result != kErrorSuccess) return result;
  struct stat sourceInfo {};
  if (!LStat(source.host, sourceInfo)) return MissingError(source.host);

  struct stat targetInfo {};
  if (LStat(destination.host, targetInfo)) {
    const bool sameFile =
        targetInfo.st_dev == sourceInfo.st_dev && targetInfo.st_ino == sourceInfo.st_ino;
    if (sameFile) {
      // A change of case only: the lookup found the source itself; rename to the name as given.
      std::string given(to);
      const size_t separator = given.find_last_of("\\/");
      destination.host = destination.host.parent_path() /
                         (separator == std::string::npos ? given : given.substr(separator + 1));
      if (destination.host == source.host) return kErrorSuccess;
    } else {
      if (!replaceExisting) return kErrorAlreadyExists;
      if (S_ISDIR(sourceInfo.st_mode)) return kErrorAccessDenied;
      if (const WinError result = CheckWritable(destination.host, targetInfo);
          result != kErrorSuccess) {
        return result;
      }
    }
  }
  if (::rename(source.host.c_str(), destination.host.c_str()) == 0) {
    MoveHostFileAttributes(source.host, destination.host);
    return kErrorSuccess;
  }
  if (errno == ENOENT) return MissingError(destination.host);
  if (errno != EXDEV) return WinErrorFromErrno(errno);
  if (!copyAllowed || S_ISDIR(sourceInfo.st_mode)) return kErrorNotSameDevice;
  if (const WinError result = CopyFile(from, to, false); result != kErrorSuccess) return result;
  std::uint32_t attributes = 0;
  if (GetHostFileAttributes(source.host, attributes) == kErrorSuccess &&
      (attributes & kFileAttributeReadOnly)) {
    SetHostFileAttributes(source.host, attributes & ~kFileAttributeReadOnly);
  }
  if (::unlink(source.host.c_str()) != 0) return WinErrorFromErrno(errno);
  ForgetHostFileAttributes(source.host);
  return kErrorSuccess;
}

WinError FlushFiles(std::span<const std::string> windowsPaths) {
  WinError result = kErrorSuccess;
  const auto keep = [&](WinError error) {
    if (result == kErrorSuccess) result = error;
  };
  std::vector<int> fds;
  std::set<fs::path> folders;
  for (const std::string& path : windowsPaths) {
    fs::path host;
    if (const WinError error = ToHostPath(path, host); error != kErrorSuccess) {
      keep(error);
      continue;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      if (errno != ENOENT) keep(WinErrorFromErrno(errno));
      continue;
    }
    // Only a start: the waits come after every file's writeback is under way.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    fds.push_back(fd);
    folders.insert(host.parent_path());
  }
  for (const int fd : fds) {
    if (::fdatasync(fd) != 0 && errno != EINVAL) keep(WinErrorFromErrno(errno));
    ::close(fd);
  }
  for (const fs::path& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      keep(WinErrorFromErrno(errno));
      continue;
    }
    if (::fsync(fd) != 0 && errno != EINVAL) keep(WinErrorFromErrno(errno));
    ::close(fd);
  }
  return result;
}

WinError CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
  File source;
  if (const WinError result =
          File::Open(from, FileAccess::Read, FileDisposition::OpenExisting, source);
      result != kErrorSuccess) {
    return result;
  }
  if (!failIfExists) {
    // Onto itself (by any name or link): the target is held open as the source, and opening it
    // for writing would truncate the one file first. It stays whole, as Windows leaves it.
    Target named;
    struct stat targetInfo {};
    struct stat sourceInfo {};
    if (MapTarget(to, named, false) == kErrorSuccess &&
        stat(named.host.c_str(), &targetInfo) == 0 &&
        fstat(source.Descriptor(), &sourceInfo) == 0 && targetInfo.st_dev == sourceInfo.st_dev &&
        targetInfo.st_ino == sourceInfo.st_ino) {
      return kErrorSharingViolation;
    }
  }
  File target;
  if (const WinError result = File::Open(
          to, FileAccess::Write,
          failIfExists ? FileDisposition::CreateNew : FileDisposition::CreateAlways, target);
      result != kErrorSuccess) {
    return result;
  }
  WinError result = CopyContent(source, target);
  if (result == kErrorSuccess) result = target.Close();
  if (result != kErrorSuccess) {
    // A half-copied file must not pass for the real one.
    target.Close();
    ::unlink(target.HostPath().c_str());
    return result;
  }
  KeepProgramBits(source.HostPath(), target.HostPath());
  CopyAttributes(source.HostPath(), target.HostPath());
  return kErrorSuccess;
}

WinError CreateDirectory(std::string_view windowsPath) {
  Target target;
  if (const WinError result = MapTarget(windowsPath, target, false); result != kErrorSuccess)
    return result;
  return CreateDirectoryMapped(target.windows, target.host);
}

WinError CreateDirectoryMapped(std::string_view windowsPath, const fs::path& hostPath) {
  if (const WinError fault = CheckFault(windowsPath); fault != kErrorSuccess) return fault;
  if (::mkdir(hostPath.c_str(), 0755) != 0) {
    if (errno == EEXIST) return kErrorAlreadyExists;
    if (errno == ENOENT || errno == ENOTDIR) return kErrorPathNotFound;
    return WinErrorFromErrno(errno);
  }
  return kErrorSuccess;
}

WinError CreateDirectories(std::string_view windowsPath) {
  Target target;
  if (const WinError result = MapTarget(windowsPath, target); result != kErrorSuccess)
    return result;
  // Most folders made are there already, or new in a folder that is: one look-up each. Anything
  // else takes the walk from the drive's root, which gives the answer the walk always gave.
  struct stat found {};
  if (stat(target.host.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) return kErrorSuccess;
  if (::mkdir(target.host.c_str(), 0755) == 0) return kErrorSuccess;
  const auto drive = FindDrive(target.windows[0]);
  if (!drive) return kErrorPathNotFound;
  fs::path current = drive->root;
  const fs::path relative = target.host.lexically_relative(drive->root);
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    struct stat info {};
    if (stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return kErrorAlreadyExists;
      continue;
    }
    if (::mkdir(current.c_str(), 0755) != 0 && errno != EEXIST) return WinErrorFromErrno(errno);
  }
  return kErrorSuccess;
}

WinError RemoveDirectory(std::string_view windowsPath) {
  Target target;
  if (const WinError result = MapTarget(windowsPath, target); result != kErrorSuccess)
    return result;
  struct stat info {};
  if (!LStat(target.host, info)) return MissingError(target.host);
  if (!S_ISDIR(info.st_mode)) return kErrorDirectory;
  // A folder is no link: its lstat is its stat.
  if (HostFileAttributes(target.host, info) & kFileAttributeReadOnly) return kErrorAccessDenied;
  if (::rmdir(target.host.c_str()) != 0) {
    return RemoveDirectoryError(errno);
  }
  ForgetHostFileAttributes(target.host);
  return kErrorSuccess;
}

namespace {

// What RemoveDirectory answers, past the fault rules, before it removes a folder a caller mapped;
// kErrorSuccess when the folder may go. Its kept attributes are read in `attributes` when given.
WinError CheckMappedFolderOnDisk(const fs::path& hostPath, AttributeBatch* attributes) {
  struct stat info {};
  if (!LStat(hostPath, info)) return MissingError(hostPath);
  if (!S_ISDIR(info.st_mode)) return kErrorDirectory;
  // A folder is no link: its lstat is its stat.
  const std::uint32_t kept =
      attributes ? attributes->Attributes(hostPath, info) : HostFileAttributes(hostPath, info);
  return kept & kFileAttributeReadOnly ? kErrorAccessDenied : kErrorSuccess;
}

// A folder's block is freed when its inode goes, which rmdir does while it holds the parent
// folder; on a disk mounted with discard that waits for the device, one folder after the other.
// Held open, a removed folder goes at its last close instead, on the closing threads.
WinError RemoveHeldOpen(const fs::path& hostPath, LateCloses& closes) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (::rmdir(hostPath.c_str()) != 0) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    return RemoveDirectoryError(error);
  }
  closes.Close(fd);
  return kErrorSuccess;
}

// The parent of a batch's folders, opened (O_PATH) once for the run of folders that share it, so
// that each is looked at and removed by its name alone instead of by its whole path, several
// times over. One at a time: a batch of folders in as many parents holds no more descriptors.
class OpenParent {
 public:
  OpenParent() = default;
  OpenParent(const OpenParent&) = delete;
  OpenParent& operator=(const OpenParent&) = delete;
  ~OpenParent() { Close(); }
  // The parent's descriptor; -1 when it cannot be opened.
  int Of(std::string_view parent) {
    if (parent != path_) {
      Close();
      path_ = parent;
      fd_ = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return fd_;
  }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string path_;
  int fd_ = -1;
};

// The folder of a batch removed by its name in its open parent: opened first, then looked at and
// read through its descriptor and removed from its parent. None when the folder cannot be opened
// for a reason its whole path must answer.
std::optional<WinError> RemoveByName(const fs::path& hostPath, OpenParent& openParent,
                                     LateCloses& closes, AttributeBatch& attributes) {
  const std::string& path = hostPath.native();
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == path.size()) return std::nullopt;
  const int parent = openParent.Of(std::string_view(path).substr(0, slash));
  if (parent < 0) return std::nullopt;
  const char* name = path.c_str() + slash + 1;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Not a folder (a file, or a link that is never removed as a folder).
    if (errno == ENOTDIR || errno == ELOOP) return kErrorDirectory;
    if (errno == ENOENT) return MissingError(hostPath);
    return std::nullopt;
  }
  const std::optional<std::uint32_t> kept = attributes.FolderAttributes(fd, hostPath);
  if (!kept) {
    ::close(fd);
    return std::nullopt;
  }
  if (*kept & kFileAttributeReadOnly) {
    ::close(fd);
    return kErrorAccessDenied;
  }
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
    const int error = errno;
    ::close(fd);
    return RemoveDirectoryError(error);
  }
  closes.Close(fd);
  return kErrorSuccess;
}

}  // namespace

WinError RemoveDirectoryMapped(std::string_view windowsPath, const fs::path& hostPath,
                               LateCloses& closes, AttributeBatch* attributes) {
  if (const WinError fault = CheckFault(windowsPath); fault != kErrorSuccess) return fault;
  if (const WinError error = CheckMappedFolderOnDisk(hostPath, attributes);
      error != kErrorSuccess) {
    return error;
  }
  if (const WinError error = RemoveHeldOpen(hostPath, closes); error != kErrorSuccess) {
    return error;
  }
  if (attributes) {
    attributes->Forget(hostPath);
  } else {
    ForgetHostFileAttributes(hostPath);
  }
  return kErrorSuccess;
}

std::vector<WinError> RemoveDirectoriesMapped(const std::vector<MappedFolder>& folders,
                                              LateCloses* closes) {
  std::vector<WinError> results;
  results.reserve(folders.size());
  AttributeBatch attributes;
  OpenParent parent;
  std::optional<LateCloses> own;
  LateCloses& closing = closes ? *closes : own.emplace();
  for (const MappedFolder& folder : folders) {
    WinError result = CheckFault(folder.windows);
    if (result == kErrorSuccess) {
      const std::optional<WinError> byName = RemoveByName(folder.host, parent, closing, attributes);
      if (byName) {
        result = *byName;
      } else if (result = CheckMappedFolderOnDisk(folder.host, &attributes);
                 result == kErrorSuccess) {
        result = RemoveHeldOpen(folder.host, closing);
      }
    }
    if (result == kErrorSuccess) attributes.Forget(folder.host);
    results.push_back(result);
  }
  if (own) own->Wait();
  return results;
}

bool IsFileInUse(std::string_view windowsPath) {
  Target target;
  if (MapTarget(windowsPath, target, false) != kErrorSuccess) return false;
  if (const auto fault = FindFault(target.windows); fault && fault->kind == FaultKind::InUse) {
    return true;
  }
  return IsHostFileInUse(target.host);
}

bool IsHostFileInUse(const fs::path& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  const bool inUse = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return inUse;
}

FileInUseLock::~FileInUseLock() { Release(); }

FileInUseLock::FileInUseLock(FileInUseLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileInUseLock& FileInUseLock::operator=(FileInUseLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WinError FileInUseLock::Lock(const fs::path& hostPath) {
  Release();
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? MissingError(hostPath) : WinErrorFromErrno(errno);
  struct flock lock {};
  lock.l_type = F_RDLCK;  // shared: several runners of one file do not exclude each other
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EAGAIN || error == EACCES ? kErrorSharingViolation : WinErrorFromErrno(error);
  }
  fd_ = fd;
  return kErrorSuccess;
}

void FileInUseLock::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

ExclusiveFileLock::~ExclusiveFileLock() { Release(); }

ExclusiveFileLock::ExclusiveFileLock(ExclusiveFileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), host_(std::move(other.host_)) {}

ExclusiveFileLock& ExclusiveFileLock::operator=(ExclusiveFileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
  }
  return *this;
}

WinError ExclusiveFileLock::Acquire(std::string_view windowsPath) {
  if (const auto fault = FindFault(windowsPath); fault && fault->kind == FaultKind::InUse) {
    return kErrorSharingViolation;
  }
  fs::path host;
  if (const WinError error = ToHostPath(windowsPath, host); error != kErrorSuccess) return error;
  return AcquireHost(host);
}

WinError ExclusiveFileLock::AcquireHost(const fs::path& hostPath) {
  Release();
  // The holder before may delete the file between this open and this lock: the lock then sits
  // on a file nobody else finds, so the file is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return errno == ENOENT ? MissingError(hostPath) : WinErrorFromErrno(errno);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      ::close(fd);
      return error == EAGAIN || error == EACCES ? kErrorSharingViolation : WinErrorFromErrno(error);
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(hostPath.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      host_ = hostPath;
      return kErrorSuccess;
    }
    ::close(fd);
  }
  return kErrorSharingViolation;
}

void ExclusiveFileLock::ReleaseAndDelete() {
  if (fd_ < 0) return;
  ::unlink(host_.c_str());
  Release();
}

void ExclusiveFileLock::Release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  host_.clear();
}

}  // namespace qov::platform
