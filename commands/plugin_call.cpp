#include "commands/plugin_call.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qov::engine {
namespace {

using TProgressEntry = std::int32_t (*)(std::int32_t position, const char* text);
using TRunTimeExecute = std::int32_t (*)(std::intptr_t ownerWindow, const char* variables,
                                         const char* parameter, TProgressEntry progress,
                                         std::int32_t* data, char* buffer);

// Messages of the child: a tag byte and its data.
constexpr char kTagProgress = 'P';  // int32 position, uint32 size, text
constexpr char kTagLength = 'L';    // int32 length of the first call
constexpr char kTagResult = 'R';    // uint32 size, text

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The child's side: the pipes are plain globals, the progress entry a plain C function.
int gToParent = -1;
int gFromParent = -1;

std::int32_t ChildProgress(std::int32_t position, const char* text) {
  const std::uint32_t size = text ? static_cast<std::uint32_t>(std::strlen(text)) : 0;
  char answer = 0;
  if (!WriteAll(gToParent, &kTagProgress, 1) || !WriteAll(gToParent, &position, sizeof position) ||
      !WriteAll(gToParent, &size, sizeof size) || (size && !WriteAll(gToParent, text, size)) ||
      !ReadAll(gFromParent, &answer, 1)) {
    return 0;
  }
  return answer ? 1 : 0;
}

// Closes every descriptor from 3 up but those in `keep` (ascending): what the setup holds (its
// registry, its locks, its support folder) stays with the setup alone.
void CloseDescriptorsBut(std::initializer_list<int> keep) {
  unsigned from = 3;
  for (const int fd : keep) {
    if (fd < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(from, ~0U, 0);
}

// The parent-death signal reaches the plug-in's process alone, not what it starts: a guard
// outside the plug-in's group ends the whole group when the setup ends, however it ends. It
// leaves by itself once the group is empty. Only system calls here: forked from a threaded
// process.
void StartGroupGuard(int setup) {
  const pid_t group = ::getpid();
  if (setup < 0 || ::fork() != 0) return;
  ::setpgid(0, 0);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, SIG_IGN);
  CloseDescriptorsBut({setup});
  for (;;) {
    pollfd ended{setup, POLLIN, 0};
    const int ready = ::poll(&ended, 1, 500);
    if (ready > 0) {
      ::kill(-group, SIGKILL);
      ::_exit(0);
    }
    if (ready == 0 && ::kill(-group, 0) != 0 && errno == ESRCH) ::_exit(0);
  }
}

// The child's first steps: its own process group (so that ending it ends what it starts) with
// its guard, none of the setup's descriptors but its pipes, the default action of every signal
// that ends a process, none blocked, and an exit() that goes straight to _exit. Handlers
// registered later than this one (the plug-in's own) still run before it. Its own group keeps
// the terminal's signals away from it, so it ends with the setup by the kernel's word: killed
// when the thread that started it ends, however the setup ends; a setup that ended before that
// was asked for leaves it nobody to answer, and it ends at once.
void PrepareChild(pid_t parent, int setup) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(3);
  ::setpgid(0, 0);
  StartGroupGuard(setup);
  CloseDescriptorsBut({std::min(gToParent, gFromParent), std::max(gToParent, gFromParent)});
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP})
    ::signal(signal, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::on_exit([](int status, void*) { ::_exit(status); }, nullptr);
}

[[noreturn]] void RunChild(const std::string& libraryPath, std::intptr_t ownerWindow,
                           const std::string& variables, const std::string& parameter) {
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = library ? reinterpret_cast<TRunTimeExecute>(
                             ::dlsym(library, std::string(kPluginEntryPoint).c_str()))
                       : nullptr;
  if (!entry) {
    // A missing library or export is the plug-in's ordinary failure, not a dead child.
    const std::int32_t failed = -1;
    WriteAll(gToParent, &kTagLength, 1);
    WriteAll(gToParent, &failed, sizeof failed);
    ::_exit(0);
  }
  std::int32_t data = 0;
  const std::int32_t length =
      entry(ownerWindow, variables.c_str(), parameter.c_str(), ChildProgress, &data, nullptr);
  if (!WriteAll(gToParent, &kTagLength, 1) || !WriteAll(gToParent, &length, sizeof length))
    ::_exit(3);
  if (length >= 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    // The same cell goes to both calls: the plug-in may keep what the first call found.
    entry(ownerWindow, variables.c_str(), parameter.c_str(), ChildProgress, &data, buffer.data());
    buffer.back() = '\0';  // the plug-in may have filled every byte
    const std::uint32_t size = static_cast<std::uint32_t>(std::strlen(buffer.data()));
    if (!WriteAll(gToParent, &kTagResult, 1) || !WriteAll(gToParent, &size, sizeof size) ||
        !WriteAll(gToParent, buffer.data(), size))
      ::_exit(3);
  }
  ::_exit(0);
}

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Why a child that did not answer both calls ended.
std::string DescribeEnd(int status, bool killed) {
  if (killed) return "was ended by the watchdog";
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::sigabbrev_np(signal);
    return "ended by signal " + (name ? "SIG" + std::string(name) : std::to_string(signal)) + " (" +
           ::strsignal(signal) + ")";
  }
  if (WIFEXITED(status))
    return "exited with code " + std::to_string(WEXITSTATUS(status)) + " before it answered";
  return "ended before it answered";
}

}  // namespace

