#include "settings/connection/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/com/com_registry.h"
#include "platform/com/server/com_server.h"
#include "platform/files/path_mapper.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::settings {
namespace {

constexpr const char* kMask = "***";

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

std::string FormatLogLine(std::string_view source, std::int32_t number,
                          std::string_view description, const std::vector<std::string>& secrets) {
  // Only the description can quote a secret (a driver's message); the source and the number are
  // the error's own and stay as they are, whatever a secret happens to look like.
  std::string text(description);
  // The longest first, so that a secret inside another (the password inside the connection
  // string) does not leave the rest of the longer one behind.
  std::vector<std::string> ordered = secrets;
  std::sort(ordered.begin(), ordered.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : ordered) ReplaceAll(text, secret, kMask);
  std::string single;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      single += ' ';
    } else {
      single += text[i];
    }
  }
  return std::string(source) + "-" + std::to_string(number) + "-" + single + "\r\n";
}

std::string DefaultLogPath(std::string_view folder) {
  std::string path = std::string(folder) + "\\" + kLogFileName;
  ReplaceAll(path, ":\\\\", ":\\");
  return path;
}

std::string LogFilePath() {
  platform::RegValue value;
  if (platform::ComRegistry().QueryValue(platform::RegRoot::LocalMachine, kVtdaoKey, kLogFileValue,
                                         value,
                                         platform::kKeyWow64_64Key) == platform::kErrorSuccess &&
      !value.AsString().empty()) {
    return value.AsString();
  }
  const auto library = platform::ModulePathOf(reinterpret_cast<const void*>(&LogFilePath));
  return DefaultLogPath(platform::ToWindowsPath(library.parent_path()));
}

bool AppendLogLine(std::string_view path, std::string_view line) {
  std::filesystem::path host;
  if (platform::ToHostPath(path, host) != platform::kErrorSuccess) return false;
  const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const std::string bytes = platform::Utf8ToAnsi(line);
  std::size_t written = 0;
  bool ok = true;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace qov::settings
