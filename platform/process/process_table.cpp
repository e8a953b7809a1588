#include "platform/process/process_table.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/text/text.h"

namespace qov::platform {
namespace {

std::string FileNamePart(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// A process that ends meanwhile makes its /proc files fail to read (ESRCH): that reads as what
// came so far, never as an error (a stream would throw from its buffer here).
std::string ReadSmallFile(const std::filesystem::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The state letter of /proc/<pid>/stat ("R", "S", "Z", ...); '?' when unreadable.
char ProcessState(pid_t pid) {
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

bool IsGone(pid_t pid) {
  const char state = ProcessState(pid);
  return state == '?' || state == 'Z' || state == 'X';
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    pid_t pid = 0;
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size() || IsGone(pid)) continue;
    struct stat info {};
    if (::stat(dir.path().c_str(), &info) != 0) continue;
    ProcessEntry entry;
    entry.pid = pid;
    entry.uid = info.st_uid;
    std::error_code linkError;
    const auto exe = std::filesystem::read_symlink(dir.path() / "exe", linkError);
    if (!linkError) {
      std::string image = exe.filename().string();
      constexpr std::string_view kDeleted = " (deleted)";
      if (image.ends_with(kDeleted)) image.resize(image.size() - kDeleted.size());
      entry.names.push_back(image);
    }
    const std::string cmdline = ReadSmallFile(dir.path() / "cmdline");
    const std::string argv0 = FileNamePart(cmdline.substr(0, cmdline.find('\0')));
    if (!argv0.empty() && (entry.names.empty() || entry.names[0] != argv0)) {
      entry.names.push_back(argv0);
    }
    if (entry.names.empty()) {
      std::string comm = ReadSmallFile(dir.path() / "comm");
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      entry.names.push_back(comm);
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

pid_t FindProcessId(std::string_view exeName) {
  if (exeName.empty()) return 0;
  for (const auto& entry : ListProcesses()) {
    for (const auto& name : entry.names) {
      if (AsciiEqualsIgnoringCase(name, exeName)) return entry.pid;
    }
  }
  return 0;
}

bool IsProcessRunning(std::string_view exeName) { return FindProcessId(exeName) != 0; }

bool TerminateProcessById(pid_t pid, int waitMs) {
  if (pid <= 0 || pid == ::getpid()) return false;
  struct stat info {};
  if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return false;
  if (::geteuid() != 0 && info.st_uid != ::geteuid()) return false;
  if (::kill(pid, SIGKILL) != 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    ::waitpid(pid, &status, WNOHANG);  // our own child: reap it so it does not linger
    if (IsGone(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qov::platform
