#include "engine/tracelog/tracelog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kIndent = "  ";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kExitCodeText = "ExitCode ";

// One lock for the name and the writes: lines of different threads never interleave, and each
// lands after the ones written before it.
std::mutex traceMutex;
std::string logFileName;
// Whether logFileName names a log: read without the lock, so that a run without a log spends
// nothing on its lines.
std::atomic<bool> traceLogOn{false};
std::filesystem::path logHostPath;
bool traceLogFirstWrite = true;
std::string failureReason;  // under traceMutex
TFailureReport failureReport = TFailureReport::SilentOnly;  // under traceMutex

// The line as UTF-16LE code units with CR LF; text after an embedded NUL is dropped, but the line
// still ends, so the next line does not run into it.
std::string EncodeLine(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  std::string text(line);
  text += kLineEnd;
  return platform::Utf8ToUtf16Le(text, platform::TextInvalid::Replace);
}

// The log opened for writing, never waited for: a pipe, a device or a socket at its path is not
// opened (-1, errno EINVAL), since its reader could hold every line of the run.
int OpenLogFile(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0 && errno == ENXIO) errno = EINVAL;  // a pipe nobody reads
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Indented(int level, std::string_view body) {
  std::string line;
  for (int i = 0; i < level; ++i) line += kIndent;
  line += body;
  return line;
}

// A relative name is taken from the current folder now: a phase that runs in another folder (the
// installer's runs in its dialog's) must write to the same file as the rest of the run.
std::string AbsoluteLogName(std::string_view windowsPath) {
  const bool relative = !windowsPath.empty() && windowsPath[0] != '\\' && windowsPath[0] != '/' &&
                        (windowsPath.size() < 2 || windowsPath[1] != ':');
  std::string absolute;
  std::error_code error;
  const std::filesystem::path started = relative ? std::filesystem::current_path(error) : "";
  if (!relative || error ||
      platform::NormalizeWindowsPath(
          platform::ToWindowsPath(started) + "\\" + std::string(windowsPath), absolute) !=
          platform::kErrorSuccess) {
    return std::string(windowsPath);
  }
  return absolute;
}

}  // namespace

void SetLogFileName(std::string_view windowsPath) {
  const std::string name = AbsoluteLogName(windowsPath);
  std::filesystem::path host;
  if (!name.empty() && platform::ToHostPath(name, host) != platform::kErrorSuccess) {
    host.clear();  // a path the machine cannot hold: its lines are lost, as for a missing folder
  }
  std::lock_guard lock(traceMutex);
  logFileName = name;
  traceLogOn = !logFileName.empty();
  logHostPath = std::move(host);
}

std::string LogFileName() {
  std::lock_guard lock(traceMutex);
  return logFileName;
}

std::string PrepareLogFolder() {
  std::lock_guard lock(traceMutex);
  if (logFileName.empty()) return {};
  if (logHostPath.empty()) return "the trace log " + logFileName + " is no path of this machine";
  const std::filesystem::path folder = logHostPath.parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    std::filesystem::create_directories(folder, error);
    if (error) {
      return "cannot create the folder of the trace log " + logFileName + ": " + error.message();
    }
  }
  // A folder, a name too long or a file that cannot be written would lose every line unsaid.
  const int fd = OpenLogFile(logHostPath, O_CREAT);
  if (fd < 0 && errno == EINVAL)
    return "the trace log " + logFileName + " is not a regular file: no trace is written";
  if (fd < 0) return "cannot write the trace log " + logFileName + ": " + std::strerror(errno);
  ::close(fd);
  return {};
}

bool TraceLogOn() { return traceLogOn.load(std::memory_order_relaxed); }

void WriteTraceLog(std::string_view line) {
  if (!TraceLogOn()) return;
  std::string bytes;
  try {
    bytes = EncodeLine(line);
  } catch (const std::exception&) {
    return;
  }
  std::lock_guard lock(traceMutex);
  if (logFileName.empty()) return;
  const bool first = traceLogFirstWrite;
  traceLogFirstWrite = false;
  if (logHostPath.empty()) return;
  if (first) {
    const int created = OpenLogFile(logHostPath, O_CREAT | O_TRUNC);
    if (created < 0) return;
    ::close(created);
  }
  // Only an existing file is written: a log name changed later in the run is not created.
  const int fd = OpenLogFile(logHostPath, O_APPEND);
  if (fd < 0) return;
  WriteAll(fd, bytes);
  ::close(fd);
}

std::string TraceOpenTag(int level, std::string_view name) {
  return Indented(level, "<" + std::string(name) + ">");
}

std::string TraceCloseTag(int level, std::string_view name) {
  return Indented(level, "</" + std::string(name) + ">");
}

std::string TraceDetail(int level, std::string_view text) {
  return Indented(level, "< " + std::string(text) + " >");
}

void WriteTraceOpen(int level, std::string_view name) { WriteTraceLog(TraceOpenTag(level, name)); }

void WriteTraceClose(int level, std::string_view name) {
  WriteTraceLog(TraceCloseTag(level, name));
}

void WriteTraceDetail(int level, std::string_view text) { WriteTraceLog(TraceDetail(level, text)); }

void WriteTraceExitCode(int exitCode) {
  WriteTraceDetail(1, std::string(kExitCodeText) + std::to_string(exitCode));
}

std::string OneTraceLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else {
      line.push_back(c);
    }
  }
  return line;
}

void NoteFailureReason(std::string_view reason, TFailureReport report) {
  std::string line = OneTraceLine(reason);
  std::lock_guard lock(traceMutex);
  failureReason = std::move(line);
  failureReport = report;
}

bool FailureReasonNoted() {
  std::lock_guard lock(traceMutex);
  return !failureReason.empty();
}

std::string NotedFailureReason() {
  std::lock_guard lock(traceMutex);
  return failureReason.empty() ? "the script ended with this code" : failureReason;
}

void WriteRunEnd(int exitCode, bool silent) {
  bool reported = silent;
  {
    std::lock_guard lock(traceMutex);
    reported = reported || failureReport == TFailureReport::AlsoWhenShown;
  }
  if (reported && exitCode != 0) {
    const std::string line =
        "qovstub: exit code " + std::to_string(exitCode) + ": " + NotedFailureReason();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    WriteTraceDetail(1, line);
  }
  WriteTraceExitCode(exitCode);
}

void ResetTraceLog() {
  std::lock_guard lock(traceMutex);
  traceLogFirstWrite = true;
}

}  // namespace qov::engine
