/*
 * Loads a shared library from bytes in memory: the image is written into an anonymous memory file,
 * which dlopen opens through its /proc/self/fd path; the result carries either the handle or the
 * reason for failure.
 */
#include "platform/core/embedded_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qov::platform {

namespace {

// The reason the last system call failed, as text.
std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

TEmbeddedModule LoadEmbeddedModule(std::span<const unsigned char> image, const char* name,
                                   int mode) {
  TEmbeddedModule module;
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    module.LoadError = SystemError("memfd_create");
    return module;
  }
  const unsigned char* at = image.data();
  const unsigned char* const end = image.data() + image.size();
  while (at < end) {
    const ssize_t written = ::write(fd, at, static_cast<std::size_t>(end - at));
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, so the loop cannot spin without progress.
    if (written <= 0) {
      module.LoadError = SystemError("write");
      ::close(fd);
      return module;
    }
    at += written;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  module.Handle = ::dlopen(path.c_str(), mode | RTLD_LOCAL);
  ::close(fd);
  if (module.Handle == nullptr) {
    const char* reason = ::dlerror();
    module.LoadError = reason != nullptr ? reason : "dlopen failed";
  }
  return module;
}

}  // namespace qov::platform
