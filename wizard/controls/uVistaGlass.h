#pragma once
// TVistaGlass: a component that switches its form's glass frame on or off and, with it, the
// double buffering of the form's standard controls.

#include "wizard/controls/dialog_component.h"

namespace qov::wizard {

// Whether GlassEnabled sets the control's DoubleBuffered: the standard controls (TAeroButton
// not among them, though it is a TButton).
bool GlassSwitchesDoubleBuffering(const TClassInfo& cls);

// GlassEnabled := value on the TVistaGlass component `glass`: remembered on it; then, unless the
// form's Tag is 1, the form's GlassFrame.Enabled := value and DoubleBuffered := value on each
// control GlassSwitchesDoubleBuffering names.
void SetGlassEnabled(TFormModel& model, TDialogComponent& glass, bool value);

// After a form was read: the GlassEnabled each TVistaGlass of the form file holds.
void ApplyVistaGlass(TFormModel& model);

}  // namespace qov::wizard
