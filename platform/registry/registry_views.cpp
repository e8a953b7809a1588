// Where a key named by a root, a path and a view lands among the stored keys: HKEY_CLASSES_ROOT
// over the user's and the machine's classes, the 32-bit view's redirection, the fault rules that
// may name the key any of those ways, the hive a new key goes to, and the keys that no operation
// may delete.

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/faults/faults.h"
#include "platform/registry/registry_internal.h"

namespace qov::platform {
namespace {

// Class keys that have a 32-bit copy under Classes\Wow6432Node, as Windows 7 redirects them; the
// rest of Classes, TypeLib and AppID among it, is shared by both views.
constexpr std::array<std::string_view, 5> kRedirectedClassKeys = {
    "CLSID", "DIRECTSHOW", "INTERFACE", "MEDIA TYPE", "MEDIAFOUNDATION"};
constexpr std::string_view kWow64Node = "Wow6432Node";

// Keys below HKEY_LOCAL_MACHINE that are hives of their own: the machine stands on them, and the
// system refuses to delete them as it refuses the roots. Every key right below HKEY_USERS is a
// user's hive too.
constexpr std::array<std::string_view, 6> kMachineHives = {"SOFTWARE", "SYSTEM",   "SAM",
                                                           "SECURITY", "HARDWARE", "BCD00000000"};

// Splits a sub-key path; false when a part is empty. One trailing "\" is allowed.
bool SplitKeyPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty()) return true;
  if (path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (part.empty()) return false;
    parts.emplace_back(part);
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

// Inserts Wow6432Node after `at` when parts[at] is a redirected class key.
void RedirectClassKey(std::vector<std::string>& parts, size_t at) {
  if (parts.size() <= at) return;
  const std::string folded = Fold(parts[at]);
  for (auto name : kRedirectedClassKeys) {
    if (folded == name) {
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), std::string(kWow64Node));
      return;
    }
  }
}

// The 32-bit view of a path under HKLM or HKCU (without the root part).
void ApplyWow64(RegRoot root, std::vector<std::string>& parts) {
  if (parts.size() < 2 || Fold(parts[0]) != "SOFTWARE") return;
  const std::string second = Fold(parts[1]);
  if (second == "CLASSES") {
    RedirectClassKey(parts, 2);
  } else if (root == RegRoot::LocalMachine && second != Fold(kWow64Node)) {
    parts.insert(parts.begin() + 1, std::string(kWow64Node));
  }
}

}  // namespace

bool Registry::Impl::Is32BitView(std::uint32_t access) const {
  if (access & kKeyWow64_64Key) return false;
  if (access & kKeyWow64_32Key) return true;
  return processIs32Bit.load();
}

WinError Registry::Impl::Resolve(RegRoot root, std::string_view subKey, std::uint32_t access,
                                 Target& target) {
  std::vector<std::string> parts;
  if (!SplitKeyPath(subKey, parts)) return kErrorInvalidParameter;
  for (const auto& part : parts) {
    if (Utf16Length(part) > kMaxKeyNameChars) return kErrorInvalidParameter;
  }
  const RootName* rootName = FindRoot(root);
  if (!rootName) return kErrorInvalidHandle;
  target.logical = rootName->longName;
  if (!parts.empty()) {
    // The parts joined again: the path as given, without its trailing "\".
    target.logical += '\\';
    target.logical += subKey.back() == '\\' ? subKey.substr(0, subKey.size() - 1) : subKey;
  }
  const bool wow64 = Is32BitView(access);
  target.locations.clear();
  if (root == RegRoot::ClassesRoot) {
    if (wow64) RedirectClassKey(parts, 0);
    for (RegRoot stored : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
      Location location;
      location.parts = {std::string(FindRoot(stored)->longName), "Software", "Classes"};
      location.parts.insert(location.parts.end(), parts.begin(), parts.end());
      target.locations.push_back(std::move(location));
    }
  } else {
    if (wow64 && (root == RegRoot::LocalMachine || root == RegRoot::CurrentUser)) {
      ApplyWow64(root, parts);
    }
    Location location;
    location.parts.reserve(parts.size() + 1);
    location.parts.push_back(std::string(rootName->longName));
    location.parts.insert(location.parts.end(), std::make_move_iterator(parts.begin()),
                          std::make_move_iterator(parts.end()));
    target.locations.push_back(std::move(location));
  }
  for (const auto& location : target.locations) {
    if (location.parts.size() - 1 > kMaxKeyDepth) return kErrorInvalidParameter;
  }
  return kErrorSuccess;
}

WinError Registry::Impl::CheckFaults(const Target& target) {
  if (!AnyFaults()) return kErrorSuccess;
  std::vector<std::string> names = {target.logical};
  for (const auto& location : target.locations) {
    const std::string path = Join(location.parts, location.parts.size());
    if (std::find(names.begin(), names.end(), path) == names.end()) names.push_back(path);
  }
  for (const auto& name : names) {
    std::vector<std::string> forms = {name};
    for (const auto& root : kRootNames) {
      if (name.size() >= root.longName.size() &&
          name.compare(0, root.longName.size(), root.longName) == 0) {
        forms.push_back(std::string(root.shortName) + name.substr(root.longName.size()));
      }
    }
    for (const auto& form : forms) {
      if (FindFault(form)) return CheckFault(form);
    }
  }
  return kErrorSuccess;
}

std::optional<std::pair<size_t, std::int64_t>> Registry::Impl::FindExisting(const Target& target) {
  for (size_t i = 0; i < target.locations.size(); ++i) {
    if (auto id = FindKey(target.locations[i])) return std::make_pair(i, *id);
  }
  return std::nullopt;
}

const Location& Registry::Impl::CreationLocation(const Target& target) {
  if (target.locations.size() == 1) return target.locations[0];
  const size_t classesDepth = 3;  // root, Software, Classes
  const Location* best = &target.locations.back();
  size_t bestDepth = classesDepth;
  for (const auto& location : target.locations) {
    const size_t depth = FindDeepest(location).first;
    if (depth > bestDepth) {  // the user's wins a tie: it comes first
      best = &location;
      bestDepth = depth;
    }
  }
  return *best;
}

bool Registry::Impl::IsViewKey(const std::vector<std::string>& parts) {
  if (parts.size() < 3 || parts.size() > 4 || Fold(parts[1]) != "SOFTWARE") return false;
  const bool machine = parts[0] == FindRoot(RegRoot::LocalMachine)->longName;
  if (!machine && parts[0] != FindRoot(RegRoot::CurrentUser)->longName) return false;
  const std::string wow64 = Fold(kWow64Node);
  const std::string second = Fold(parts[2]);
  const std::string third = parts.size() == 4 ? Fold(parts[3]) : std::string();
  if (second == "CLASSES") return third.empty() || third == wow64;
  return machine && second == wow64 && (third.empty() || third == "CLASSES");
}

bool Registry::Impl::IsUndeletable(const Target& target, const Location& location) {
  if (target.logical.find('\\') == std::string::npos) return true;
  const auto& parts = location.parts;
  if (parts.size() <= 1) return true;
  if (IsViewKey(parts)) return true;
  if (parts.size() != 2) return false;
  if (parts[0] == FindRoot(RegRoot::Users)->longName) return true;
  if (parts[0] != FindRoot(RegRoot::LocalMachine)->longName) return false;
  const std::string folded = Fold(parts[1]);
  return std::find(kMachineHives.begin(), kMachineHives.end(), folded) != kMachineHives.end();
}

}  // namespace qov::platform
