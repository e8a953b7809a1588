#pragma once
// The sound module, loaded on first use. Qt Multimedia brings a dozen audio libraries (PulseAudio,
// the codecs) that a setup would otherwise load before main whether or not a page ever plays a
// sound; the module links them instead, and the program carries the module inside itself and
// loads it from memory, so that a setup still ships as the files it always did.

#include <string>

#include "wizard/dialogs/linked_sound_abi.h"

namespace qov::wizard {

struct TSoundModule {
  TQovSoundHasOutput HasOutput = nullptr;
  TQovSoundPlay Play = nullptr;
  std::string LoadError;  // why the module could not be loaded; the functions are then null
};

// Loaded once for the process, by the first call.
const TSoundModule& SoundModule();

}  // namespace qov::wizard
