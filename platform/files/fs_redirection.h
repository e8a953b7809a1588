#pragma once
// WOW64 file-system redirection of the emulated machine. A 32-bit program on a 64-bit Windows
// that names <Windows>\System32 reaches <Windows>\SysWOW64, but for the few folders Windows
// leaves shared (catroot, catroot2, drivers\etc, driverstore, logfiles, spool). The program
// switches redirection on for the process once it knows it runs under WOW64; a thread may then
// switch it off for itself, as Wow64DisableWow64FsRedirection does. Every path mapping of this
// module (ToHostPath and all file operations) follows the calling thread's state.

#include <cstdint>
#include <string>
#include <string_view>

namespace qov::platform {

// The Windows folder whose System32 is redirected ("C:\Windows"); "" switches redirection off
// for the process (the default). kErrorInvalidName-style paths that do not parse count as "".
void SetFsRedirectionWindowsFolder(std::string_view windowsFolder);
// Whether the process redirects at all.
bool FsRedirectionEnabled();

// Switches redirection off for the calling thread; `oldValue` receives what the revert needs.
// False (and nothing changes) when the process does not redirect.
bool Wow64DisableWow64FsRedirection(std::uintptr_t& oldValue);
// Puts the calling thread's redirection back as it was before the matching disable. False when
// the process does not redirect.
bool Wow64RevertWow64FsRedirection(std::uintptr_t oldValue);

// Whether paths mapped on the calling thread are redirected now.
bool FsRedirectedOnThisThread();
// Whether the calling thread's redirection may take a path below `windowsFolder` elsewhere than
// below the folder's own host path: the folder is <Windows>\System32, lies below it or above it
// (or does not parse). False means a name below the folder maps next to the folder's host path.
bool RedirectionReachesBelow(std::string_view windowsFolder);

// Redirection off on the calling thread for a scope, for the stand-ins whose files live in the
// 64-bit System32 whoever asks.
class ScopedFsRedirectionOff {
 public:
  ScopedFsRedirectionOff() { active_ = Wow64DisableWow64FsRedirection(old_); }
  ~ScopedFsRedirectionOff() {
    if (active_) Wow64RevertWow64FsRedirection(old_);
  }
  ScopedFsRedirectionOff(const ScopedFsRedirectionOff&) = delete;
  ScopedFsRedirectionOff& operator=(const ScopedFsRedirectionOff&) = delete;

 private:
  std::uintptr_t old_ = 0;
  bool active_ = false;
};

}  // namespace qov::platform
