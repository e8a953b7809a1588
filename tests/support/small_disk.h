#pragma once
// A small file system (tmpfs) mounted over a folder for one test, unmounted at the end: a full
// disk, or a second file system inside a drive. Mounting needs root; Mounted() says whether it
// worked, so that a test can skip where it cannot.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qov::testing {

class SmallDisk {
 public:
  // `size` as tmpfs reads it ("512k", "8m").
  SmallDisk(const std::filesystem::path& folder, const std::string& size) : folder_(folder) {
    std::filesystem::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }

  // Takes all the room that is left, at the moment a test chooses, with a file at the top of
  // the disk; Free() gives it back. False when the room could not be taken.
  bool Fill() const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return false;
    const int fd = ::open(Filler().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const off_t room = static_cast<off_t>(disk.f_bavail * disk.f_frsize);
    const bool filled = room == 0 || ::posix_fallocate(fd, 0, room) == 0;
    ::close(fd);
    return filled;
  }
  void Free() const {
    std::error_code ec;
    std::filesystem::remove(Filler(), ec);
  }

 private:
  std::filesystem::path Filler() const { return folder_ / ".filler"; }

  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace qov::testing
