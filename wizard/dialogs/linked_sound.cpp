#include "wizard/dialogs/linked_sound.h"

#include <dlfcn.h>

#include "platform/core/embedded_file.h"
#include "platform/core/embedded_module.h"

// The module's image, put into the program by sound_module_image.cpp.
QOV_DECLARE_EMBEDDED_FILE(sound_module);

namespace qov::wizard {
namespace {

TSoundModule Load() {
  TSoundModule module;
  // Kept for good: the sounds it makes live as long as their pages.
  const platform::TEmbeddedModule loaded =
      platform::LoadEmbeddedModule(QOV_EMBEDDED_FILE(sound_module), "qov-sound", RTLD_NOW);
  if (loaded.Handle == nullptr) {
    module.LoadError = "the sound module cannot be loaded: " + loaded.LoadError;
    return module;
  }
  module.HasOutput =
      reinterpret_cast<TQovSoundHasOutput>(::dlsym(loaded.Handle, "QovSoundHasOutput"));
  module.Play = reinterpret_cast<TQovSoundPlay>(::dlsym(loaded.Handle, "QovSoundPlay"));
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
