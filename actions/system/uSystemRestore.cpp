#include "actions/system/uSystemRestore.h"

#include <array>

#include "platform/restore/system_restore.h"

namespace qov::actions {
namespace {

struct StatusName {
  std::int32_t status;
  std::string_view name;
};
constexpr std::array<StatusName, 9> kStatusNames = {{
    {0, ""},
    {10, "SAFEMODE"},
    {13, "SEQUENCE"},
    {80, "FILERENAME"},
    {112, "DISKFULL"},
    {1058, "DISABLED"},
    {1359, "INTERNAL"},
    {1460, "TIMEOUT"},
    {kMaxInt, "UNINSTALLED"},
}};

// The program runs on the NT family only: nested begin and end.
constexpr std::uint32_t kBeginEvent = platform::kBeginNestedSystemChange;
constexpr std::uint32_t kEndEvent = platform::kEndNestedSystemChange;

}  // namespace

std::int32_t LastRestoreStatus = 0;

bool IsSystemRestoreAvailable() { return platform::IsSystemRestorePresent(); }

std::int32_t BeginRestorePoint(std::string_view description, std::int32_t restorePointType) {
  if (!IsSystemRestoreAvailable()) {
    LastRestoreStatus = kMaxInt;
    return kMaxInt;
  }
  LastRestoreStatus = 0;
  platform::RestorePointInfo info;
  info.eventType = kBeginEvent;
  info.restorePointType = static_cast<std::uint32_t>(restorePointType);
  info.description = platform::RestoreDescription(description);
  platform::StateManagerStatus status;
  if (platform::SRSetRestorePoint(info, status)) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(status.sequenceNumber));
  }
  LastRestoreStatus = static_cast<std::int32_t>(status.status);
  return kMaxInt;
}

bool EndRestorePoint(std::int32_t sequenceNumber, bool cancel) {
  if (!IsSystemRestoreAvailable()) {
    LastRestoreStatus = kMaxInt;
    return false;
  }
  LastRestoreStatus = 0;
  platform::RestorePointInfo info;
  info.eventType = kEndEvent;
  info.restorePointType =
      cancel ? platform::kRestoreTypeCancelledOperation : platform::kRestoreTypeApplicationInstall;
  info.sequenceNumber = static_cast<std::uint32_t>(sequenceNumber);  // high 32 bits zero
  platform::StateManagerStatus status;
  if (platform::SRSetRestorePoint(info, status)) return true;
  LastRestoreStatus = static_cast<std::int32_t>(status.status);
  return false;
}

std::int32_t RemoveRestorePoint(std::int32_t sequenceNumber) {
  if (!IsSystemRestoreAvailable()) {
    LastRestoreStatus = kMaxInt;
    return kMaxInt;
  }
  LastRestoreStatus = 0;
  return platform::SRRemoveRestorePoint(static_cast<std::uint32_t>(sequenceNumber));
}

std::string RestoreStatusName(std::int32_t status) {
  for (const auto& entry : kStatusNames) {
    if (entry.status == status) return std::string(entry.name);
  }
  return "UNKNOWN";
}

std::string GetRestorePointStatusName() { return RestoreStatusName(LastRestoreStatus); }

}  // namespace qov::actions
