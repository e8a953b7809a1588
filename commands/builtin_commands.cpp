/*
 * Collects the eighteen command families into one table that is built once and kept for the
 * program's life, and hands it out either as its rows or, paired with RunPluginStatement, as the
 * set the run is given.
 */
#include "commands/builtin_commands.h"

#include "commands/commands_worker.h"

namespace qov::engine {

const TCommandTable& BuiltInCommands() {
  // A function-local static, so the families are combined on the first call only, and the language
  // makes that first build thread-safe.
  static const TCommandTable table = [] {
    const std::span<const TCommandSpec> families[] = {
        ControlFlowCommands(), VariableCommands(), TextFileCommands(), ComponentCommands(),
        TextCommands(),        SystemCommands(),   XmlCommands(),      SettingsCommands(),
        DialogCommands(),      IisCommands(),      InstallCommands(),  ApplyCommands(),
        WorkerCommands(),      MediaCommands(),    AdminCommands(),    ScheduleCommands(),
        DotNetCommands(),      TrayCommands(),
    };
    return BuildCommandTableOrStop(families);
  }();
  return table;
}

std::span<const TCommandSpec* const> EnumerateCommands() { return BuiltInCommands().Rows(); }

TCommandSet BuiltInCommandSet() { return {&BuiltInCommands(), RunPluginStatement}; }

}  // namespace qov::engine
