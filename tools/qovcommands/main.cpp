// qovcommands: prints the script command reference (docs/commands.md) on stdout, or with
// --variables the predefined variables (docs/variables.md).

#include <exception>
#include <iostream>
#include <string>

#include "tools/help_switch.h"
#include "tools/qovcommands/command_reference.h"
#include "tools/qovcommands/variable_reference.h"

// Writes one Markdown page to stdout: the variable reference when the only argument is
// --variables, else the command reference. A help switch as the sole argument prints usage and
// exits 0, any other extra argument exits 2, and a page that fails to build exits 1 with its
// message on stderr.
int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && qov::tools::IsHelpSwitch(first)) {
    std::cout << "usage: qovcommands > docs/commands.md\n"
                 "       qovcommands --variables > docs/variables.md\n"
                 "Prints the reference of the script commands, made from the command table, or of\n"
                 "the variables a run sets before the script's first statement.\n";
    return 0;
  }
  const bool variables = first == "--variables";
  // Only --variables may take an argument's place: "qovcommands foo" has argc 2 > 1 and names
  // argv[1], and "qovcommands --variables x" has argc 3 > 2 and names argv[2].
  if (argc > (variables ? 2 : 1)) {
    std::cerr << "qovcommands: unexpected argument " << argv[variables ? 2 : 1] << "\n";
    return 2;
  }
  try {
    // The page is built whole before it is streamed, so a throw leaves stdout empty.
    std::cout << (variables ? qov::tools::VariableReference() : qov::tools::CommandReference());
  } catch (const std::exception& e) {
    std::cerr << "qovcommands: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
