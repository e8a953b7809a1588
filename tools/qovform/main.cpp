// qovform: converts a text form file into the binary form file that setups load.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>

#include "platform/core/read_input_file.h"
#include "platform/core/replace_file.h"
#include "tools/help_switch.h"
#include "tools/qovform/form_checks.h"
#include "tools/qovform/form_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: qovform INPUT.txt OUTPUT.dfm\n";

// A form's text is small; a larger input is no form.
constexpr std::uint64_t kFormTextSizeLimit = 16u << 20;

// The line of the object's header ("object Name: TClass"), 1-based; 0 when not found.
int HeaderLine(std::string_view text, const qov::wizard::TFormObject& object) {
  // Finds the first row containing "object", the class name and the name as plain substrings, with
  // no further parsing of the row.
  int line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view row = text.substr(start, end - start);
    if (row.find("object") != std::string_view::npos &&
        row.find(object.ClassName) != std::string_view::npos &&
        row.find(object.Name) != std::string_view::npos) {
      return line;
    }
    // At the last row, end equals text.size(), so start passes the end and the loop stops.
    start = end + 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::cout << kUsage;
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    // Options are refused before the argument count is checked, so "-x in out" reports the option.
    // A lone "-" passes as a file name.
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "qovform: unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  if (argc != 3) {
    if (argc > 3) {
      std::cerr << "qovform: unexpected argument " << argv[3] << "\n";
    } else {
      // With no arguments the input is named as missing; with one argument, the output is.
      std::cerr << "qovform: " << (argc == 1 ? "INPUT.txt" : "OUTPUT.dfm")
                << " is missing (see qovform --help)\n";
    }
    // Exit code 2 marks a bad command line; 1 marks a read, parse or write failure.
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::string text;
  if (const std::error_code error = qov::platform::ReadInputFile(input, kFormTextSizeLimit, text)) {
    std::cerr << "qovform: cannot read " << input.string() << ": "
              << qov::platform::InputFileErrorText(error, kFormTextSizeLimit) << "\n";
    return 1;
  }
  std::string form;
  try {
    // The same names set is handed to NameFault for every non-root object during this one parse.
    std::set<std::string> names;
    const auto nameFault = [&names](const qov::wizard::TFormObject& object, bool root) {
      return root ? std::string() : qov::tools::NameFault(object, names);
    };
    const qov::wizard::TFormObject root =
        qov::tools::ParseFormText(text, input.string(), qov::tools::PropertyFault, nameFault);
    // The class check runs on the finished tree. The error's line comes from HeaderLine and is 0
    // when no header row matches.
    if (const auto* unknown = qov::tools::UnknownClass(root)) {
      std::cerr << input.string() << ":" << HeaderLine(text, *unknown)
                << ": the wizard has no class " << unknown->ClassName
                << " (tools/qovform/README.md lists the classes)\n";
      return 1;
    }
    // The text is parsed a second time here, this time without the checks, to produce the binary
    // form.
    form = qov::tools::ConvertFormText(text, input.string());
  } catch (const qov::tools::EFormTextError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  // Written beside the target and renamed over it, so a failed run never leaves half a form.
  if (const std::error_code error = qov::platform::ReplaceFileContents(output, form)) {
    std::cerr << "qovform: cannot write " << output.string() << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
