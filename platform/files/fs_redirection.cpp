/*
 * Holds the redirection state for the whole process, a flag plus the Windows folder split into its
 * drive letter and parts under a mutex, and a per-thread switch that turns it off.
 * SetFsRedirectionWindowsFolder fills the state. RedirectParts, called on paths the mapper has
 * already parsed, then replaces a System32 part directly below the Windows folder with SysWOW64
 * unless the parts after it name a shared folder. RedirectionReachesBelow uses the same folder
 * parts to tell whether a folder lies on the way to System32 or inside it.
 */
#include "platform/files/fs_redirection.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/files/internal.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kSystem32 = "System32";
constexpr std::string_view kSysWow64 = "SysWOW64";

// Folders below System32 that a 32-bit program shares with 64-bit ones.
constexpr std::array<std::array<std::string_view, 2>, 6> kSharedFolders = {{
    {"catroot", ""},
    {"catroot2", ""},
    {"drivers", "etc"},
    {"driverstore", ""},
    {"logfiles", ""},
    {"spool", ""},
}};

// Read without the lock: the release store after the folder parts are written pairs with the
// acquire load in FsRedirectionEnabled.
std::atomic<bool> enabled{false};
std::mutex folderLock;
char windowsLetter = 0;
std::vector<std::string> windowsParts;

// Per thread, and false at the start, so each new thread redirects until it turns redirection off.
thread_local bool disabledOnThread = false;

// `below` is the index just after System32. An empty second name shares everything under the
// first, while "drivers" is shared only when the next part is "etc".
bool IsSharedFolder(const std::vector<std::string>& parts, std::size_t below) {
  for (const auto& shared : kSharedFolders) {
    if (below >= parts.size() || !AsciiEqualsIgnoringCase(parts[below], shared[0])) continue;
    if (shared[1].empty()) return true;
    if (below + 1 < parts.size() && AsciiEqualsIgnoringCase(parts[below + 1], shared[1])) {
      return true;
    }
  }
  return false;
}

}  // namespace

void SetFsRedirectionWindowsFolder(std::string_view windowsFolder) {
  std::string normalized;
  const bool usable =
      !windowsFolder.empty() && NormalizeWindowsPath(windowsFolder, normalized) == kErrorSuccess;
  std::lock_guard<std::mutex> hold(folderLock);
  windowsParts.clear();
  windowsLetter = 0;
  if (usable) {
    // A normalized path starts "X:\", so the text after its first three characters is split into
    // parts: "C:\Windows" gives 'C' and {"Windows"}.
    windowsLetter = normalized[0];
    std::string_view rest = std::string_view(normalized).substr(3);
    while (!rest.empty()) {
      const std::size_t slash = rest.find('\\');
      windowsParts.emplace_back(rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
  }
  enabled.store(usable, std::memory_order_release);
}

bool FsRedirectionEnabled() { return enabled.load(std::memory_order_acquire); }

bool Wow64DisableWow64FsRedirection(std::uintptr_t& oldValue) {
  if (!FsRedirectionEnabled()) return false;
  // 1 records that the thread was already off, so nested disable and revert pairs put back the
  // outer state.
  oldValue = disabledOnThread ? 1 : 0;
  disabledOnThread = true;
  return true;
}

bool Wow64RevertWow64FsRedirection(std::uintptr_t oldValue) {
  if (!FsRedirectionEnabled()) return false;
  disabledOnThread = oldValue != 0;
  return true;
}

bool FsRedirectedOnThisThread() { return FsRedirectionEnabled() && !disabledOnThread; }

bool RedirectionReachesBelow(std::string_view windowsFolder) {
  if (!FsRedirectedOnThisThread()) return false;
  std::string normalized;
  if (NormalizeWindowsPath(windowsFolder, normalized) != kErrorSuccess) return true;
  std::vector<std::string_view> parts;
  for (std::string_view rest = std::string_view(normalized).substr(3); !rest.empty();) {
    const std::size_t slash = rest.find('\\');
    parts.push_back(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  std::lock_guard<std::mutex> hold(folderLock);
  // A folder on another drive can never hold the redirected System32.
  if (normalized[0] != windowsLetter) return false;
  // On the way to System32, or in it: compared up to the shorter of the two.
  for (std::size_t i = 0; i < parts.size() && i <= windowsParts.size(); ++i) {
    // One index past the Windows folder's parts, System32 is expected. With {"Windows"}, "C:\",
    // "C:\Windows" and "C:\Windows\System32\x" answer true, and "C:\Program Files" answers false.
    const std::string_view expected = i < windowsParts.size() ? windowsParts[i] : kSystem32;
    if (!AsciiEqualsIgnoringCase(parts[i], expected)) return false;
  }
  return true;
}

namespace files_detail {

int RedirectParts(char letter, std::vector<std::string>& parts, std::string* asGiven) {
  if (!FsRedirectedOnThisThread()) return -1;
  std::lock_guard<std::mutex> hold(folderLock);
  const std::size_t n = windowsParts.size();
  // A path that is the Windows folder itself or lies above it has no System32 part to replace.
  if (letter != windowsLetter || parts.size() <= n) return -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!AsciiEqualsIgnoringCase(parts[i], windowsParts[i])) return -1;
  }
  if (!AsciiEqualsIgnoringCase(parts[n], kSystem32) || IsSharedFolder(parts, n + 1)) return -1;
  // Keeps the program's own spelling so that the mapper can put it back in the Windows path it
  // returns.
  if (asGiven) *asGiven = parts[n];
  parts[n] = kSysWow64;
  return static_cast<int>(n);
}

}  // namespace files_detail
}  // namespace qov::platform
