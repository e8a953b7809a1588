#pragma once
// Files of the emulated machine opened, written, moved and deleted by Windows path, with the
// Windows rules the callers rely on (root cannot override them here, since CI runs as root):
// a read-only file cannot be opened for writing or deleted (kErrorAccessDenied); a file another
// process holds as "running" (FileInUseLock) cannot be opened for writing or deleted
// (kErrorSharingViolation) but can be renamed. QOV_FAULTS rules on the Windows path apply to
// every open, write, create, move and delete: access_denied, in_use, slow, and disk_full:N, which
// lets N bytes be written through a handle and then fails with kErrorDiskFull.

#include <sys/stat.h>
#include <time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

class AttributeBatch;
class LateCloses;

// errno -> the Win32 error the matching Windows call reports.
WinError WinErrorFromErrno(int error);

enum class FileAccess { Read, Write, ReadWrite };

// CreateFile's dispositions, with its numbers.
enum class FileDisposition {
  CreateNew = 1,         // fails with kErrorFileExists when the file exists
  CreateAlways = 2,      // creates or truncates
  OpenExisting = 3,      // fails with kErrorFileNotFound when missing
  OpenAlways = 4,        // opens or creates
  TruncateExisting = 5,  // opens and truncates; must exist
};

// Counts the bytes written to one Windows path against a disk_full:N fault covering it.
class DiskFullBudget {
 public:
  DiskFullBudget() = default;  // unlimited
  explicit DiskFullBudget(std::string_view windowsPath);
  // How many of `wanted` bytes may still be written; they count as written.
  std::size_t Take(std::size_t wanted);
  bool Limited() const { return limited_; }

 private:
  bool limited_ = false;
  std::uint64_t left_ = 0;
};

// An open file (RAII). Move-only.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // CreateFile: parent folder missing -> kErrorPathNotFound; a folder, a pipe, a socket or a
  // device -> kErrorAccessDenied (never waited for).
  // New files get mode 0644 (less the umask).
  static WinError Open(std::string_view windowsPath, FileAccess access, FileDisposition disposition,
                       File& file);
  // Open for a caller that mapped the path itself (a folder mapped once with ToHostPath, and a
  // name it found there): the same rules, with `windowsPath` the normalized path that QOV_FAULTS
  // rules name and `hostPath` its host path.
  static WinError OpenMapped(std::string windowsPath, std::filesystem::path hostPath,
                             FileAccess access, FileDisposition disposition, File& file);

  // A file the program writes and then loads or runs: created only when nothing (not even a
  // link) is at the path, never through a link (O_EXCL|O_NOFOLLOW), mode 0700 when executable
  // else 0600. kErrorFileExists when something is there.
  static WinError CreateExclusive(std::string_view windowsPath, bool executable, File& file);

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::filesystem::path& HostPath() const { return hostPath_; }
  const std::string& WindowsPath() const { return windowsPath_; }

  // Reads up to `size` bytes at the current position; `got` 0 at the end of the file.
  WinError Read(void* buffer, std::size_t size, std::size_t& got);
  // Writes all bytes, or as many as a disk_full fault or a full disk allow and then
  // kErrorDiskFull.
  WinError Write(std::string_view bytes);
  WinError Seek(std::uint64_t offset);
  WinError Size(std::uint64_t& size) const;
  // The size a file opened to be read had then, when the open looked (0 when it did not).
  std::uint64_t SizeAtOpen() const { return sizeAtOpen_; }
  // Its last access and last write times then (none when the open did not look).
  const std::optional<std::array<struct timespec, 2>>& TimesAtOpen() const { return timesAtOpen_; }
  WinError Flush();  // to the disk (fsync)
  WinError Close();  // reports a failed close of a written file

 private:
  // The file of a descriptor just opened.
  static File Adopt(int fd, std::filesystem::path hostPath, std::string windowsPath,
                    FileAccess access);
  // The file of a descriptor just opened with O_NONBLOCK (and `mode`, its access mode), found a
  // regular file of status `info`; O_NONBLOCK is cleared.
  static File AdoptRegular(int fd, int mode, const struct stat& info,
                           std::filesystem::path hostPath, std::string windowsPath,
                           FileAccess access);

  int fd_ = -1;
  std::filesystem::path hostPath_;
  std::string windowsPath_;
  DiskFullBudget budget_;
  std::uint64_t sizeAtOpen_ = 0;
  std::optional<std::array<struct timespec, 2>> timesAtOpen_;
};

// Whole-file helpers over File. A file read that gives no size when opened (the kernel's files
// under /proc and /sys) is read without waiting: one with nothing to give yet fails
// (kErrorGenFailure), one of more than kUnsizedFileReadLimit bytes is kErrorAccessDenied. A file
// written for its owner only (it holds what a user typed) gets mode 0600, an existing one too,
// before a byte is written.
enum class FileReaders { Anyone, OwnerOnly };
inline constexpr std::uint64_t kUnsizedFileReadLimit = 16u << 20;
WinError ReadWholeFile(std::string_view windowsPath, std::string& bytes);
WinError WriteWholeFile(std::string_view windowsPath, std::string_view bytes,
                        FileReaders readers = FileReaders::Anyone);

