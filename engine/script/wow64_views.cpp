/*
 * Switches the registry view flag, the target platform and the calling thread's file-system
 * redirection around a statement's work, and reads the native engine's settings from the global
 * variables. Registry view and file redirection both depend on RunsUnderWow64 and on whether
 * TargetPlatform is exactly "Win32". Redirection keeps two process-wide atomics: the value
 * returned by the last successful disable, which a revert hands back, and a mark set by a
 * non-transient disable. The setting readers treat a missing variable manager as empty values.
 */
#include "engine/script/wow64_views.h"

#include <atomic>
#include <string>
#include <utility>

#include "engine/script/mscriptexec.h"
#include "engine/services/utility.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/fs_redirection.h"
#include "platform/prefix/prefix.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kWin32 = "Win32";
// KEY_WRITE; the 64-bit view bit is added to it.
constexpr std::uint32_t kKeyWrite = 0x20006;

// What the last successful disable stored for its revert, and whether the main thread switched
// redirection off. Workers share the value cell; only the main thread's calls change the mark.
std::atomic<std::uintptr_t> storedRedirection{0};
std::atomic<bool> redirectionOff{false};

// An exact, case-sensitive comparison: a TargetPlatform of "win32" still counts as a 64-bit target
// here.
bool RedirectionApplies() { return RunsUnderWow64() && TargetPlatform != kWin32; }

std::string Setting(std::string_view name) {
  // Without a variable manager every setting reads as empty, so the TRUE tests fail,
  // IsNativeRollbackEnabled stays true and both option readers fall to Prompt.
  return GlobalVariableManager ? GlobalVariableManager->GetValue(name) : std::string();
}

bool SettingIs(std::string_view name, std::string_view value) {
  return platform::EqualsTextIgnoringCase(Setting(name), value);
}

}  // namespace

void ApplyRegistryView() { ApplyRegistryView(RunsUnderWow64()); }

void ApplyRegistryView(bool wow64) {
  if (!wow64) {
    RegistryViewFlag = 0;
  } else {
    // Under WOW64 only TargetPlatform "Win32" keeps the 32-bit view; "x64" or an empty platform
    // selects the 64-bit view.
    RegistryViewFlag = TargetPlatform == kWin32 ? kKeyWow64_32Key : kKeyWow64_64Key;
  }
}

void ResetRegistryView() { ResetRegistryView(RunsUnderWow64()); }

void ResetRegistryView(bool wow64) { RegistryViewFlag = wow64 ? kKeyWow64_32Key : 0; }

TTargetPlatformScope::TTargetPlatformScope(std::string platform)
    : saved_(std::exchange(TargetPlatform, std::move(platform))) {}

TTargetPlatformScope::~TTargetPlatformScope() { TargetPlatform = std::move(saved_); }

bool FsRedirectionApplies(bool wow64) { return wow64 && TargetPlatform != kWin32; }

void DisableFsRedirection(bool transient) {
  if (!RedirectionApplies()) return;
  // A stored value means a disable is still outstanding, so a second one, transient or not, does
  // nothing while that value is nonzero.
  if (storedRedirection.load() != 0) return;
  // The main thread's mark blocks only a repeated non-transient disable; a transient one passes
  // this test.
  if (redirectionOff.load() && !transient) return;
  std::uintptr_t old = 0;
  // When the platform call fails, neither cell changes.
  if (!platform::Wow64DisableWow64FsRedirection(old)) return;
  storedRedirection.store(old);
  if (!transient) redirectionOff.store(true);
}

void RevertFsRedirection(bool transient) {
  if (!RedirectionApplies()) return;
  // A non-transient revert without the mark does nothing; a transient one always calls the
  // platform revert with the stored value.
  if (!redirectionOff.load() && !transient) return;
  // The mark is cleared only when the revert succeeds, so after a failed revert the main thread
  // still counts as redirection-off.
  if (platform::Wow64RevertWow64FsRedirection(storedRedirection.load()) && !transient) {
    redirectionOff.store(false);
  }
}

bool DeleteRegistryKey64(platform::RegRoot root, std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  // A path with no "\" has no parent to open, e.g. "Software"; for "Software\A\B" the parent
  // "Software\A" is opened first.
  if (slash == std::string_view::npos) return false;
  try {
    platform::Registry& registry = platform::MachineRegistry();
    const std::uint32_t access = kKeyWrite | kKeyWow64_64Key;
    // Opening the parent with write access in the 64-bit view checks that it exists and is
    // writable before the key itself is deleted.
    if (registry.OpenKey(root, path.substr(0, slash), access) != platform::kErrorSuccess) {
      return false;
    }
    return registry.DeleteKey(root, path, kKeyWow64_64Key) == platform::kErrorSuccess;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsNativeEngine() { return SettingIs("NATIVE_ENGINE", "TRUE"); }

bool IsDelayUntilApplyChanges() { return SettingIs("DELAYUNTIL_APPLYCHANGES", "TRUE"); }

// On by default: only an explicit FALSE, in any case, turns rollback off; empty or other text
// keeps it on.
bool IsNativeRollbackEnabled() { return !SettingIs("NATIVE_ROLLBACK", "FALSE"); }

TNativeOverwriteOptions GetNativeOverwriteOptions() {
  TNativeOverwriteOptions options;
  options.OlderOnly = SettingIs("NATIVE_OVERWRITE_OLDER", "TRUE");
  const std::string overwrite = Setting("NATIVE_OVERWRITE");
  if (platform::EqualsTextIgnoringCase(overwrite, "ALWAYS")) {
    options.Always = true;
  } else if (platform::EqualsTextIgnoringCase(overwrite, "NEVER")) {
    options.Never = true;
  } else {
    // An empty or unrecognised NATIVE_OVERWRITE falls to Prompt, so exactly one of the three
    // choice flags is set.
    options.Prompt = true;
  }
  return options;
}

TNativeErrorOptions GetNativeErrorOptions() {
  TNativeErrorOptions options;
  const std::string error = Setting("NATIVE_ERROR");
  if (platform::EqualsTextIgnoringCase(error, "ABORT")) {
    options.Abort = true;
  } else if (platform::EqualsTextIgnoringCase(error, "RETRY")) {
    options.Retry = true;
  } else if (platform::EqualsTextIgnoringCase(error, "IGNORE")) {
    options.Ignore = true;
  } else {
    // Anything but ABORT, RETRY or IGNORE, empty text included, selects Prompt.
    options.Prompt = true;
  }
  return options;
}

void ResetFsRedirectionState() {
  std::uintptr_t old = 0;
  if (platform::Wow64DisableWow64FsRedirection(old)) platform::Wow64RevertWow64FsRedirection(0);
  // Both cells return to zero and false whatever the platform calls above returned.
  storedRedirection.store(0);
  redirectionOff.store(false);
}

}  // namespace qov::engine
