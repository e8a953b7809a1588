#pragma once
// Caps Lock, which Qt does not report: the X server of the application's display knows it.

namespace qov::wizard {

// Whether Caps Lock is on; false where the display is no X server's.
bool IsCapsLockOnX11();

}  // namespace qov::wizard
