#pragma once
// The installer service of the emulated machine: the msi.dll calls a setup makes, over packages
// that are SQLite files (msi_database.h) with their files in a zip beside them (the Media table's
// Cabinet, looked for in the package's folder and then in the product's source list).
//
// An install runs the standard actions in order (InstallExecuteSequence when the package has
// one): components are chosen from the features (ADDLOCAL, REMOVE, REINSTALL, ADVERTISE, each
// "ALL" or a comma list) and their own conditions, folders are resolved from the Directory table,
// then the remove actions, the file, folder, registry, INI, environment and shortcut actions and
// the product's registration run. Every change goes through the registry, the path mapper and the
// shell links of the platform, and is recorded in a rollback script before it is made: a failure
// or a cancel puts the machine back as it was and the call returns 1603 or 1602. A run killed
// half-way leaves the script and an in-progress mark; the next call rolls it back first. One
// installation runs at a time on the machine; another call meanwhile gets 1618, and one that
// cannot take the machine's lock at all 1601.
//
// The product is registered where Windows keeps it: the installer's product keys
// (Installer\Products, Installer\UserData\<SID>\Products, per machine or per user after ALLUSERS)
// and the Uninstall entry named after the product code, with the package cached under
// C:\Windows\Installer so that state and information queries and removal work in a later process.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform::msi {

// Results of the installer calls.
// The installation lock cannot be had (its file cannot be opened or locked).
inline constexpr WinError kErrorInstallServiceFailure = 1601;
inline constexpr WinError kErrorInstallUserExit = 1602;
inline constexpr WinError kErrorInstallFailure = 1603;
inline constexpr WinError kErrorUnknownProduct = 1605;
inline constexpr WinError kErrorUnknownProperty = 1608;
inline constexpr WinError kErrorInstallAlreadyRunning = 1618;
inline constexpr WinError kErrorInstallSourceAbsent = 1612;
inline constexpr WinError kErrorBadConfiguration = 1610;  // the product's data cannot be read
inline constexpr WinError kErrorPatchTargetNotFound = 1642;
inline constexpr WinError kErrorSuccessRebootInitiated = 1641;
inline constexpr WinError kErrorSuccessRebootRequired = 3010;

// INSTALLSTATE values.
inline constexpr int kInstallStateUnknown = -1;
inline constexpr int kInstallStateAdvertised = 1;
inline constexpr int kInstallStateAbsent = 2;
inline constexpr int kInstallStateLocal = 3;
inline constexpr int kInstallStateDefault = 5;
inline constexpr int kInstallStateBadConfig = -6;  // the product's registration cannot be read

// Message kinds (the high byte of a message type; the low 24 bits carry the box style).
enum InstallMessage : std::uint32_t {
  kInstallMessageFatalExit = 0x00000000,
  kInstallMessageError = 0x01000000,
  kInstallMessageWarning = 0x02000000,
  kInstallMessageUser = 0x03000000,
  kInstallMessageInfo = 0x04000000,
  kInstallMessageFilesInUse = 0x05000000,
  kInstallMessageResolveSource = 0x06000000,
  kInstallMessageOutOfDiskSpace = 0x07000000,
  kInstallMessageActionStart = 0x08000000,
  kInstallMessageActionData = 0x09000000,
  kInstallMessageProgress = 0x0A000000,
  kInstallMessageCommonData = 0x0B000000,
  kInstallMessageInitialize = 0x0C000000,
  kInstallMessageTerminate = 0x0D000000,
  kInstallMessageShowDialog = 0x0E000000,
  kInstallMessageRmFilesInUse = 0x19000000,
};

// The filter bit of a message kind: 1 << (kind >> 24).
constexpr std::uint32_t InstallLogModeOf(std::uint32_t kind) { return 1u << (kind >> 24); }

// Message-box answers a handler gives.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;

// Box styles the installer asks for.
inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbRetryCancel = 0x5;

using InstallUiHandler = int (*)(void* context, std::uint32_t messageType, const char* message);

