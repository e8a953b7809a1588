// The player of a page's linked sounds, built as a module of its own: the program carries it and
// loads it when a page first plays a sound (wizard/dialogs/linked_sound.h), so that Qt Multimedia
// and its audio libraries are not loaded at every start of a setup. Plain C at the boundary: no
// exception leaves it.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QString>
#include <QUrl>

#include "wizard/dialogs/linked_sound_abi.h"

namespace {

constexpr const char* kSoundName = "qovLinkedSound";

}  // namespace

extern "C" {

QOV_SOUND_EXPORT int QovSoundHasOutput() {
  try {
    return QMediaDevices::audioOutputs().isEmpty() ? 0 : 1;
  } catch (...) {
    return 0;
  }
}

// A new sound stops the one the owner still plays; `failed` hears of a file found unplayable.
QOV_SOUND_EXPORT void QovSoundPlay(QObject* owner, const char* file, TQovSoundFailed failed) {
  try {
    auto* sound = owner->findChild<QSoundEffect*>(kSoundName, Qt::FindDirectChildrenOnly);
    if (sound == nullptr) {
      sound = new QSoundEffect(owner);
      sound->setObjectName(kSoundName);
      QObject::connect(sound, &QSoundEffect::statusChanged, sound, [sound, failed] {
        if (sound->status() != QSoundEffect::Error || failed == nullptr) return;
        failed(sound->source().toLocalFile().toStdString().c_str());
      });
    }
    sound->stop();
    sound->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    sound->play();
  } catch (...) {
  }
}

}  // extern "C"
