// The sound module's image (wizard/dialogs/linked_sound.cpp); QOV_SOUND_MODULE names the built
// module (see CMakeLists.txt).
#include "platform/core/embedded_file.h"

QOV_EMBED_FILE(sound_module, QOV_SOUND_MODULE);