void TPluginProcess::Kill() {
  std::lock_guard lock(mutex_);
  if (pid_ <= 0) return;
  killed_ = true;
  ::kill(-pid_, SIGKILL);  // the group, if the child has made it yet
  ::kill(pid_, SIGKILL);
}

bool TPluginProcess::Killed() const {
  std::lock_guard lock(mutex_);
  return killed_;
}

void TPluginProcess::Attach(pid_t pid) {
  std::lock_guard lock(mutex_);
  pid_ = pid;
  killed_ = false;
}

void TPluginProcess::Detach() {
  std::lock_guard lock(mutex_);
  pid_ = 0;
}

std::int32_t CallRunTimeExecute(std::intptr_t ownerWindow, const std::string& libraryPath,
                                const std::string& variables, const std::string& parameter,
                                const TPluginProgress& progress, std::string& result,
                                TPluginProcess* process, std::string* failure) {
  if (failure) failure->clear();
  int up[2], down[2];
  if (::pipe2(up, O_CLOEXEC) != 0) return -1;
  TFd upRead(up[0]), upWrite(up[1]);
  if (::pipe2(down, O_CLOEXEC) != 0) return -1;
  TFd downRead(down[0]), downWrite(down[1]);

  const pid_t parent = ::getpid();
  // The plug-in's guard watches the setup through this handle (close-on-exec, as every pidfd).
  TFd setup(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    gToParent = upWrite.Get();
    gFromParent = downRead.Get();
    PrepareChild(parent, setup.Get());
    RunChild(libraryPath, ownerWindow, variables, parameter);
  }
  ::setpgid(pid, pid);  // also here, so that a Kill right away reaches the group
  setup.Close();
  TPluginProcess ownProcess;
  if (!process) process = &ownProcess;
  process->Attach(pid);
  upWrite.Close();
  downRead.Close();

  std::int32_t length = -1;
  bool haveLength = false;
  bool haveResult = false;
  // The answer is taken when it comes: a process the plug-in left behind may hold the pipe open
  // long after the plug-in has ended.
  const auto answered = [&] { return haveLength && (length < 0 || haveResult); };
  while (!answered()) {
    char tag = 0;
    if (!ReadAll(upRead.Get(), &tag, 1)) break;
    if (tag == kTagProgress) {
      std::int32_t position = 0;
      std::uint32_t size = 0;
      if (!ReadAll(upRead.Get(), &position, sizeof position) ||
          !ReadAll(upRead.Get(), &size, sizeof size))
        break;
      std::string text(size, '\0');
      if (size && !ReadAll(upRead.Get(), text.data(), size)) break;
      const char answer = !progress || progress(position, text) ? 1 : 0;
      if (!WriteAll(downWrite.Get(), &answer, 1)) break;
    } else if (tag == kTagLength) {
      if (!ReadAll(upRead.Get(), &length, sizeof length)) break;
      haveLength = true;
    } else if (tag == kTagResult) {
      std::uint32_t size = 0;
      if (!ReadAll(upRead.Get(), &size, sizeof size)) break;
      std::string text(size, '\0');
      if (size && !ReadAll(upRead.Get(), text.data(), size)) break;
      result = std::move(text);
      haveResult = true;
    } else {
      break;
    }
  }
  downWrite.Close();
  // Waited for without reaping first: until Detach the pid cannot name another process.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  process->Detach();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failure && !answered()) *failure = DescribeEnd(status, process->Killed());
  if (!haveLength || length < 0) return -1;
  return length;
}

}  // namespace qov::engine
