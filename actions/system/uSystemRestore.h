#pragma once
// System Restore points for the "System Restore" command: open a point before a change, close it
// after (or close it as cancelled), remove it. The client library is bound for the whole run;
// where it is missing every call answers MaxInt or false and the status name is "UNINSTALLED".

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace qov::actions {

inline constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// The status of the last restore-point call: 0 success, kMaxInt library not available,
// otherwise the status the system reported.
extern std::int32_t LastRestoreStatus;

bool IsSystemRestoreAvailable();
// The sequence number (its low 32 bits) of the new point, or kMaxInt.
std::int32_t BeginRestorePoint(std::string_view description, std::int32_t restorePointType);
// Closes the point; with cancel as a cancelled operation (type 13), else type 0.
bool EndRestorePoint(std::int32_t sequenceNumber, bool cancel);
// The removal's result (0 or a system error), kMaxInt when not available. LastRestoreStatus
// becomes 0 (or kMaxInt); the removal's own result does not reach it.
std::int32_t RemoveRestorePoint(std::int32_t sequenceNumber);
// The name of LastRestoreStatus.
std::string GetRestorePointStatusName();
std::string RestoreStatusName(std::int32_t status);

}  // namespace qov::actions
