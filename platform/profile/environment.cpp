#include "platform/profile/environment.h"

#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kSessionEnvironmentKey =
    "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr std::string_view kActiveComputerNameKey =
    "System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName";

void SetVariable(EnvironmentBlock& block, const std::string& name, const std::string& value,
                 bool appendPath) {
  for (auto& [existing, old] : block) {
    if (AsciiEqualsIgnoringCase(existing, name)) {
      old = appendPath && AsciiEqualsIgnoringCase(name, "Path") && !old.empty() ? old + ";" + value
                                                                                : value;
      return;
    }
  }
  block.emplace_back(name, value);
}

void AddKey(const Registry& registry, RegRoot root, std::string_view key, bool user,
            EnvironmentBlock& block) {
  std::vector<RegNamedValue> values;
  if (registry.EnumValues(root, key, values, kKeyWow64_64Key) != kErrorSuccess) return;
  for (const auto& v : values) {
    if (v.name.empty() || (v.value.type != kRegSz && v.value.type != kRegExpandSz)) continue;
    std::string value = v.value.AsString();
    if (v.value.type == kRegExpandSz) value = ExpandEnvironmentStrings(block, value);
    SetVariable(block, v.name, value, user);
  }
}

}  // namespace

EnvironmentBlock MachineEnvironment(const Registry& registry) {
  EnvironmentBlock block;
  AddKey(registry, RegRoot::LocalMachine, kSessionEnvironmentKey, false, block);
  // Not kept among the variables: the logon takes it from the name the machine runs under.
  if (const auto name = registry.QueryText(RegRoot::LocalMachine, kActiveComputerNameKey,
                                           "ComputerName", kKeyWow64_64Key)) {
    SetVariable(block, "COMPUTERNAME", *name, false);
  }
  AddKey(registry, RegRoot::CurrentUser, "Volatile Environment", false, block);
  AddKey(registry, RegRoot::CurrentUser, "Environment", true, block);
  return block;
}

EnvironmentBlock ProgramEnvironment(const Registry& registry, bool wow64Process) {
  EnvironmentBlock block = MachineEnvironment(registry);
  std::string machine;
  if (!wow64Process || !FindEnvironmentVariable(block, "PROCESSOR_ARCHITECTURE", machine) ||
      AsciiEqualsIgnoringCase(machine, "x86")) {
    return block;  // a 32-bit machine runs nothing under WOW64
  }
  for (auto [name, x86Name] : {std::pair{"ProgramFiles", "ProgramFiles(x86)"},
                               std::pair{"CommonProgramFiles", "CommonProgramFiles(x86)"}}) {
    std::string x86;
    if (FindEnvironmentVariable(block, x86Name, x86)) SetVariable(block, name, x86, false);
  }
  for (auto it = block.begin(); it != block.end(); ++it) {
    if (AsciiEqualsIgnoringCase(it->first, "PROCESSOR_ARCHITECTURE")) {
      it->second = "x86";
      block.insert(it + 1, {"PROCESSOR_ARCHITEW6432", machine});
      break;
    }
  }
  return block;
}

bool FindEnvironmentVariable(const EnvironmentBlock& block, std::string_view name,
                             std::string& value) {
  for (const auto& [existing, v] : block) {
    if (AsciiEqualsIgnoringCase(existing, name)) {
      value = v;
      return true;
    }
  }
  return false;
}

std::string ExpandEnvironmentStrings(const EnvironmentBlock& block, std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto open = text.find('%', i);
    if (open == std::string_view::npos) break;
    const auto close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(i, open - i));
    std::string value;
    if (close > open + 1 &&
        FindEnvironmentVariable(block, text.substr(open + 1, close - open - 1), value)) {
      out += value;
      i = close + 1;
    } else {
      out += '%';  // not a variable: the second "%" may open the next one
      i = open + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace qov::platform
