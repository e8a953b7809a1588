#pragma once
// The script command families, one a file of this folder, and the table of all of them that the
// program hands to the run (engine::UseCommands) at start-up.

#include <span>

#include "engine/script/command_spec.h"

namespace qov::engine {

// The families.
std::span<const TCommandSpec> ControlFlowCommands();
std::span<const TCommandSpec> VariableCommands();
std::span<const TCommandSpec> TextFileCommands();
std::span<const TCommandSpec> ComponentCommands();
std::span<const TCommandSpec> TextCommands();
std::span<const TCommandSpec> IisCommands();
std::span<const TCommandSpec> AdminCommands();
std::span<const TCommandSpec> ScheduleCommands();
std::span<const TCommandSpec> SystemCommands();
std::span<const TCommandSpec> XmlCommands();
std::span<const TCommandSpec> SettingsCommands();
std::span<const TCommandSpec> DialogCommands();
std::span<const TCommandSpec> InstallCommands();
std::span<const TCommandSpec> DotNetCommands();
std::span<const TCommandSpec> ApplyCommands();
std::span<const TCommandSpec> WorkerCommands();
std::span<const TCommandSpec> MediaCommands();
std::span<const TCommandSpec> TrayCommands();

// The table of every built-in command, built (or the process stopped) at the first call.
const TCommandTable& BuiltInCommands();
// The built-in rows in name order (the command reference, the fuzzer).
std::span<const TCommandSpec* const> EnumerateCommands();
// The built-in table and the plug-in road, as the run takes them (UseCommands).
TCommandSet BuiltInCommandSet();

}  // namespace qov::engine
