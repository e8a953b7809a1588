#pragma once
// The accelerator letters of a page's labels, as the label side leaves them on its widgets for
// the keyboard side (wizard/qtui/keyboard_cues.h): Alt and a label's letter focus its control.

namespace qov::wizard {

// Set on a window once Alt was pressed in it: from then on its letters are underlined.
inline constexpr char kKeyboardCuesShown[] = "qovKeyboardCuesShown";
// On a label whose caption has a letter: the letter (lower case), the caption drawn with the
// letter underlined, and the name of the control the letter focuses (its FocusControl).
inline constexpr char kAccelLetter[] = "qovAccelLetter";
inline constexpr char kCuedCaption[] = "qovCuedCaption";
inline constexpr char kFocusControl[] = "qovFocusControl";

}  // namespace qov::wizard
