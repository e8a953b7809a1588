#pragma once
// Progress between worker threads and the page shown now. Workers write the progress variables
// with ReportProgress (any thread); the main thread reads them with RefreshProgress, which also
// hands the user's cancel request to the workers (TAVO_thCancelled) and shows the progress
// through the UI port.

#include <cstdint>
#include <string_view>

namespace qov::engine {

// Text "$TAVO$": take text and numbers from the progress variables (only the heartbeat moves).
inline constexpr std::string_view kProgressFromVariables = "$TAVO$";
// Text "$IGNORE$": leave the progress text alone. Position -1: leave the numbers alone.
inline constexpr std::string_view kProgressKeepText = "$IGNORE$";

// Stamps TAVO_LastDelegateTick, then writes max, min, position (unless position is -1) and
// the text (unless "$IGNORE$"), each under the store's lock. A "$TAVO$" reading of a value that
// is not a number throws EConvertError.
void ReportProgress(std::string_view text, std::int64_t position, std::int64_t max,
                    std::int64_t min);

// The cancel request (TAVO_IsCancelled), copied into TAVO_thCancelled when syncCancel. Outside
// silent mode the progress ("$TAVO$": from the variables) goes to the UI port's page shown now.
bool RefreshProgress(std::string_view text, bool syncCancel, std::int64_t position,
                     std::int64_t max, std::int64_t min);

// The milliseconds counter the heartbeat is stamped with (monotonic, wraps as a DWORD does).
std::uint32_t GetTickCount();

}  // namespace qov::engine
