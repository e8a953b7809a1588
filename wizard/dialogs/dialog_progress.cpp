#include "wizard/dialogs/dialog_progress.h"

#include <optional>

#include "engine/script/control_flow.h"
#include "engine/script/runtime_services.h"
#include "platform/text/text.h"
#include "wizard/dialogs/dialog_prepare.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/translation_table.h"
#include "wizard/dialogs/uDlgAPI.h"

namespace qov::wizard {

namespace {

constexpr std::int64_t kLargeBar = std::int64_t{1} << 31;
constexpr std::string_view kMarquee = "MARQUEE";

bool Is(const TDialogComponent& c, std::string_view className) {
  return c.Class().InheritsFrom(className);
}

void SetInteger(TFormModel& model, TDialogComponent& c, std::string_view property,
                std::int64_t value) {
  if (c.IntegerValue(property) != value) model.SetValue(c, property, TFormValue::Integer(value));
}

}  // namespace

TBarRange ScaleBarRange(std::int64_t position, std::int64_t max, std::int64_t min) {
  if (max >= kLargeBar) return {position / 1024, max / 1024, min / 1024};
  return {position, max, min};
}

TTaskbarProgress TaskbarProgressFor(std::string_view progressMode, std::string_view customEnabled,
                                    std::string_view customPercent, std::string_view customMax,
                                    std::int64_t position, std::int64_t max) {
  TTaskbarProgress taskbar{engine::TTaskbarState::Normal, position, max};
  if (progressMode == kMarquee) {
    taskbar.State = engine::TTaskbarState::Indeterminate;
  } else if (platform::AsciiEqualsIgnoringCase(customEnabled, "TRUE")) {
    const std::optional<std::int64_t> completed = engine::ParseScriptInt64(customPercent);
    const std::optional<std::int64_t> total = engine::ParseScriptInt64(customMax);
    // A custom value that is no number leaves the button's value as it was.
    if (completed && total) {
      taskbar.Completed = *completed;
      taskbar.Total = *total;
    } else {
      taskbar.Completed = taskbar.Total = -1;
    }
  }
  if (progressMode == "ERROR") taskbar.State = engine::TTaskbarState::Error;
  if (progressMode == "PAUSE") taskbar.State = engine::TTaskbarState::Paused;
  return taskbar;
}

int PercentBarValue(std::string_view text) {
  const std::optional<std::int64_t> value = engine::ParseScriptInt64(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return 100;
  return static_cast<int>(*value);
}

void RefreshDialogProgress(const engine::TProgressView& progress) {
  if (CurrentDialogKey.empty()) return;
  TPoolTemplate* dialog = FindDialog(CurrentDialogKey);
  if (dialog == nullptr) return;
  const std::string mode = engine::GetScriptVariable("PROGRESSMODE");
  const TTaskbarProgress taskbar = TaskbarProgressFor(
      mode, engine::GetScriptVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED"),
      engine::GetScriptVariable("CUSTOM_TASKBAR_PROGRESS_PERCENT"),
      engine::GetScriptVariable("CUSTOM_TASKBAR_PROGRESS_MAX"), progress.Position, progress.Max);
  engine::CurrentUi().SetTaskbarProgress(taskbar.State, taskbar.Completed, taskbar.Total);

  TFormModel& model = dialog->Model();
  const std::string form = dialog->Hint();
  const bool marquee = engine::ExpandVariables("$PROGRESSMODE$") == kMarquee;
  for (const auto& c : model.Components()) {
    if (c->Name() == "cmpFormDesigner") continue;
    const std::int64_t tag = c->IntegerValue("Tag");
    if ((Is(*c, "TGlowLabel") || Is(*c, "TStaticText")) && tag == 1) {
      model.SetValue(*c, "Caption", TFormValue::String(progress.Text));
    } else if (Is(*c, "TLabel") || Is(*c, "TGlowLabel") || Is(*c, "TStaticText") ||
               Is(*c, "TPanel") || Is(*c, "TTabSheet") || Is(*c, "TButton") ||
               Is(*c, "TRzBmpButton") || Is(*c, "TAeroPngButton")) {
      WireClickHandler(*c);
      TranslateCaption(model, *c, form);
    } else if (Is(*c, "TProgressBar") || Is(*c, "TGauge")) {
      const bool gauge = Is(*c, "TGauge");
      const char* maxName = gauge ? "MaxValue" : "Max";
      const char* minName = gauge ? "MinValue" : "Min";
      const char* positionName = gauge ? "Progress" : "Position";
      if (tag == 1) {
        if (marquee && !gauge) {
          // A bar with no range shows Qt's busy indicator.
          SetInteger(model, *c, "Min", 0);
          SetInteger(model, *c, "Max", 0);
          continue;
        }
        const TBarRange range = gauge
                                    ? TBarRange{progress.Position, progress.Max, progress.Min}
                                    : ScaleBarRange(progress.Position, progress.Max, progress.Min);
        SetInteger(model, *c, maxName, range.Max);
        SetInteger(model, *c, minName, range.Min);
        SetInteger(model, *c, positionName, range.Position);
      } else if (tag == 100) {
        SetInteger(model, *c, maxName, 100);
        SetInteger(model, *c, minName, 0);
        const std::string text = engine::ExpandVariables("$" + c->TextValue("Hint") + "$");
        SetInteger(model, *c, positionName, PercentBarValue(text));
      }
    }
  }
  ApplyRules(*dialog);
}

}  // namespace qov::wizard
