#pragma once
// The switches a statement puts around its file and registry work so that a 32-bit setup can
// install for a 64-bit target (TargetPlatform "x64"), the registry-key deletion that always works
// in the 64-bit view, and the readers of the native engine's settings variables.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace qov::engine {

// RegistryViewFlag := 0 outside WOW64; under WOW64 the 32-bit view for TargetPlatform exactly
// "Win32", else the 64-bit view.
void ApplyRegistryView();
// RegistryViewFlag := the 32-bit view under WOW64, else 0.
void ResetRegistryView();
// The same, for a caller that asked RunsUnderWow64 once for many steps (the question reads the
// machine's registry).
void ApplyRegistryView(bool wow64);
void ResetRegistryView(bool wow64);
// Whether DisableFsRedirection switches anything for TargetPlatform.
bool FsRedirectionApplies(bool wow64);

// File-system redirection of the calling thread, switched only under WOW64 for a target other
// than "Win32". The main thread passes transient false (the process remembers that redirection
// is off, so a second disable does nothing); worker threads pass true.
void DisableFsRedirection(bool transient);
void RevertFsRedirection(bool transient);

// Redirection off for a scope (reverted also when the scope ends by an exception).
class TFsRedirectionOff {
 public:
  explicit TFsRedirectionOff(bool transient) : transient_(transient) {
    DisableFsRedirection(transient);
  }
  ~TFsRedirectionOff() { RevertFsRedirection(transient_); }
  TFsRedirectionOff(const TFsRedirectionOff&) = delete;
  TFsRedirectionOff& operator=(const TFsRedirectionOff&) = delete;

 private:
  bool transient_;
};

// TargetPlatform set for a scope (put back also when the scope ends by an exception).
class TTargetPlatformScope {
 public:
  explicit TTargetPlatformScope(std::string platform);
  ~TTargetPlatformScope();
  TTargetPlatformScope(const TTargetPlatformScope&) = delete;
  TTargetPlatformScope& operator=(const TTargetPlatformScope&) = delete;

 private:
  std::string saved_;
};

// ApplyRegistryView for a scope, ResetRegistryView at its end.
class TRegistryViewScope {
 public:
  TRegistryViewScope() { ApplyRegistryView(); }
  ~TRegistryViewScope() { ResetRegistryView(); }
  TRegistryViewScope(const TRegistryViewScope&) = delete;
  TRegistryViewScope& operator=(const TRegistryViewScope&) = delete;
};

// Deletes the last key of `path` (which must have no sub-keys) in the 64-bit view; false when the
// path has no "\", the parent cannot be opened or the deletion fails.
bool DeleteRegistryKey64(platform::RegRoot root, std::string_view path);

// The native engine's settings, read from the variables (undefined reads as empty; compared
// ignoring case as the user's locale does).
bool IsNativeEngine();            // NATIVE_ENGINE is "TRUE"
bool IsDelayUntilApplyChanges();  // DELAYUNTIL_APPLYCHANGES is "TRUE"
bool IsNativeRollbackEnabled();   // NATIVE_ROLLBACK is not "FALSE"

struct TNativeOverwriteOptions {
  bool OlderOnly = false;  // NATIVE_OVERWRITE_OLDER is "TRUE"
  bool Never = false;      // exactly one of these three, by NATIVE_OVERWRITE
  bool Always = false;
  bool Prompt = false;
};
TNativeOverwriteOptions GetNativeOverwriteOptions();

struct TNativeErrorOptions {
  bool Abort = false;  // exactly one of these four, by NATIVE_ERROR
  bool Retry = false;
  bool Ignore = false;
  bool Prompt = false;
};
TNativeErrorOptions GetNativeErrorOptions();

// Test isolation: the process's redirection cells back to their start.
void ResetFsRedirectionState();

}  // namespace qov::engine
