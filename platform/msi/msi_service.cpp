// The installer calls: one installation at a time on the machine, a killed run rolled back
// before the next one starts.

#include "platform/msi/msi_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_session.h"
#include "platform/prefix/prefix.h"

namespace qov::platform::msi {
namespace {

// The machine's installation lock: an exclusive lock on a file of the prefix, released by the
// kernel when its holder ends, however it ends.
class InstallLock {
 public:
  InstallLock() {
    Prefix& prefix = Prefix::Current();
    prefix.EnsureLayout();
    const auto file = prefix.Root() / "installer.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~InstallLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

WinError RunLocked(const detail::SessionRequest& request) {
  InstallLock lock;
  if (!lock.Held()) return kErrorInstallAlreadyRunning;
  detail::RecoverInterruptedInstall();
  // The machine is not yet as it was before the earlier run: nothing starts over it.
  if (detail::UnfinishedRollbackLeft()) return kErrorInstallFailure;
  // No exception leaves the service: its callers get the installer's error numbers.
  try {
    return detail::RunSession(request);
  } catch (const std::exception&) {
    return kErrorInstallFailure;
  }
}

}  // namespace

bool RecoverInterruptedInstallation() {
  InstallLock lock;
  if (!lock.Held()) return false;
  detail::RecoverInterruptedInstall();
  return true;
}

WinError MsiInstallProduct(std::string_view packagePath, std::string_view commandLine) {
  return RunLocked({std::string(packagePath), std::string(commandLine), {}});
}

WinError MsiApplyPatch(std::string_view patchPath, std::string_view installPackage,
                       int /*installType*/, std::string_view commandLine) {
  std::string normalized;
  if (NormalizeWindowsPath(patchPath, normalized) != kErrorSuccess) return 1619;
  std::filesystem::path host;
  if (ToHostPath(normalized, host) != kErrorSuccess) return 1619;
  MsiDatabase patch;
  if (const WinError error = MsiDatabase::Open(host, MsiDatabase::Mode::ReadOnly, patch)) {
    return error == kErrorOpenFailed ? 1619 : 1636;  // ERROR_PATCH_PACKAGE_INVALID
  }
  std::string target;
  try {
    target = patch.Property("TargetProductCode").value_or("");
  } catch (const MsiError&) {
    return 1636;
  }
  patch = MsiDatabase();
  if (target.empty()) return 1636;
  if (MsiQueryProductState(target) != kInstallStateDefault) return kErrorPatchTargetNotFound;
  std::string package(installPackage);
  if (package.empty()) {
    if (MsiGetProductInfo(target, "LocalPackage", package) != kErrorSuccess || package.empty()) {
      return kErrorPatchTargetNotFound;
    }
  }
  return RunLocked({package, std::string(commandLine), normalized});
}

}  // namespace qov::platform::msi
