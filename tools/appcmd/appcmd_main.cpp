// appcmd: the IIS command-line tool of the emulated machine (platform/iis/appcmd.h).

#include <iostream>
#include <string>
#include <vector>

#include "platform/iis/appcmd.h"
#include "tools/help_switch.h"

// Prints the usage and exits 0 only when the one argument is a help switch. Otherwise it hands all
// arguments to RunAppCmd, prints whatever output RunAppCmd filled in, and exits with its code.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && qov::tools::IsHelpSwitch(args[0])) {
    std::cout << "usage: appcmd start site NAME | stop site NAME | list site [NAME] [/text:state]\n"
                 "Starts, stops or lists the sites of the emulated machine's IIS "
                 "(C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config).\n";
    return 0;
  }
  std::string output;
  int code = qov::platform::RunAppCmd(args, output);
  std::cout << output << std::flush;
  return code;
}
