#pragma once
// A small file system (tmpfs) mounted over a folder for one test, unmounted at the end: a full
// disk, or a second file system inside a drive. Mounting needs root; Mounted() says whether it
// worked, so that a test can skip where it cannot.

#include <sys/mount.h>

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

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
};

}  // namespace qov::testing
