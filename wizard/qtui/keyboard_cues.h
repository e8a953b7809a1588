#pragma once
// Accelerator letters as a Windows dialog has them: hidden until the user presses Alt in a
// window, then underlined in that window for as long as it lives. Alt and a label's letter
// focus the label's control (wizard/controls/accelerators.h); Alt and a letter that no button
// or label has type nothing.

class QApplication;

namespace qov::wizard {

// Gives the application the style and the key watch that do so; call once, after it is made.
void InstallKeyboardCues(QApplication& application);

}  // namespace qov::wizard
