#pragma once
// The environment a program of the emulated machine starts with, built as Windows builds it at
// logon from the registry: the machine's variables (Session Manager\Environment) and COMPUTERNAME
// (the machine's active name), then the user's volatile ones (HKCU\Volatile Environment), then the
// user's own (HKCU\Environment), a later one replacing an earlier one of the same name (case
// ignored), except that the user's Path is appended to the machine's. REG_EXPAND_SZ values are
// expanded against what came before. The host's own environment is not part of it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qov::platform {

class Registry;

using EnvironmentBlock = std::vector<std::pair<std::string, std::string>>;  // name, value

EnvironmentBlock MachineEnvironment(const Registry& registry);

// The environment as a program sees it: a 32-bit program on a 64-bit machine (wow64Process, as
// WOW64 sets it up) has the 32-bit program-files folders as ProgramFiles and CommonProgramFiles,
// PROCESSOR_ARCHITECTURE x86 and the machine's own in PROCESSOR_ARCHITEW6432. Any other program
// sees MachineEnvironment.
EnvironmentBlock ProgramEnvironment(const Registry& registry, bool wow64Process);

// The value of a variable (name case ignored); false when it is not defined.
bool FindEnvironmentVariable(const EnvironmentBlock& block, std::string_view name,
                             std::string& value);

// ExpandEnvironmentStrings: each %NAME% of a defined variable is replaced by its value; an
// undefined one, and a lone "%", stay as they are.
std::string ExpandEnvironmentStrings(const EnvironmentBlock& block, std::string_view text);

}  // namespace qov::platform
