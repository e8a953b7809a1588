#pragma once
// The decisions of "Schedule Task", as plain functions: the task's flags from its parameters and
// the start time read in the US English format.

#include <cstdint>
#include <optional>
#include <string_view>

#include "actions/system/koTask.h"

namespace qov::engine {

// Parameter 9 ("interactive|run only when logged on", the part after "|" TRUE when missing) and
// parameter 8 ("TRUE": only when connected to the Internet).
actions::TTaskFlags ScheduleTaskFlags(std::string_view interactiveAndLoggedOn,
                                      std::string_view internetOnly);

struct TStartTime {
  std::uint16_t Hour = 0;
  std::uint16_t Minute = 0;
};
// "14:30", "2:30 PM", "2:30:15 pm", "12:00 AM": hours, minutes, optional seconds, an optional
// AM/PM; nothing when the text is no valid time.
std::optional<TStartTime> ParseUsTime(std::string_view text);

// The day bit of the first day name found (ignoring case) in the fixed order Monday ... Sunday;
// 0 when the text names none.
std::uint16_t WeekDayMask(std::string_view text);

}  // namespace qov::engine
