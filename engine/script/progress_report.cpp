#include "engine/script/progress_report.h"

#include <chrono>
#include <string>

#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "engine/vars/hash_table.h"

namespace qov::engine {
namespace {

void WriteLocked(std::string_view name, std::string_view value) {
  TVariableManager& store = *GlobalVariableManager;
  store.Lock(true);
  store.SetVariable(name, value);
  store.Unlock(true);
}

std::string ReadLocked(std::string_view name) {
  TVariableManager& store = *GlobalVariableManager;
  store.Lock(false);
  std::string value = store.GetValue(name);
  store.Unlock(false);
  return value;
}

std::int64_t ReadNumber(std::string_view name) {
  const std::string text = ReadLocked(name);
  const std::optional<std::int64_t> value = ParseScriptInt64(text);
  if (!value) throw EConvertError(NotAnIntegerText(text));
  return *value;
}

// The progress the variables hold: text, position, max, min.
TProgressView FromVariables() {
  TProgressView view;
  view.Text = ReadLocked("TAVO_thProgressText");
  view.Position = ReadNumber("TAVO_thProgress");
  view.Max = ReadNumber("TAVO_thMax");
  view.Min = ReadNumber("TAVO_thMin");
  return view;
}

}  // namespace

std::uint32_t GetTickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void ReportProgress(std::string_view text, std::int64_t position, std::int64_t max,
                    std::int64_t min) {
  WriteLocked("TAVO_LastDelegateTick", std::to_string(GetTickCount()));
  std::string ownText(text);
  if (text == kProgressFromVariables) {
    const TProgressView stored = FromVariables();
    ownText = stored.Text;
    position = stored.Position;
    max = stored.Max;
    min = stored.Min;
  }
  if (position != -1) {
    WriteLocked("TAVO_thMax", std::to_string(max));
    WriteLocked("TAVO_thMin", std::to_string(min));
    WriteLocked("TAVO_thProgress", std::to_string(position));
  }
  if (ownText != kProgressKeepText) WriteLocked("TAVO_thProgressText", ownText);
}

bool RefreshProgress(std::string_view text, bool syncCancel, std::int64_t position,
                     std::int64_t max, std::int64_t min) {
  const bool cancelled = IsTrueText(ReadLocked("TAVO_IsCancelled"));
  if (syncCancel) WriteLocked("TAVO_thCancelled", BoolToText(cancelled));
  if (SilentMode.load()) return cancelled;
  TProgressView view{std::string(text), position, max, min};
  if (text == kProgressFromVariables) view = FromVariables();
  CurrentUi().ShowProgress(view);
  return cancelled;
}

}  // namespace qov::engine
