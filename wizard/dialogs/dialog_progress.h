#pragma once
// The page side of a progress refresh: the page shown now takes the progress into its Tag-1
// bars and texts (and its Tag-100 bars from their variables), re-captions its labels and
// buttons from their templates, and runs its rules; the taskbar button follows PROGRESSMODE.

#include <cstdint>
#include <string_view>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

void RefreshDialogProgress(const engine::TProgressView& progress);

// A bar holds 32-bit numbers: from a maximum of 2^31 on, all three are divided by 1024.
struct TBarRange {
  std::int64_t Position = 0, Max = 0, Min = 0;
};
TBarRange ScaleBarRange(std::int64_t position, std::int64_t max, std::int64_t min);

// What the taskbar button shows for PROGRESSMODE and the script's custom taskbar value.
struct TTaskbarProgress {
  engine::TTaskbarState State = engine::TTaskbarState::Normal;
  std::int64_t Completed = 0, Total = 0;
};
TTaskbarProgress TaskbarProgressFor(std::string_view progressMode, std::string_view customEnabled,
                                    std::string_view customPercent, std::string_view customMax,
                                    std::int64_t position, std::int64_t max);

// The percentage a Tag-100 bar shows for its variable's text: the number, or full (its
// maximum, 100) for a text that is no number.
int PercentBarValue(std::string_view text);

}  // namespace qov::wizard
