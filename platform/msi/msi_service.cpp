// The installer calls: one installation at a time on the machine, a killed run rolled back
// before the next one starts.

#include "platform/msi/msi_service.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_session.h"
#include "platform/prefix/prefix.h"

namespace qov::platform::msi {
namespace {

// The machine's installation lock: an exclusive lock on a file of the prefix, released by the
// kernel when its holder ends, however it ends. The holder removes the file when it lets go (and
// a killed holder's file goes with the next holder), so an idle machine keeps none.
class InstallLock {
 public:
  InstallLock() {
    Prefix& prefix = Prefix::Current();
    prefix.EnsureLayout();
    file_ = prefix.Root() / "installer.lock";
    // A few tries: the holder before may remove the file between this open and this lock.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
      const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        busy_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
      }
      // A lock on a file no longer at the path guards nothing.
      struct stat held {};
      struct stat named {};
      if (::fstat(fd, &held) == 0 && ::stat(file_.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = fd;
      } else {
        ::close(fd);
      }
    }
  }
  ~InstallLock() {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());  // while still held: no other run can hold the name meanwhile
    ::close(fd_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Not held because another installation holds it (else the lock could not be had at all).
  bool Busy() const { return busy_; }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  bool busy_ = false;
};

// Set by the installation calls while they hold the lock: outside it, a script on disk may be
// another process's running session.
std::atomic<RollbackLeft> LastCallLeft{RollbackLeft::None};

WinError RunSessionLocked(const detail::SessionRequest& request) {
  detail::RecoverInterruptedInstall();
  // The machine is not yet as it was before the earlier run: nothing starts over it.
  if (detail::UnfinishedRollbackLeft()) {
    LastCallLeft =
        detail::RollbackLeftByNewerEngine() ? RollbackLeft::ByNewerEngine : RollbackLeft::Earlier;
    return kErrorInstallFailure;
  }
  WinError result = kErrorInstallFailure;
  // No exception leaves the service: its callers get the installer's error numbers.
  try {
    result = detail::RunSession(request);
  } catch (const std::exception&) {
  }
  // A held success keeps its script on purpose.
  if (result != kErrorSuccess && result != kErrorSuccessRebootRequired &&
      detail::UnfinishedRollbackLeft()) {
    LastCallLeft = RollbackLeft::ThisCall;
  }
  return result;
}

WinError RunLocked(const detail::SessionRequest& request) {
  LastCallLeft = RollbackLeft::None;
  InstallLock lock;
  // A lock that cannot be had is no installation under way: waiting for it would never end.
  if (!lock.Held()) return lock.Busy() ? kErrorInstallAlreadyRunning : kErrorInstallServiceFailure;
  return RunSessionLocked(request);
}

}  // namespace

bool RecoverInterruptedInstallation() {
  InstallLock lock;
  if (!lock.Held()) return false;
  detail::RecoverInterruptedInstall();
  return !detail::UnfinishedRollbackLeft();
}

RollbackLeft TakeRollbackLeftByLastCall() { return LastCallLeft.exchange(RollbackLeft::None); }

void HoldRollbackOfNextInstallation(bool hold) { detail::HoldRollbackAtSuccess = hold; }

bool CommitHeldInstallation() {
  InstallLock lock;
  if (!lock.Held()) return false;
  detail::DiscardHeldScript();
  return true;
}

bool RollBackHeldInstallation() {
  InstallLock lock;
  if (!lock.Held()) return false;
  detail::RecoverInterruptedInstall();
  return !detail::UnfinishedRollbackLeft();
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
