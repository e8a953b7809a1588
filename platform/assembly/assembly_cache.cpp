/*
 * Installs, removes and finds strong-named assemblies in a folder tree under C:\Windows\assembly,
 * recording in a SmallStore table which references hold each one. A display name is parsed into an
 * AssemblyIdentity whose cache path names the GAC_MSIL, GAC_32 or GAC_64 folder by architecture,
 * then the name folder, a "version_culture_token" folder and name.dll; that path is also the key
 * of the reference rows. Installing copies the file and then records a reference; uninstalling
 * drops a reference and deletes the file and its emptied folders only when no reference remains.
 */
#include "platform/assembly/assembly_cache.h"

#include <memory>

#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/wildcard.h"
#include "platform/store/small_store.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kCacheRoot = "C:\\Windows\\assembly";

// Opened per operation: the prefix may change between two.
std::unique_ptr<SmallStore> OpenStore() {
  // The primary key makes each (assembly, identifier) pair unique, and NOCASE makes the path key
  // compare without case.
  return std::make_unique<SmallStore>(
      "assembly.db",
      "CREATE TABLE IF NOT EXISTS reference (assembly TEXT NOT NULL COLLATE NOCASE, "
      "identifier TEXT NOT NULL, PRIMARY KEY (assembly, identifier))");
}

// Only spaces are trimmed, not tabs.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsPlainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The cache path is the store key, so every part of the identity, architecture included, tells
// rows apart.
std::string Key(const AssemblyIdentity& identity) { return AssemblyCachePath(identity); }

// The parts a display name gives.
struct GivenParts {
  bool version = false;
  bool culture = false;
  bool publicKeyToken = false;
  bool architecture = false;
};

bool ParseParts(std::string_view text, AssemblyIdentity& identity, GivenParts& given) {
  identity = AssemblyIdentity{};
  given = GivenParts{};
  std::size_t comma = text.find(',');
  identity.name = std::string(Trim(text.substr(0, comma)));
  while (comma != std::string_view::npos) {
    text.remove_prefix(comma + 1);
    comma = text.find(',');
    const std::string_view field = Trim(text.substr(0, comma));
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = Trim(field.substr(0, equals));
    const std::string value(Trim(field.substr(equals + 1)));
    if (AsciiEqualsIgnoringCase(key, "Version")) {
      identity.version = value;
      given.version = true;
    } else if (AsciiEqualsIgnoringCase(key, "Culture")) {
      identity.culture = AsciiEqualsIgnoringCase(value, "neutral") ? "" : value;
      given.culture = true;
    } else if (AsciiEqualsIgnoringCase(key, "PublicKeyToken")) {
      identity.publicKeyToken = AsciiEqualsIgnoringCase(value, "null") ? "" : AsciiLower(value);
      given.publicKeyToken = true;
    } else if (AsciiEqualsIgnoringCase(key, "processorArchitecture")) {
      identity.architecture = value;
      given.architecture = true;
    }
  }
  // Version and token are not checked here, so partial names without them can still be searched.
  if (!IsPlainPart(identity.name)) return false;
  if (!identity.culture.empty() && !IsPlainPart(identity.culture)) return false;
  // Only no architecture or MSIL, x86 or AMD64, case ignored, is accepted.
  return identity.architecture.empty() || AsciiEqualsIgnoringCase(identity.architecture, "MSIL") ||
         AsciiEqualsIgnoringCase(identity.architecture, "x86") ||
         AsciiEqualsIgnoringCase(identity.architecture, "AMD64");
}

// The cache's folder of each processor architecture.
constexpr struct {
  std::string_view folder;
  std::string_view architecture;
} kArchitectureFolders[] = {{"GAC_MSIL", "MSIL"}, {"GAC_32", "x86"}, {"GAC_64", "AMD64"}};

bool IsMsil(std::string_view architecture) {
  return architecture.empty() || AsciiEqualsIgnoringCase(architecture, "MSIL");
}

}  // namespace

