// qovform: converts a text form file into the binary form file that setups load.

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/core/replace_file.h"
#include "tools/qovform/form_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: qovform INPUT.txt OUTPUT.dfm\n";

bool ReadAll(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      std::cerr << "qovform: unknown option " << argv[i] << "\n";
      return 2;
    }
  }
  if (argc != 3) {
    if (argc > 3) {
      std::cerr << "qovform: unexpected argument " << argv[3] << "\n";
    } else {
      std::cerr << "qovform: " << (argc == 1 ? "INPUT.txt" : "OUTPUT.dfm")
                << " is missing (see qovform --help)\n";
    }
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  std::string text;
  if (!ReadAll(input, text)) {
    std::cerr << "qovform: cannot read " << input.string() << "\n";
    return 1;
  }
  std::string form;
  try {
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
