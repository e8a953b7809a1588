/*
 * Carries a TVistaGlass component's GlassEnabled over to its form. The value is always stored on
 * the component. Unless the form's Tag is 1, it also sets the form's GlassFrame.Enabled and the
 * DoubleBuffered of each control whose class inherits from one of the listed classes.
 * ApplyVistaGlass replays each stored value once a form has been read.
 */
#include "wizard/controls/uVistaGlass.h"

namespace qov::wizard {

namespace {

constexpr const char* kDoubleBufferedClasses[] = {
    "TEdit",          "TMemo",           "TButton",      "TListBox",     "TComboBox",
    "TGroupBox",      "TPanel",          "TBitBtn",      "TRzBmpButton", "TMaskEdit",
    "TStaticText",    "TPageControl",    "TUpDown",      "TAnimate",     "TCheckListBox",
    "TTreeView",      "THTMLViewer",     "TFlashFrame",  "TFileListBox", "TDirectoryListBox",
    "TDriveComboBox", "TFilterComboBox", "TPTShellTree", "TPTShellList", "TPTShellCombo"};

}  // namespace

bool GlassSwitchesDoubleBuffering(const TClassInfo& cls) {
  // Checked before the list because TAeroButton also inherits from a listed class, and a listed
  // base would otherwise match it.
  if (cls.InheritsFrom("TAeroButton")) return false;
  for (const char* name : kDoubleBufferedClasses) {
    if (cls.InheritsFrom(name)) return true;
  }
  return false;
}

void SetGlassEnabled(TFormModel& model, TDialogComponent& glass, bool value) {
  glass.Store("GlassEnabled", TFormValue::Boolean(value));
  TDialogComponent& form = model.Form();
  // With Tag 1 only the component's own value changes; the form and its controls keep what they
  // have.
  if (form.IntegerValue("Tag") == 1) return;
  model.SetValue(form, "GlassFrame.Enabled", TFormValue::Boolean(value));
  for (const auto& component : model.Components()) {
    if (GlassSwitchesDoubleBuffering(component->Class())) {
      model.SetValue(*component, "DoubleBuffered", TFormValue::Boolean(value));
    }
  }
}

void ApplyVistaGlass(TFormModel& model) {
  for (const auto& component : model.Components()) {
    // Only a stored GlassEnabled is replayed, so a TVistaGlass whose file gives none leaves the
    // form as it was read.
    if (component->Class().InheritsFrom("TVistaGlass") && component->Stored("GlassEnabled")) {
      SetGlassEnabled(model, *component, component->BooleanValue("GlassEnabled"));
    }
  }
}

}  // namespace qov::wizard
