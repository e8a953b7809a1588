// qovcommands: prints the script command reference (docs/commands.md) on stdout.

#include <exception>
#include <iostream>
#include <string>

#include "tools/qovcommands/command_reference.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << "usage: qovcommands > docs/commands.md\n"
                 "Prints the reference of the script commands, made from the command table.\n";
    return 0;
  }
  if (argc > 1) {
    std::cerr << "qovcommands: unexpected argument " << argv[1] << "\n";
    return 2;
  }
  try {
    std::cout << qov::tools::CommandReference();
  } catch (const std::exception& e) {
    std::cerr << "qovcommands: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