// DeleteFile: kErrorFileNotFound, kErrorAccessDenied for a folder or a read-only file,
// kErrorSharingViolation for a file in use.
WinError DeleteFile(std::string_view windowsPath);
// The same for a caller that mapped the path itself: `windowsPath` normalized (what QOV_FAULTS
// rules name), `hostPath` its host path; with `attributes`, the file's kept attributes are
// forgotten in that batch (a removal of many files looks for the store once).
WinError DeleteFileMapped(std::string_view windowsPath, const std::filesystem::path& hostPath,
                          AttributeBatch* attributes = nullptr);

// MoveFileEx: without replaceExisting an existing target gives kErrorAlreadyExists; with it a
// read-only target gives kErrorAccessDenied and one in use kErrorSharingViolation. Across file
// systems the file is copied and the source deleted only with copyAllowed, otherwise
// kErrorNotSameDevice. Folders can be renamed (not copied). Attributes move with the file.
WinError MoveFile(std::string_view from, std::string_view to, bool replaceExisting = false,
                  bool copyAllowed = true);

// CopyFile: failIfExists and an existing target give kErrorFileExists. The target gets the
// source's attributes plus archive, and the disk_full budget of its own path.
WinError CopyFile(std::string_view from, std::string_view to, bool failIfExists);

// Makes the files (and their folders' entries) durable together: the writeback of all of them
// is started first and then waited for, so that one disk commit serves them all instead of one
// per file. A missing file is skipped; the first other error is returned after every file had
// its turn.
WinError FlushFiles(std::span<const std::string> windowsPaths);

// CreateDirectory: kErrorAlreadyExists, kErrorPathNotFound when the parent is missing.
WinError CreateDirectory(std::string_view windowsPath);
// The same for a caller that mapped the path itself: `windowsPath` normalized (what QOV_FAULTS
// rules name), `hostPath` its host path.
WinError CreateDirectoryMapped(std::string_view windowsPath, const std::filesystem::path& hostPath);
// Creates every missing level; succeeds when the folder is already there.
WinError CreateDirectories(std::string_view windowsPath);
// RemoveDirectory: kErrorDirNotEmpty, kErrorFileNotFound, kErrorAccessDenied for a read-only
// folder.
WinError RemoveDirectory(std::string_view windowsPath);
// RemoveDirectory for a folder a caller mapped itself (`windowsPath` normalized, as QOV_FAULTS
// rules name it; `hostPath` its host path), with the same answers. The folder is held open across
// its removal and `closes` lets go of it: its disk space is given back on their threads. With
// `attributes`, its kept attributes are read and forgotten in that batch.
WinError RemoveDirectoryMapped(std::string_view windowsPath, const std::filesystem::path& hostPath,
                               LateCloses& closes, AttributeBatch* attributes = nullptr);
// RemoveDirectory for many folders, in their order, that a caller mapped itself (`windows`
// normalized, as QOV_FAULTS rules name it; `host` its host path). The disk space of the removed
// folders is given back by a few threads at once (on some disks that waits for the device): by
// the time the call returns, or with `closes` on its threads, while the caller goes on.
// One result per folder.
struct MappedFolder {
  std::string windows;
  std::filesystem::path host;
};
std::vector<WinError> RemoveDirectoriesMapped(const std::vector<MappedFolder>& folders,
                                              LateCloses* closes = nullptr);

// True when a QOV_FAULTS in_use rule covers the path or another open of the file holds a
// FileInUseLock on it (in this process or another).
bool IsFileInUse(std::string_view windowsPath);
bool IsHostFileInUse(const std::filesystem::path& hostPath);

// Held by a stand-in while a file "runs" (a started program, a loaded library): a shared
// open-file-description lock on the whole file, so that other processes, and other opens in this
// one, see the file as in use until it is released or the holder ends. Move-only.
class FileInUseLock {
 public:
  FileInUseLock() = default;
  ~FileInUseLock();
  FileInUseLock(FileInUseLock&& other) noexcept;
  FileInUseLock& operator=(FileInUseLock&& other) noexcept;
  FileInUseLock(const FileInUseLock&) = delete;
  FileInUseLock& operator=(const FileInUseLock&) = delete;

  WinError Lock(const std::filesystem::path& hostPath);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A process's hold on a file that stands for it (the lock of a single-instance setup): an
// exclusive open-file-description lock on the file, created when missing. The system lets go of
// it when the holder ends, however it ends, so a file a killed holder left behind is free again.
// Move-only.
class ExclusiveFileLock {
 public:
  ExclusiveFileLock() = default;
  ~ExclusiveFileLock();
  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

  // kErrorSharingViolation when another holder has the file (or a QOV_FAULTS in_use rule covers
  // it).
  WinError Acquire(std::string_view windowsPath);
  WinError AcquireHost(const std::filesystem::path& hostPath);
  // Deletes the file while it is still held (a holder that comes next makes a new one), then lets
  // go.
  void ReleaseAndDelete();
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::filesystem::path host_;
};

}  // namespace qov::platform