// MsiSetExternalUI: the handler gets the messages whose filter bit is set; returns the previous
// handler. Process-wide, like the service's own setting.
InstallUiHandler MsiSetExternalUI(InstallUiHandler handler, std::uint32_t messageFilter,
                                  void* context);
// MsiSetInternalUI: recorded and returned (the stand-in has no user interface of its own).
int MsiSetInternalUI(int uiLevel, void* window);
// MsiEnableLog: the messages of later calls whose filter bit is set are appended to the Windows
// path `logFile` (UTF-8 lines); values of hidden properties appear as "**********". An empty
// path or mode 0 switches logging off.
WinError MsiEnableLog(std::uint32_t logMode, std::string_view logFile, std::uint32_t attributes);

// MsiInstallProduct: installs, changes or removes a package with "NAME=value" properties
// (values may be "quoted", with "" for a quote inside). 0, 3010, 1602, 1603, 1605 (remove of a
// product that is not installed), 1612 (files not found), 1618, 1620 (not a package).
WinError MsiInstallProduct(std::string_view packagePath, std::string_view commandLine);
// MsiApplyPatch: a patch is a package whose rows (added or replacing the product's rows) and
// files are applied to the installed product its "TargetProductCode" property names, and kept in
// the cached package. 1642 when that product is not installed.
WinError MsiApplyPatch(std::string_view patchPath, std::string_view installPackage, int installType,
                       std::string_view commandLine);

// What the service does when it starts (not an msi.dll call): rolls back an installation that a
// killed process left half done, or finishes a rollback that could not finish. False, with
// nothing done, while another installation runs, and false while that rollback still cannot
// finish (a full disk): it stays for the next call.
bool RecoverInterruptedInstallation();
// Whether the latest MsiInstallProduct or MsiApplyPatch of this process left a rollback that
// could not finish, for the next call to finish before anything starts (not an msi.dll call):
// ThisCall when its own failed session did, Earlier when it found an earlier one's still there
// and started nothing. Told by the call while it held the installation lock: another
// installation's running session, whose script is on disk too, is none of them. Told once: then
// None, so that a caller whose later step fails before any call hears nothing stale.
// ByNewerEngine: an earlier one's, in a newer engine's format, which this one leaves alone.
enum class RollbackLeft { None, ThisCall, Earlier, ByNewerEngine };
RollbackLeft TakeRollbackLeftByLastCall();

// Not msi.dll calls either: an installation that succeeds while `hold` is set keeps its rollback
// script, so that the caller's own work after it (an upgrade's engine record) and the
// installation stand or fall together. Until committed, the script is replayed like a killed
// run's: by RollBackHeldInstallation, or by the next installer call after a kill.
void HoldRollbackOfNextInstallation(bool hold);
// The held script goes: the installation stays. False while another installation runs.
bool CommitHeldInstallation();
// The held script is replayed: true when the machine is as before the installation.
bool RollBackHeldInstallation();

// MsiQueryProductState: kInstallStateDefault, kInstallStateAdvertised or kInstallStateUnknown;
// kInstallStateBadConfig when the registration cannot be read (never taken as absence).
int MsiQueryProductState(std::string_view productCode);
// MsiGetProductInfo: "PackageCode" (braced), "ProductName", "VersionString", "InstallLocation",
// "InstallSource", "LocalPackage", "Language", "InstallDate", "Publisher", "AssignmentType",
// "PackageName", "LastUsedSource". 1605 for an unknown product, 1608 for another name, 1610
// when the registration cannot be read.
WinError MsiGetProductInfo(std::string_view productCode, std::string_view property,
                           std::string& value);
// MsiSourceListAddSource: adds a network source folder of the product (user empty: the
// product's own context). 1605 for an unknown product.
WinError MsiSourceListAddSource(std::string_view productCode, std::string_view userName,
                                std::uint32_t reserved, std::string_view source);

// "{12345678-1234-1234-1234-123456789ABC}" -> the packed form the installer's keys use.
std::string PackGuid(std::string_view guid);
// The packed form back to "{...}" (upper case).
std::string UnpackGuid(std::string_view packed);

}  // namespace qov::platform::msi