bool ParseAssemblyDisplayName(std::string_view text, AssemblyIdentity& identity) {
  GivenParts given;
  // A neutral culture passes, but a null or missing token or version fails the check below.
  if (!ParseParts(text, identity, given)) return false;
  // Only strong-named assemblies go into the global cache.
  return IsPlainPart(identity.version) && IsPlainPart(identity.publicKeyToken);
}

std::string AssemblyCachePath(const AssemblyIdentity& identity) {
  std::string folder = "GAC_MSIL";
  if (AsciiEqualsIgnoringCase(identity.architecture, "x86")) folder = "GAC_32";
  if (AsciiEqualsIgnoringCase(identity.architecture, "AMD64")) folder = "GAC_64";
  return std::string(kCacheRoot) + "\\" + folder + "\\" + identity.name + "\\" + identity.version +
         "_" + identity.culture + "_" + identity.publicKeyToken + "\\" + identity.name + ".dll";
}

WinError InstallAssembly(std::string_view manifestPath, std::string_view displayName,
                         std::string_view reference, bool force) {
  AssemblyIdentity identity;
  if (!ParseAssemblyDisplayName(displayName, identity)) return kErrorInvalidName;
  const std::string target = AssemblyCachePath(identity);
  const std::string folder = target.substr(0, target.rfind('\\'));
  if (const WinError e = CreateDirectories(folder);
      e != kErrorSuccess && e != kErrorAlreadyExists) {
    return e;
  }
  // An existing file is accepted as well, so installing the same assembly again still records the
  // new reference; `force` goes to CopyFile negated.
  const WinError copied = CopyFile(manifestPath, target, !force);
  if (copied != kErrorSuccess && copied != kErrorFileExists) return copied;
  try {
    // INSERT OR IGNORE lets a repeated reference succeed without a second row; a store error is
    // reported as access denied, with the copied file left in place.
    OpenStore()
        ->Prepare("INSERT OR IGNORE INTO reference (assembly, identifier) VALUES (?, ?)")
        .Bind(1, Key(identity))
        .Bind(2, reference)
        .Step();
  } catch (const StoreError&) {
    return kErrorAccessDenied;
  }
  return kErrorSuccess;
}

WinError UninstallAssembly(std::string_view displayName, std::string_view reference) {
  AssemblyIdentity identity;
  if (!ParseAssemblyDisplayName(displayName, identity)) return kErrorInvalidName;
  const std::string target = AssemblyCachePath(identity);
  std::int64_t left = 0;
  try {
    const std::unique_ptr<SmallStore> store = OpenStore();
    store->Prepare("DELETE FROM reference WHERE assembly = ? AND identifier = ?")
        .Bind(1, Key(identity))
        .Bind(2, reference)
        .Step();
    auto count = store->Prepare("SELECT COUNT(*) FROM reference WHERE assembly = ?");
    count.Bind(1, Key(identity));
    if (count.Step()) left = count.Int(0);
  } catch (const StoreError&) {
    return kErrorAccessDenied;
  }
  // The file goes only when no reference row for the assembly remains after the delete.
  if (left > 0) return kErrorSuccess;
  if (const WinError e = DeleteFile(target); e != kErrorSuccess) return e;
  // The version folder, then the name folder, when nothing else is in them.
  std::string folder = target.substr(0, target.rfind('\\'));
  // At most two levels, version folder then name folder; it stops at the first folder that cannot
  // be removed, and that failure is not reported.
  for (int level = 0; level < 2; ++level) {
    if (RemoveDirectory(folder) != kErrorSuccess) break;
    folder = folder.substr(0, folder.rfind('\\'));
  }
  return kErrorSuccess;
}

bool AssemblyInstalled(std::string_view displayName) {
  AssemblyIdentity identity;
  if (!ParseAssemblyDisplayName(displayName, identity)) return false;
  std::uint32_t attributes = 0;
  // Installed means only that the file exists at its cache path; references are not consulted.
  return GetFileAttributes(AssemblyCachePath(identity), attributes) == kErrorSuccess;
}

