// The external user-interface handler, the internal UI level and the log: process-wide settings
// of the service, and the messenger a session sends through.

#include <chrono>
#include <ctime>
#include <mutex>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_internal.h"
#include "platform/text/text.h"

namespace qov::platform::msi {
namespace {

struct UiSettings {
  std::mutex mutex;
  InstallUiHandler handler = nullptr;
  std::uint32_t filter = 0;
  void* context = nullptr;
  int internalLevel = 1;  // INSTALLUILEVEL_DEFAULT
  std::uint32_t logMode = 0;
  std::string logFile;
};

UiSettings& Settings() {
  static UiSettings settings;
  return settings;
}

constexpr std::string_view kMask = "**********";

}  // namespace

InstallUiHandler MsiSetExternalUI(InstallUiHandler handler, std::uint32_t messageFilter,
                                  void* context) {
  UiSettings& settings = Settings();
  std::lock_guard lock(settings.mutex);
  InstallUiHandler previous = settings.handler;
  settings.handler = handler;
  settings.filter = messageFilter;
  settings.context = context;
  return previous;
}

int MsiSetInternalUI(int uiLevel, void* /*window*/) {
  UiSettings& settings = Settings();
  std::lock_guard lock(settings.mutex);
  const int previous = settings.internalLevel;
  settings.internalLevel = uiLevel;
  return previous;
}

WinError MsiEnableLog(std::uint32_t logMode, std::string_view logFile,
                      std::uint32_t /*attributes*/) {
  UiSettings& settings = Settings();
  std::lock_guard lock(settings.mutex);
  if (logFile.empty() || logMode == 0) {
    settings.logMode = 0;
    settings.logFile.clear();
    return kErrorSuccess;
  }
  std::string normalized;
  if (const WinError error = NormalizeWindowsPath(logFile, normalized)) return error;
  settings.logMode = logMode;
  settings.logFile = normalized;
  return kErrorSuccess;
}

namespace detail {

namespace {

std::string LocalTimeText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

std::string ClockText() { return LocalTimeText("%H:%M:%S"); }
std::string DateText() { return LocalTimeText("%Y%m%d"); }

Messenger::Messenger() {
  UiSettings& settings = Settings();
  std::lock_guard lock(settings.mutex);
  handler_ = settings.handler;
  filter_ = settings.filter;
  context_ = settings.context;
  logMode_ = settings.logMode;
  logFile_ = settings.logFile;
  if (!logFile_.empty()) Log("=== Logging started: " + ClockText() + " ===");
}

Messenger::~Messenger() {
  if (!logFile_.empty()) Log("=== Logging stopped: " + ClockText() + " ===");
}

void Messenger::AddSecret(std::string_view value) {
  if (!value.empty()) secrets_.emplace_back(value);
}

std::string Messenger::Scrub(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + kMask.size())) {
      out.replace(at, secret.size(), kMask);
    }
  }
  return out;
}

int Messenger::Send(std::uint32_t messageType, std::string_view text) {
  const std::uint32_t kind = messageType & 0xFF000000u;
  const std::uint32_t bit = InstallLogModeOf(kind);
  const std::string scrubbed = Scrub(text);
  if (logMode_ & bit) {
    if (kind == kInstallMessageActionStart) {
      Log("Action start " + ClockText() + ": " + scrubbed);
    } else if (kind != kInstallMessageProgress) {
      Log(scrubbed);
    }
  }
  if (!handler_ || !(filter_ & bit)) return 0;
  return handler_(context_, messageType, scrubbed.c_str());
}

void Messenger::Log(std::string_view line) {
  if (logFile_.empty()) return;
  File file;
  if (File::Open(logFile_, FileAccess::ReadWrite, FileDisposition::OpenAlways, file) !=
      kErrorSuccess)
    return;
  std::uint64_t size = 0;
  file.Size(size);
  // A log shared with a UTF-16 trace file is appended in its encoding.
  bool utf16 = false;
  if (size >= 2) {
    char head[2];
    std::size_t got = 0;
    utf16 = file.Read(head, 2, got) == kErrorSuccess && got == 2 && head[1] == '\0';
  }
  file.Seek(size);
  const std::string text = Scrub(line) + "\r\n";
  if (!utf16) {
    file.Write(text);
  } else {
    std::string bytes;
    for (char16_t unit : Utf8ToUtf16(text, TextInvalid::Replace)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    file.Write(bytes);
  }
  file.Close();
}

}  // namespace detail
}  // namespace qov::platform::msi
