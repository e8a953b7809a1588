#pragma once
// The setup program's command line: the silent and update switches, the path switches and the
// NAME=VALUE presets, read from the parameters as the main block reads them.

#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

struct TCommandLine {
  bool SilentMode = false;  // "/s", "-qn", ... (case ignored)
  bool Update = false;      // "/update" or "/updatesetup": no start-up windows
  std::string GpoPackagePath;
  std::string SfxPackagePath;
  std::string LogFileName;
  std::string SourceFolderSwitch;
  // Name in capitals, then value, for every NAME=VALUE parameter, in order.
  std::vector<std::string> CommandLineAssignments;
  // Parameters begun by "/" or "-" that are no switch of the program ("/silent", "--silent"),
  // as given: the run ignores them.
  std::vector<std::string> UnknownSwitches;

  bool operator==(const TCommandLine&) const = default;
};

// Parameters 1 to ParamCount (the program path not among them).
//  - A switch is "/" or "-" and exactly the word, case ignored.
//  - A path switch ("/g=", "/m=", "/l=" or "-l=", "/p=" or "-p=") is found anywhere in the
//    lower-cased parameter; the first parameter holding it wins and gives its whole lower-cased
//    text less the first three characters.
//  - NAME=VALUE: a non-empty parameter that starts with neither "/" nor "-" and holds "=".
//  - Any other parameter begun by "/" or "-" is an unknown switch.
TCommandLine ParseCommandLine(const std::vector<std::string>& params);

// What the run says of an unknown switch: that it is ignored, and which switches there are.
std::string UnknownSwitchWarning(std::string_view parameter);

// Whether a parameter asks for help ("/?", "-?", "/h", "-h", "/help", "--help", case ignored):
// then the program prints SetupProgramUsage and ends before it touches the machine.
bool AsksForHelp(const std::vector<std::string>& params);

// The setup program's switches, for `setup --help`.
std::string SetupProgramUsage(std::string_view programName);

// The command line without the program path (CMDLINE): a leading quote is dropped with everything
// up to the next quote and the character after it; otherwise everything up to the first blank;
// a command line without a blank becomes empty.
std::string StripProgramPath(std::string_view commandLine);

// The command line of a program started with these arguments (the program first), as Windows
// would hand it over: an argument that is empty or holds a blank, tab or quote is quoted, with the
// backslashes and quotes inside escaped so that it splits back into the same arguments.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace qov::wizard
