#include "platform/restore/system_restore.h"

#include <algorithm>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"

namespace qov::platform {
namespace {

constexpr std::string_view kPolicyKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
constexpr std::string_view kStoreKey = "Software\\Qov\\SystemRestore";
constexpr std::string_view kPointsKey = "Software\\Qov\\SystemRestore\\Points";
constexpr std::uint32_t kView = kKeyWow64_64Key;
constexpr WinError kErrorServiceDisabledStatus = 1058;

std::string PointKey(std::int64_t sequence) {
  return std::string(kPointsKey) + "\\" + std::to_string(sequence);
}

bool IsDisabled(Registry& registry) {
  RegValue value;
  return registry.QueryValue(RegRoot::LocalMachine, kPolicyKey, "DisableSR", value, kView) ==
             kErrorSuccess &&
         value.type == kRegDword && value.AsDword() != 0;
}

}  // namespace

std::string RestoreDescription(std::string_view text) {
  std::size_t at = 0;
  for (std::size_t chars = 0; chars < kRestoreDescriptionChars && at < text.size(); ++chars) {
    ++at;  // past the lead byte, then past its continuation bytes
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

bool IsSystemRestorePresent() {
  return !CurrentOsProfile(MachineRegistry(), Prefix::Current().UserName()).IsServer();
}

bool SRSetRestorePoint(const RestorePointInfo& info, StateManagerStatus& status) {
  status = {};
  Registry& registry = MachineRegistry();
  if (IsDisabled(registry)) {
    status.status = kErrorServiceDisabledStatus;
    return false;
  }
  if (info.eventType == kBeginSystemChange || info.eventType == kBeginNestedSystemChange) {
    RegValue next;
    std::int64_t sequence = 1;
    if (registry.QueryValue(RegRoot::LocalMachine, kStoreKey, "NextSequence", next, kView) ==
            kErrorSuccess &&
        next.type == kRegDword && next.AsDword() > 0) {
      sequence = next.AsDword();
    }
    const std::string description = RestoreDescription(info.description);
    const std::string key = PointKey(sequence);
    const std::vector<RegChange> changes = {
        {RegChange::Kind::SetValue, RegRoot::LocalMachine, std::string(kStoreKey), "NextSequence",
         RegValue::Dword(static_cast<std::uint32_t>(sequence + 1))},
        {RegChange::Kind::SetValue, RegRoot::LocalMachine, key, "Description",
         RegValue::String(description)},
        {RegChange::Kind::SetValue, RegRoot::LocalMachine, key, "Type",
         RegValue::Dword(info.restorePointType)},
        {RegChange::Kind::SetValue, RegRoot::LocalMachine, key, "Open", RegValue::Dword(1)},
    };
    if (const WinError error = registry.ApplyChanges(changes, kView); error != kErrorSuccess) {
      status.status = static_cast<std::uint32_t>(error);
      return false;
    }
    status.sequenceNumber = sequence;
    return true;
  }
  if (info.eventType == kEndSystemChange || info.eventType == kEndNestedSystemChange) {
    const std::string key = PointKey(info.sequenceNumber);
    RegValue open;
    if (registry.QueryValue(RegRoot::LocalMachine, key, "Open", open, kView) != kErrorSuccess ||
        open.AsDword() == 0) {
      status.status = kErrorInvalidData;
      return false;
    }
    const WinError error =
        info.restorePointType == kRestoreTypeCancelledOperation
            ? registry.DeleteTree(RegRoot::LocalMachine, key, kView)
            : registry.SetValue(RegRoot::LocalMachine, key, "Open", RegValue::Dword(0), kView);
    if (error != kErrorSuccess) {
      status.status = static_cast<std::uint32_t>(error);
      return false;
    }
    status.sequenceNumber = info.sequenceNumber;
    return true;
  }
  status.status = kErrorInvalidParameter;
  return false;
}

WinError SRRemoveRestorePoint(std::uint32_t sequenceNumber) {
  Registry& registry = MachineRegistry();
  const std::string key = PointKey(sequenceNumber);
  if (registry.OpenKey(RegRoot::LocalMachine, key, kView) != kErrorSuccess) {
    return kErrorInvalidData;
  }
  return registry.DeleteTree(RegRoot::LocalMachine, key, kView);
}

std::vector<RestorePoint> ListRestorePoints() {
  std::vector<RestorePoint> points;
  Registry& registry = MachineRegistry();
  std::vector<std::string> names;
  if (registry.EnumKeys(RegRoot::LocalMachine, kPointsKey, names, kView) != kErrorSuccess) {
    return points;
  }
  for (const auto& name : names) {
    RestorePoint point;
    try {
      point.sequenceNumber = std::stoll(name);
    } catch (const std::exception&) {
      continue;
    }
    const std::string key = PointKey(point.sequenceNumber);
    point.description =
        registry.QueryText(RegRoot::LocalMachine, key, "Description", kView).value_or("");
    RegValue value;
    if (registry.QueryValue(RegRoot::LocalMachine, key, "Type", value, kView) == kErrorSuccess) {
      point.restorePointType = value.AsDword();
    }
    if (registry.QueryValue(RegRoot::LocalMachine, key, "Open", value, kView) == kErrorSuccess) {
      point.open = value.AsDword() != 0;
    }
    points.push_back(point);
  }
  std::sort(points.begin(), points.end(), [](const RestorePoint& a, const RestorePoint& b) {
    return a.sequenceNumber < b.sequenceNumber;
  });
  return points;
}

}  // namespace qov::platform
