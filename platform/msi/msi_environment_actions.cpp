// Standard actions on the Environment table: WriteEnvironmentStrings and its removal,
// RemoveEnvironmentStrings.

#include <string>
#include <string_view>

#include "platform/msi/msi_session_internal.h"
#include "platform/registry/registry.h"

namespace qov::platform::msi::detail {
namespace {

constexpr std::string_view kSystemEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";

}  // namespace

Session::EnvironmentRow Session::EnvironmentTarget(const MsiRow& row) {
  EnvironmentRow target;
  std::string name = row[1];
  bool system = false;
  while (!name.empty() && std::string_view("=+-!*").find(name.front()) != std::string_view::npos) {
    if (name.front() == '*') system = true;
    if (name.front() == '=') target.createOnly = true;
    if (name.front() == '!') target.removeOnInstall = true;
    name.erase(0, 1);
  }
  target.name = Format(name);
  target.root = system ? RegRoot::LocalMachine : RegRoot::CurrentUser;
  target.key = system ? std::string(kSystemEnvironmentKey) : "Environment";
  const std::string value = Format(row[2]);
  // "[~]" (a NUL) marks where the present value stays: "[~];x" appends, "x;[~]" prepends.
  if (const auto nul = value.find('\0'); nul != std::string::npos) {
    target.joins = true;
    target.before = value.substr(0, nul);
    target.after = value.substr(nul + 1);
    target.value = target.before + target.after;
  } else {
    target.value = value;
  }
  return target;
}

// Whether a present value already holds the parts a joining row puts in front of it and after it,
// each where it would put it, as an item of a ";" list: a repair or an upgrade then adds them
// no second time (and the removal takes away the one copy).
bool Session::HoldsJoinedParts(std::string_view present, const EnvironmentRow& row) {
  const auto holdsAfter = [&] {
    for (std::size_t at = present.find(row.after); at != std::string_view::npos;
         at = present.find(row.after, at + 1)) {
      const std::size_t end = at + row.after.size();
      if (end == present.size() || present[end] == ';') return true;
    }
    return false;
  };
  const auto holdsBefore = [&] {
    for (std::size_t at = present.find(row.before); at != std::string_view::npos;
         at = present.find(row.before, at + 1)) {
      if (at == 0 || present[at - 1] == ';') return true;
    }
    return false;
  };
  if (row.before.empty() && row.after.empty()) return false;
  return (row.after.empty() || holdsAfter()) && (row.before.empty() || holdsBefore());
}

void Session::WriteEnvironmentStrings() {
  ActionStart("WriteEnvironmentStrings", "Updating environment strings");
  for (const MsiRow& row : db_.Rows("Environment")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const EnvironmentRow target = EnvironmentTarget(row);
    ActionData("Name: " + target.name + ", Value: " + target.value);
    RegValue present;
    const bool exists = registry_.QueryValue(target.root, target.key, target.name, present,
                                             kKeyWow64_64Key) == kErrorSuccess;
    if (target.removeOnInstall) {
      DeleteRegistryValue(target.root, target.key, target.name, kKeyWow64_64Key);
    } else if (!(target.createOnly && exists) &&
               !(target.joins && exists && HoldsJoinedParts(present.AsString(), target))) {
      std::string text = target.value;
      if (target.joins && exists) text = target.before + present.AsString() + target.after;
      const std::uint32_t type = exists && present.type == kRegExpandSz ? kRegExpandSz : kRegSz;
      SetRegistryValue(target.root, target.key, target.name, RegValue::String(text, type),
                       kKeyWow64_64Key);
    }
    Advance(kTicksPerRow);
  }
}

void Session::RemoveEnvironmentStrings() {
  ActionStart("RemoveEnvironmentStrings", "Updating environment strings");
  for (const MsiRow& row : db_.Rows("Environment")) {
    const auto it = componentIndex_.find(row[3]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const EnvironmentRow target = EnvironmentTarget(row);
    if (target.removeOnInstall) continue;
    RegValue present;
    if (registry_.QueryValue(target.root, target.key, target.name, present, kKeyWow64_64Key) !=
        kErrorSuccess) {
      continue;
    }
    ActionData("Name: " + target.name);
    std::string text = present.AsString();
    if (target.joins) {
      // Take back only the parts this product added.
      if (!target.before.empty() && text.starts_with(target.before)) {
        text.erase(0, target.before.size());
      }
      if (!target.after.empty() && text.ends_with(target.after)) {
        text.erase(text.size() - target.after.size());
      }
    } else {
      text.clear();
    }
    if (text.empty()) {
      DeleteRegistryValue(target.root, target.key, target.name, kKeyWow64_64Key);
    } else {
      SetRegistryValue(target.root, target.key, target.name, RegValue::String(text, present.type),
                       kKeyWow64_64Key);
    }
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
