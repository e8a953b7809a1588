// qovhost [SCRIPT | -]: runs a host script (see host_script.h) from a file or standard input.
// Exit codes: 0 every line ran, 1 bad command line or the script could not be read, 2 a line does
// not parse (nothing runs then), 3 a line failed (its error is reported and the script went on).

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/com/activation.h"
#include "tools/help_switch.h"
#include "tools/qovhost/host_script.h"

namespace {

constexpr int kExitUnreadable = 1;
constexpr int kExitParseError = 2;
constexpr int kExitLineFailed = 3;

constexpr const char* kUsage =
    "usage: qovhost [SCRIPT | -]\n"
    "Runs a script of lines such as\n"
    "  o = new ProgID\n"
    "  [x =] o.Method(\"text\", 1, true, nothing, name)\n"
    "  o.Property = value\n"
    "  print x\n"
    "from SCRIPT, or from standard input when it is - or not given.\n";

bool ReadScript(const std::string& name, std::string& text) {
  if (name == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::cout << kUsage;
    return 0;
  }
  if (argc > 2) {
    std::cerr << "qovhost: unexpected argument " << argv[2] << "\n";
    return kExitUnreadable;
  }
  if (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0') {
    std::cerr << "qovhost: unknown option " << argv[1] << "\n";
    return kExitUnreadable;
  }
  std::string name = argc == 2 ? argv[1] : "-";
  std::string text;
  if (!ReadScript(name, text)) {
    std::cerr << "qovhost: cannot read " << name << "\n";
    return kExitUnreadable;
  }
  std::vector<qov::tools::Statement> statements;
  std::vector<qov::tools::ParseError> errors;
  if (!qov::tools::ParseHostScript(text, statements, errors)) {
    for (const auto& error : errors) {
      std::cerr << name << ":" << error.line << ": " << error.message << "\n";
    }
    return kExitParseError;
  }
  const int failed = qov::tools::RunHostScript(statements, std::cout, [](std::string_view progId) {
    return qov::platform::CreateObject(progId);
  });
  return failed == 0 ? 0 : kExitLineFailed;
}
