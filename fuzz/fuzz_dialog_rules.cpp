// The rules parser and evaluator on arbitrary rule lines over a small dialog.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/uPool.h"

namespace {

qov::wizard::TFormObject Child(const char* cls, const char* name) {
  qov::wizard::TFormObject object;
  object.ClassName = cls;
  object.Name = name;
  return object;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qov::wizard;
  TFormObject root = Child("TPoolTemplate", "Page");
  root.Children = {Child("TRzCheckBox", "CheckBox1"), Child("TButton", "Button1"),
                   Child("TEdit", "Edit1"),           Child("TLabel", "Label1"),
                   Child("TMemo", "Memo1"),           Child("TComboBox", "ComboBox1"),
                   Child("TTrackBar", "TrackBar1")};
  const auto dialog = TFormModel::Build(root, PublishedHandlerNames());
  const std::vector<std::string> lines =
      SplitFileLines(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string& line : lines) ParseRule(line);
  try {
    ApplyRules(*dialog, lines);
  } catch (const EPropertyError&) {
  }
  return 0;
}
