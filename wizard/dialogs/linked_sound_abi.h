#pragma once
// The functions of the sound module (wizard/dialogs/sound), looked up by name when it is loaded.

#include <QObject>

#define QOV_SOUND_EXPORT __attribute__((visibility("default")))

extern "C" {
// Called with the file's host path when it turns out it cannot be played.
using TQovSoundFailed = void (*)(const char* file);
// 1 when the machine has an audio output.
using TQovSoundHasOutput = int (*)();
// Plays `file` (a host path) for `owner`, stopping the sound it still plays.
using TQovSoundPlay = void (*)(QObject* owner, const char* file, TQovSoundFailed failed);
}