std::vector<std::string> AssemblyReferences(std::string_view displayName) {
  std::vector<std::string> references;
  AssemblyIdentity identity;
  if (!ParseAssemblyDisplayName(displayName, identity)) return references;
  try {
    const std::unique_ptr<SmallStore> store = OpenStore();
    auto rows =
        store->Prepare("SELECT identifier FROM reference WHERE assembly = ? ORDER BY identifier");
    rows.Bind(1, Key(identity));
    while (rows.Step()) references.push_back(rows.Text(0));
  } catch (const StoreError&) {
  }
  // After a store error the identifiers read so far, possibly none, are returned.
  return references;
}

// Reverses the parse: an empty culture is written as neutral, an empty token as null, and the
// architecture only when set.
std::string AssemblyDisplayName(const AssemblyIdentity& identity) {
  std::string name =
      identity.name + ", Version=" + identity.version +
      ", Culture=" + (identity.culture.empty() ? "neutral" : identity.culture) +
      ", PublicKeyToken=" + (identity.publicKeyToken.empty() ? "null" : identity.publicKeyToken);
  if (!identity.architecture.empty()) name += ", processorArchitecture=" + identity.architecture;
  return name;
}

// Only the parts given narrow the search, and no version or token is required; it returns false
// only when the name cannot be parsed, and true with an empty list when nothing matches.
bool FindCachedAssemblies(std::string_view partialName, std::vector<AssemblyIdentity>& found) {
  found.clear();
  AssemblyIdentity wanted;
  GivenParts given;
  if (!ParseParts(partialName, wanted, given)) return false;
  for (const auto& [folder, architecture] : kArchitectureFolders) {
    // A given MSIL or empty architecture searches only GAC_MSIL; x86 or AMD64 searches only its
    // own folder.
    if (given.architecture && IsMsil(wanted.architecture) != IsMsil(architecture)) continue;
    if (given.architecture && !IsMsil(architecture) &&
        !AsciiEqualsIgnoringCase(wanted.architecture, architecture)) {
      continue;
    }
    const std::string names = std::string(kCacheRoot) + "\\" + std::string(folder);
    std::vector<DirEntry> nameFolders;
    FindFiles(names + "\\*", nameFolders);
    for (const DirEntry& nameFolder : nameFolders) {
      if (!nameFolder.IsDirectory() || !AsciiEqualsIgnoringCase(nameFolder.name, wanted.name)) {
        continue;
      }
      std::vector<DirEntry> versions;
      FindFiles(names + "\\" + nameFolder.name + "\\*", versions);
      for (const DirEntry& version : versions) {
        // "<version>_<culture>_<public key token>"; a version holds no "_".
        const std::size_t first = version.name.find('_');
        const std::size_t last = version.name.rfind('_');
        if (!version.IsDirectory() || first == std::string::npos || first == last) continue;
        AssemblyIdentity identity;
        identity.name = nameFolder.name;
        identity.version = version.name.substr(0, first);
        identity.culture = version.name.substr(first + 1, last - first - 1);
        identity.publicKeyToken = version.name.substr(last + 1);
        // The architecture comes from the folder, so a find in GAC_MSIL carries "MSIL" rather than
        // an empty value.
        identity.architecture = std::string(architecture);
        // The wanted culture was already turned from neutral into "", so it matches the empty
        // culture of a neutral folder.
        if ((given.version && !AsciiEqualsIgnoringCase(identity.version, wanted.version)) ||
            (given.culture && !AsciiEqualsIgnoringCase(identity.culture, wanted.culture)) ||
            (given.publicKeyToken &&
             !AsciiEqualsIgnoringCase(identity.publicKeyToken, wanted.publicKeyToken))) {
          continue;
        }
        std::uint32_t attributes = 0;
        // A version folder without its dll is not reported.
        if (GetFileAttributes(AssemblyCachePath(identity), attributes) == kErrorSuccess) {
          found.push_back(std::move(identity));
        }
      }
    }
  }
  return true;
}

}  // namespace qov::platform
