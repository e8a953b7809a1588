#include "wizard/dialogs/linked_sound.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/embedded_file.h"

// The module's image, put into the program by sound_module_image.cpp.
QOV_DECLARE_EMBEDDED_FILE(sound_module);

namespace qov::wizard {
namespace {

// The reason the last system call failed, as text.
std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

TSoundModule Load() {
  TSoundModule module;
  // An anonymous file: nothing is written to disk, and nothing another process could change
  // between writing and loading.
  const int fd = ::memfd_create("qov-sound", MFD_CLOEXEC);
  if (fd < 0) {
    module.LoadError = SystemError("memfd_create");
    return module;
  }
  const std::span<const unsigned char> image = QOV_EMBEDDED_FILE(sound_module);
  const unsigned char* at = image.data();
  const unsigned char* const end = image.data() + image.size();
  while (at < end) {
    const ssize_t written = ::write(fd, at, static_cast<std::size_t>(end - at));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      module.LoadError = SystemError("write");
      ::close(fd);
      return module;
    }
    at += written;
  }
  // Kept for good: the sounds it makes live as long as their pages.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    module.LoadError = "the sound module cannot be loaded: " + std::string(reason ? reason : "");
    return module;
  }
  module.HasOutput = reinterpret_cast<TQovSoundHasOutput>(::dlsym(handle, "QovSoundHasOutput"));
  module.Play = reinterpret_cast<TQovSoundPlay>(::dlsym(handle, "QovSoundPlay"));
  if (module.HasOutput == nullptr || module.Play == nullptr) {
    module = TSoundModule();
    module.LoadError = "the sound module lacks its functions";
  }
  return module;
}

}  // namespace

const TSoundModule& SoundModule() {
  static const TSoundModule module = Load();
  return module;
}

}  // namespace qov::wizard
