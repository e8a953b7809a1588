#include "platform/process/launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/command_line.h"
#include "platform/registry/registry.h"

extern char** environ;

namespace qov::platform {
namespace {

bool IsPathLike(std::string_view program) {
  return program.find_first_of("\\/") != std::string_view::npos ||
         (program.size() >= 2 && program[1] == ':');
}

std::string FileNamePart(std::string_view path) {
  const auto cut = path.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// An ELF image or a "#!" script that may be executed.
bool IsHostProgram(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0) {
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  const auto got = in.gcount();
  return (got == 4 && std::string_view(magic, 4) ==
                          "\x7F"
                          "ELF") ||
         (got >= 2 && magic[0] == '#' && magic[1] == '!');
}

bool LookUpMap(std::string_view name, std::filesystem::path& host) {
  const auto mapped =
      MachineRegistry().QueryText(RegRoot::LocalMachine, kProgramMapKey, name, kKeyWow64_64Key);
  if (!mapped || mapped->empty()) return false;
  host = *mapped;
  return true;
}

bool SearchHostPath(std::string_view name, std::filesystem::path& host) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (IsHostProgram(candidate)) {
        host = candidate;
        return true;
      }
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

WinError MapProgram(std::string_view windowsProgram, const std::filesystem::path& hostProgram) {
  std::string name(windowsProgram);
  if (IsPathLike(windowsProgram)) {
    if (const WinError e = NormalizeWindowsPath(windowsProgram, name); e != kErrorSuccess) return e;
  }
  return MachineRegistry().CreateKeyAndSetValue(RegRoot::LocalMachine, kProgramMapKey, name,
                                                RegValue::String(hostProgram.string()),
                                                kKeyWow64_64Key);
}

WinError UnmapProgram(std::string_view windowsProgram) {
  std::string name(windowsProgram);
  if (IsPathLike(windowsProgram)) {
    if (const WinError e = NormalizeWindowsPath(windowsProgram, name); e != kErrorSuccess) return e;
  }
  return MachineRegistry().DeleteValue(RegRoot::LocalMachine, kProgramMapKey, name,
                                       kKeyWow64_64Key);
}

WinError ResolveProgram(std::string_view program, std::filesystem::path& hostProgram) {
  if (program.empty()) return kErrorFileNotFound;
  if (!IsPathLike(program)) {
    if (LookUpMap(program, hostProgram)) return kErrorSuccess;
    if (program.find('.') == std::string_view::npos &&
        LookUpMap(std::string(program) + ".exe", hostProgram)) {
      return kErrorSuccess;
    }
    return SearchHostPath(program, hostProgram) ? kErrorSuccess : kErrorFileNotFound;
  }
  std::filesystem::path host;
  std::string normalized;
  if (const WinError e = ToHostPath(program, host, &normalized); e != kErrorSuccess) return e;
  if (IsHostProgram(host)) {
    hostProgram = host;
    return kErrorSuccess;
  }
  if (LookUpMap(normalized, hostProgram) || LookUpMap(FileNamePart(normalized), hostProgram)) {
    return kErrorSuccess;
  }
  std::error_code ec;
  return std::filesystem::exists(host, ec) ? kErrorBadExeFormat : kErrorFileNotFound;
}

ChildProcess::~ChildProcess() = default;

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, false)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  pid_ = std::exchange(other.pid_, -1);
  reaped_ = std::exchange(other.reaped_, false);
  return *this;
}

bool ChildProcess::Wait(std::optional<std::chrono::milliseconds> timeout, int& exitCode) {
  if (pid_ <= 0 || reaped_) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(0));
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, timeout ? WNOHANG : 0);
    if (got == pid_) {
      reaped_ = true;
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    if (got < 0 && errno != EINTR) return false;
    if (timeout && std::chrono::steady_clock::now() >= deadline) return false;
    if (timeout) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Terminate() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  int ignored = 0;
  Wait(std::nullopt, ignored);
}

std::optional<HostIdentity> IdentityOf(const passwd& entry) {
  HostIdentity identity{entry.pw_uid, entry.pw_gid, {}};
  int count = 32;
  for (int attempt = 0; attempt < 4; ++attempt) {
    identity.groups.resize(count);
    int got = count;
    if (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &got) >= 0) {
      identity.groups.resize(got);
      return identity;
    }
    count = got > count ? got : count * 2;
  }
  identity.groups.assign(1, entry.pw_gid);
  return identity;
}

std::optional<HostIdentity> LookUpHostIdentity(std::string_view userName) {
  const std::string name(userName);
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return IdentityOf(entry);
}

std::optional<HostIdentity> LookUpHostIdentity(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return IdentityOf(entry);
}

