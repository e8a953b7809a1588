#pragma once
// The global assembly cache of the emulated machine: each assembly's file in the folder layout
// Windows uses, C:\Windows\assembly\GAC_MSIL (or GAC_32, GAC_64 by its processor architecture)
// \<name>\<version>_<culture>_<public key token>\<name>.dll, and a table of who installed it
// (the prefix's "assembly.db": assembly display name and reference identifier). The file goes with
// its last reference.
//
// An assembly is named by its display name: "Name, Version=1.0.0.0, Culture=neutral,
// PublicKeyToken=0123456789abcdef[, processorArchitecture=MSIL]". Its parts become folder names,
// so a part that is not a plain name (a separator, "..", a control character) is refused.

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

struct AssemblyIdentity {
  std::string name;
  std::string version;
  std::string culture;  // "" for neutral
  std::string publicKeyToken;
  std::string architecture;  // "MSIL", "x86", "AMD64"; "" counts as MSIL
};

// False when the text is not a display name this cache can hold (see above).
bool ParseAssemblyDisplayName(std::string_view text, AssemblyIdentity& identity);

// The Windows path of the assembly's file in the cache.
std::string AssemblyCachePath(const AssemblyIdentity& identity);

// Copies the manifest file into the cache (a file already there is replaced only when `force`)
// and adds the reference. kErrorInvalidName for a display name that cannot be held.
WinError InstallAssembly(std::string_view manifestPath, std::string_view displayName,
                         std::string_view reference, bool force);
// Takes the reference away (an empty reference: only an assembly that has none); the file and
// its empty folders go when no reference is left. kErrorFileNotFound when not in the cache.
WinError UninstallAssembly(std::string_view displayName, std::string_view reference);

bool AssemblyInstalled(std::string_view displayName);

// The full display name of an identity ("Name, Version=..., Culture=..., PublicKeyToken=...,
// processorArchitecture=...").
std::string AssemblyDisplayName(const AssemblyIdentity& identity);
// The assemblies in the cache that a partial display name names: the name (case ignored) and
// each other part it gives ("Demo.Core, Version=1.0.0.0" names every culture, key and
// architecture of that version). False when the text is no display name.
bool FindCachedAssemblies(std::string_view partialName, std::vector<AssemblyIdentity>& found);
std::vector<std::string> AssemblyReferences(std::string_view displayName);

}  // namespace qov::platform
