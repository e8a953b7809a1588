#include "commands/plugin_call.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

[[noreturn]] void RunChild(const std::string& libraryPath, std::intptr_t ownerWindow,
                           const std::string& variables, const std::string& parameter) {
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = library ? reinterpret_cast<TRunTimeExecute>(
                             ::dlsym(library, std::string(kPluginEntryPoint).c_str()))
                       : nullptr;
  if (!entry) ::_exit(2);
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

}  // namespace

std::int32_t CallRunTimeExecute(std::intptr_t ownerWindow, const std::string& libraryPath,
                                const std::string& variables, const std::string& parameter,
                                const TPluginProgress& progress, std::string& result) {
  int up[2], down[2];
  if (::pipe2(up, O_CLOEXEC) != 0) return -1;
  TFd upRead(up[0]), upWrite(up[1]);
  if (::pipe2(down, O_CLOEXEC) != 0) return -1;
  TFd downRead(down[0]), downWrite(down[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    gToParent = upWrite.Get();
    gFromParent = downRead.Get();
    ::signal(SIGPIPE, SIG_IGN);
    RunChild(libraryPath, ownerWindow, variables, parameter);
  }
  upWrite.Close();
  downRead.Close();

  std::int32_t length = -1;
  bool haveLength = false;
  for (;;) {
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
    } else {
      break;
    }
  }
  downWrite.Close();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!haveLength || length < 0) return -1;
  return length;
}

}  // namespace qov::engine