WinError StartProcess(std::string_view commandLine, std::string_view workingFolder,
                      ChildProcess& child) {
  return StartProcess(commandLine, workingFolder, ProcessOptions{}, child);
}

WinError StartProcess(std::string_view commandLine, std::string_view workingFolder,
                      const ProcessOptions& options, ChildProcess& child) {
  const std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty()) return kErrorFileNotFound;
  std::filesystem::path program;
  if (const WinError e = ResolveProgram(args[0], program); e != kErrorSuccess) return e;
  std::filesystem::path folder;
  if (!workingFolder.empty()) {
    if (const WinError e = ToHostPath(workingFolder, folder); e != kErrorSuccess) return e;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return kErrorDirectory;
  }
  if (options.identity && ::geteuid() != 0) return kErrorAccessDenied;

  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& line : *options.environment) envp.push_back(const_cast<char*>(line.c_str()));
    envp.push_back(nullptr);
  }
  char** const environment = options.environment ? envp.data() : environ;

  pid_t pid = -1;
  if (!options.identity) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    if (options.hidden) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    // Onto itself: the child's copy loses its close-on-exec flag.
    for (const int fd : options.handedDescriptors) {
      posix_spawn_file_actions_adddup2(&actions, fd, fd);
    }
    const int rc =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc == ENOEXEC ? kErrorBadExeFormat : WinErrorFromErrno(rc);
  } else {
    // posix_spawn cannot change the account: fork, and only async-signal-safe calls before exec.
    // The child reports a failure before exec through a close-on-exec pipe.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return WinErrorFromErrno(errno);
    const HostIdentity& id = *options.identity;
    const char* const dir = folder.empty() ? nullptr : folder.c_str();
    pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      if (options.hidden) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
          ::dup2(null, STDOUT_FILENO);
          ::dup2(null, STDERR_FILENO);
          if (null > STDERR_FILENO) ::close(null);
        }
      }
      for (const int fd : options.handedDescriptors) ::fcntl(fd, F_SETFD, 0);
      int err = 0;
      if (::setgroups(id.groups.size(), id.groups.data()) != 0 || ::setgid(id.gid) != 0 ||
          ::setuid(id.uid) != 0 || (dir && ::chdir(dir) != 0)) {
        err = errno;
      } else {
        ::execve(program.c_str(), argv.data(), environment);
        err = errno;
      }
      [[maybe_unused]] const ssize_t w = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
      const int err = errno;
      ::close(report[0]);
      return WinErrorFromErrno(err);
    }
    int err = 0;
    ssize_t got;
    do got = ::read(report[0], &err, sizeof err);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof err)) {
      int ignored = 0;
      ::waitpid(pid, &ignored, 0);
      return err == ENOEXEC ? kErrorBadExeFormat : WinErrorFromErrno(err);
    }
  }
  child = ChildProcess();
  child.pid_ = pid;
  return kErrorSuccess;
}

namespace {

std::mutex handedLock;
std::vector<int> handed;

}  // namespace

void HandToWaitedChildren(int descriptor) {
  const std::lock_guard hold(handedLock);
  if (std::find(handed.begin(), handed.end(), descriptor) == handed.end()) {
    handed.push_back(descriptor);
  }
}

void StopHandingToChildren(int descriptor) {
  const std::lock_guard hold(handedLock);
  std::erase(handed, descriptor);
}

std::vector<int> DescriptorsForWaitedChildren() {
  const std::lock_guard hold(handedLock);
  return handed;
}

void TakeFileSteps(std::span<const FileStep> steps) {
  for (const FileStep& step : steps) {
    if (step.kind == FileStep::Kind::Delete) {
      ::unlink(step.from.c_str());
    } else {
      ::renameat2(AT_FDCWD, step.from.c_str(), AT_FDCWD, step.to.c_str(), RENAME_NOREPLACE);
    }
  }
}

bool TakeFileStepsWhenEnded(pid_t pid, std::span<const FileStep> steps) {
  // The process descriptor is taken while the child is still unreaped, so it names that
  // process and no later one of the same number.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  const pid_t first = ::fork();
  if (first < 0) {
    ::close(pidfd);
    return false;
  }
  if (first == 0) {
    // Forked from a threaded process: only system calls from here on. The watcher is a
    // grandchild, so that nobody has to reap it; it holds none of this process's files open.
    ::setsid();
    const pid_t watcher = ::fork();
    if (watcher != 0) ::_exit(watcher > 0 ? 0 : 1);
    if (pidfd > 0) ::close_range(0, static_cast<unsigned>(pidfd) - 1, 0);
    ::close_range(static_cast<unsigned>(pidfd) + 1, ~0U, 0);
    pollfd ended{pidfd, POLLIN, 0};
    while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    TakeFileSteps(steps);
    ::_exit(0);
  }
  ::close(pidfd);
  int status = 0;
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qov::platform
