#include "wizard/qtui/x11_caps_lock.h"

#include <QtGui/qguiapplication_platform.h>

#include <QGuiApplication>

// Apart from the Qt code: Xlib's macros (None, Bool, Status) clash with names elsewhere.
#include <X11/XKBlib.h>

namespace qov::wizard {

bool IsCapsLockOnX11() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->display() == nullptr) return false;
  XkbStateRec state{};
  return XkbGetState(x11->display(), XkbUseCoreKbd, &state) == Success &&
         (state.locked_mods & LockMask) != 0;
}

}  // namespace qov::wizard
