// qovhost [SCRIPT | -]: runs a host script (see host_script.h) from a file or standard input.
// Exit codes: 0 the script ran (automation errors are reported on their lines), 1 bad command
// line or the script could not be read, 2 a line does not parse (nothing runs then).

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/com/activation.h"
#include "tools/qovhost/host_script.h"

namespace {

constexpr int kExitUnreadable = 1;
constexpr int kExitParseError = 2;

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
  if (argc > 2) {
    std::cerr << "usage: qovhost [SCRIPT | -]\n";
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
  qov::tools::RunHostScript(statements, std::cout, [](std::string_view progId) {
    return qov::platform::CreateObject(progId);
  });
  return 0;
}
