// Commands whose back-ends come with later work: their rows carry what validation needs and no
// run function, so a script that uses them runs, and each is named once in the trace log and
// skipped. A family that builds one moves its row (command_spec.h says how). None is pending now.

#include "engine/script/command_spec.h"

namespace qov::engine {

std::span<const TCommandSpec> PendingCommands() { return {}; }

}  // namespace qov::engine
