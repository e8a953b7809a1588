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

// Where `part` stands in `list` as the joining row put it: `after` (";x") ends the list or an
// item, `before` ("x;") starts the list or an item. Another product may have joined its own
// parts around it since; npos when it is not there.
std::size_t FindJoinedPart(std::string_view list, std::string_view part, bool after) {
  if (part.empty()) return std::string_view::npos;
  for (std::size_t at = list.find(part); at != std::string_view::npos;
       at = list.find(part, at + 1)) {
    const std::size_t end = at + part.size();
    if (after ? (end == list.size() || list[end] == ';') : (at == 0 || list[at - 1] == ';')) {
      return at;
    }
  }
  return std::string_view::npos;
}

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
  if (row.before.empty() && row.after.empty()) return false;
  return (row.after.empty() || FindJoinedPart(present, row.after, true) != std::string::npos) &&
         (row.before.empty() || FindJoinedPart(present, row.before, false) != std::string::npos);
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
    } else if (target.createOnly && exists) {
      // Another's variable, left as it is: the removal leaves it too.
      if (!components_[it->second].installed) {
        Keep(KeptRowName("Environment", row[0]), target.name);
      }
    } else if (!(target.joins && exists && components_[it->second].installed &&
                 HoldsJoinedParts(present.AsString(), target))) {
      // A first install joins its parts even where another product's same parts stand: each
      // removal takes one copy, so they stay until the last product that added them goes.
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
    if (target.removeOnInstall || WasKept(KeptRowName("Environment", row[0]))) continue;
    RegValue present;
    if (registry_.QueryValue(target.root, target.key, target.name, present, kKeyWow64_64Key) !=
        kErrorSuccess) {
      continue;
    }
    ActionData("Name: " + target.name);
    std::string text = present.AsString();
    if (target.joins) {
      // Take back only the parts this product added, wherever they stand now.
      if (const std::size_t at = FindJoinedPart(text, target.before, false);
          at != std::string::npos) {
        text.erase(at, target.before.size());
      }
      if (const std::size_t at = FindJoinedPart(text, target.after, true);
          at != std::string::npos) {
        text.erase(at, target.after.size());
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
