#pragma once
// The arguments every program of the build answers with its usage on stdout and exit code 0,
// before it reads anything else or touches the machine: --help, -h and /?.

#include <string_view>

namespace qov::tools {

inline bool IsHelpSwitch(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "/?";
}

}  // namespace qov::tools
