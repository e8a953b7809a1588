#pragma once
// Accelerator letters as a Windows dialog shows them: hidden until the user presses Alt in a
// window, then underlined in that window for as long as it lives.

class QApplication;

namespace qov::wizard {

// Gives the application the style and the Alt watch that do so; call once, after it is made.
void InstallKeyboardCues(QApplication& application);

}  // namespace qov::wizard
