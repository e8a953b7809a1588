#pragma once
// The service control manager of the emulated machine. A service's configuration lives where
// Windows keeps it, HKLM\System\CurrentControlSet\Services\<name> (Type, Start, ErrorControl,
// ImagePath, DisplayName, ObjectName, Description; 64-bit view); its state, which Windows keeps
// only in memory, is a value of our own: HKLM\Software\Qov\Services\<name> "State" (REG_DWORD,
// the SERVICE_* state numbers). Starting and stopping change the state only: no program runs. A
// service without a state value is stopped. A password given for the account is never stored.
//
// Results are Win32 error numbers. The machine name is "" or this computer's (with or without
// a leading "\\", case ignored); any other machine is unreachable (kErrorInvalidComputerName).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services";
inline constexpr std::string_view kServiceStateKey = "Software\\Qov\\Services";

inline constexpr WinError kErrorServiceAlreadyRunning = 1056;
inline constexpr WinError kErrorServiceDoesNotExist = 1060;
inline constexpr WinError kErrorServiceNotActive = 1062;
inline constexpr WinError kErrorServiceExists = 1073;
inline constexpr WinError kErrorInvalidComputerName = 1210;

enum ServiceState : std::uint32_t {
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
  kServiceContinuePending = 5,
  kServicePausePending = 6,
  kServicePaused = 7,
};

struct ServiceConfig {
  std::string name;
  std::string displayName;
  std::string imagePath;  // the command line of the service program
  std::string description;
  std::string account;                    // ObjectName; empty: LocalSystem
  std::vector<std::string> dependencies;  // DependOnService: the services it needs started
  std::uint32_t type = 0x10;              // SERVICE_WIN32_OWN_PROCESS
  std::uint32_t start = 2;                // SERVICE_AUTO_START
  std::uint32_t errorControl = 1;         // SERVICE_ERROR_NORMAL
};

// The program of a service's command line: its first item, quoted or not.
std::string ServiceProgram(std::string_view imagePath);

// Whether `machine` names this computer (see above).
bool IsLocalMachine(std::string_view machine);

WinError CreateService(const ServiceConfig& config);
// Replaces the stored configuration of an existing service.
WinError ChangeServiceConfig(const ServiceConfig& config);
WinError DeleteService(std::string_view name);
WinError QueryServiceConfig(std::string_view name, ServiceConfig& config);
WinError QueryServiceState(std::string_view machine, std::string_view name, std::uint32_t& state);
// Sets the state (tests seed services in any state with it).
WinError SetServiceState(std::string_view name, std::uint32_t state);
// kErrorServiceAlreadyRunning / kErrorServiceNotActive as the system reports them.
WinError StartService(std::string_view name);
WinError StopService(std::string_view name);

}  // namespace qov::platform
