// qovboot: the next start of the emulated machine. Performs what Windows does when it starts
// again after a restart: the pending renames and deletes, then the RunOnce commands (each entry
// deleted before it runs), then the Run commands; and clears the restart request. The host is
// never restarted. Prints one line a step; exits 1 when a step failed, else 0.
#include <cstdio>
#include <exception>

#include "platform/prefix/prefix.h"
#include "platform/restart/restart.h"
#include "tools/help_switch.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    if (argc > 2 || !qov::tools::IsHelpSwitch(argv[1])) {
      std::fprintf(stderr, "qovboot: unexpected argument %s (see qovboot --help)\n", argv[1]);
      return 2;
    }
    std::printf(
        "usage: qovboot\n"
        "Performs the next start of the machine in $QOV_PREFIX: pending renames and\n"
        "deletes, then RunOnce, then Run.\n");
    return 0;
  }
  try {
    qov::platform::Prefix::Current().EnsureLayout();
    const bool requested = qov::platform::RestartRequested();
    std::printf("%s\n", requested ? "restart requested: starting" : "starting");
    bool failed = false;
    for (const auto& step : qov::platform::PerformStartup()) {
      if (step.error != qov::platform::kErrorSuccess) {
        failed = true;
        std::printf("%s: error %d\n", step.what.c_str(), static_cast<int>(step.error));
      } else if (step.what.starts_with("Run")) {
        std::printf("%s: exit code %d\n", step.what.c_str(), step.exitCode);
      } else {
        std::printf("%s\n", step.what.c_str());
      }
    }
    return failed ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qovboot: %s\n", e.what());
    return 1;
  }
}
