// appcmd: the IIS command-line tool of the emulated machine (platform/iis/appcmd.h).

#include <iostream>
#include <string>
#include <vector>

#include "platform/iis/appcmd.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string output;
  int code = qov::platform::RunAppCmd(args, output);
  std::cout << output << std::flush;
  return code;
}
