#pragma once
// System Restore of the emulated machine: restore points recorded in the registry (nothing is
// ever restored). The client library is present on client editions of Windows only: on a server
// product IsSystemRestorePresent() is false, as srclient.dll is missing there. System Restore
// switched off (DisableSR = 1 under the SystemRestore key) answers ERROR_SERVICE_DISABLED.
//
//   HKLM\Software\Microsoft\Windows NT\CurrentVersion\SystemRestore  DisableSR (REG_DWORD)
//   HKLM\Software\Qov\SystemRestore  NextSequence (REG_DWORD)
//   HKLM\Software\Qov\SystemRestore\Points\<sequence>  Description, Type, Open (REG_DWORD 0/1)
//
// A begin (nested or not) opens a new point; an end closes the open point of that sequence
// number, and an end of type CANCELLED_OPERATION removes it, as Windows does.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr std::uint32_t kBeginSystemChange = 100;
inline constexpr std::uint32_t kEndSystemChange = 101;
inline constexpr std::uint32_t kBeginNestedSystemChange = 102;
inline constexpr std::uint32_t kEndNestedSystemChange = 103;
inline constexpr std::uint32_t kRestoreTypeApplicationInstall = 0;
inline constexpr std::uint32_t kRestoreTypeApplicationUninstall = 1;
inline constexpr std::uint32_t kRestoreTypeDeviceDriverInstall = 10;
inline constexpr std::uint32_t kRestoreTypeModifySettings = 12;
inline constexpr std::uint32_t kRestoreTypeCancelledOperation = 13;
inline constexpr std::size_t kRestoreDescriptionChars = 64;

// The description a restore point keeps: the first 64 characters of the text (never a part of
// one, whatever its length in UTF-8).
std::string RestoreDescription(std::string_view text);

inline constexpr WinError kErrorInvalidData = 13;

// RESTOREPOINTINFOA and STATEMGRSTATUS.
struct RestorePointInfo {
  std::uint32_t eventType = 0;
  std::uint32_t restorePointType = 0;
  std::int64_t sequenceNumber = 0;
  std::string description;  // at most 64 characters are kept
};
struct StateManagerStatus {
  std::uint32_t status = 0;
  std::int64_t sequenceNumber = 0;
};

struct RestorePoint {
  std::int64_t sequenceNumber = 0;
  std::string description;
  std::uint32_t restorePointType = 0;
  bool open = false;
};

bool IsSystemRestorePresent();
// SRSetRestorePointA: true on success; the status record says why not.
bool SRSetRestorePoint(const RestorePointInfo& info, StateManagerStatus& status);
// SRRemoveRestorePoint: kErrorInvalidData for an unknown sequence number.
WinError SRRemoveRestorePoint(std::uint32_t sequenceNumber);
std::vector<RestorePoint> ListRestorePoints();

}  // namespace qov::platform
