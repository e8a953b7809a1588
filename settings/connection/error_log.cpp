#include "settings/connection/error_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

bool IsWordByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return std::isalnum(b) || c == '_' || b >= 0x80;
}

// Replaces the secret where it stands as a value of its own: not where it is part of a longer
// word or number ("pw" in "password", "4" in "-2147467259"), which would both show where the
// secret occurs and mangle the message. A secret whose first (last) byte is no word byte needs
// nothing before (after) it.
void MaskSecret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  const bool wordStart = IsWordByte(secret.front());
  const bool wordEnd = IsWordByte(secret.back());
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 1)) {
    if (at < from) continue;
    const std::size_t end = at + secret.size();
    const bool openBefore = !wordStart || at == 0 || !IsWordByte(text[at - 1]);
    const bool openAfter = !wordEnd || end == text.size() || !IsWordByte(text[end]);
    if (!openBefore || !openAfter) continue;
    out.append(text, from, at - from);
    out += kMask;
    from = end;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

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
  for (const std::string& secret : ordered) MaskSecret(text, secret);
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
  // A library outside the emulated machine (a build tree, seen as drive Z:) keeps its log in the
  // machine, never among the host's files.
  if (folder.size() >= 2 && (folder[0] == 'Z' || folder[0] == 'z') && folder[1] == ':') {
    folder = kOutsideLogFolder;
  }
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
