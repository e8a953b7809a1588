#pragma once
// The .NET Framework's assembly cache as the native engine reaches it. The newest installed
// Framework is found in the registry (its install root and the policy key of each version); the
// assembly-cache object answers only when one is there, as the cache interface of that
// Framework's Fusion.dll does, and keeps the cache itself in the machine's stand-in
// (platform/assembly). On a machine without a Framework every call answers false.

#include <string>
#include <string_view>

namespace qov::actions {

// The kinds of GetFrameworkFolder.
enum TFrameworkKind : int {
  kFramework11 = 0,
  kFramework20 = 1,
  kFramework40 = 2,
  kFrameworkNewest = 3,
};

// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\.NETFramework" "InstallRoot" with a trailing "\", read in
// the engine's registry view once and kept; '' when missing (and then read again next time).
std::string GetFrameworkInstallRoot();

// The folder of the kind's Framework with a trailing "\": install root + "v4.0.30319\",
// "v2.0.50727\" or "v1.1.4322\" when "...\.NETFramework\Policy\v4.0" ("v2.0", "v1.1") is there
// (the process's own registry view); the newest kind takes the first found from 4.0 down. ''
// when none; a found folder is kept until ClearFrameworkFolders, an empty answer is looked up
// again. Safe from any thread.
std::string GetFrameworkFolder(int kind);

// Forgets the install root and the folders: the program's end, and tests that change the machine.
void ClearFrameworkFolders();

// One assembly-cache object a native action (created per action, used on the worker thread).
class TAssemblyCacheInfo {
 public:
  // Looks the newest Framework up; never fails.
  TAssemblyCacheInfo();

  // Whether a Framework gives this machine an assembly cache.
  bool Available() const { return available_; }

  // Installs the manifest under its display name, held by the reference Identifier (the product
  // code); Force replaces a copy already there. False without a Framework or when the cache
  // refuses it.
  bool InstallAssembly(std::string_view manifestPath, std::string_view displayName,
                       std::string_view identifier, bool force) const;
  // Takes the reference away (WithoutReference: the assembly as installed without one); the
  // assembly goes with its last reference. False without a Framework or when the cache refuses.
  bool UninstallAssembly(std::string_view displayName, std::string_view identifier,
                         bool withoutReference) const;

 private:
  bool available_ = false;
};

}  // namespace qov::actions
