// Commands whose back-ends come with later work (installation, dialogs, workers, system
// back-ends): their rows carry what validation needs and no run function, so a script that uses
// them runs, and each is named once in the trace log and skipped. A family that builds one moves
// its row (command_spec.h says how).

#include <string>

#include "engine/script/command_spec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/validation.h"

namespace qov::engine {
namespace {

constexpr TParamSpec kAny{};
constexpr TParamSpec kResult{"result", kParamDefines};
constexpr TParamSpec kOptional{"result", kParamOptionalResult};

const TCommandSpec kPendingCommands[] = {
    {.Name = "System Tray"},
    {.Name = "MessageBox", .Params = {kAny, kAny, kAny, kAny, kOptional}},
    {.Name = "MessageBalloon"},
};

}  // namespace

std::span<const TCommandSpec> PendingCommands() { return kPendingCommands; }

}  // namespace qov::engine
