// qovform: converts a text form file into the binary form file that setups load.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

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

// Written beside the target and renamed over it, so a failed run never leaves half a form.
bool WriteAll(const fs::path& path, const std::string& bytes, std::string& error) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      error = "cannot write " + temporary.string();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code renamed;
  fs::rename(temporary, path, renamed);
  if (renamed) {
    error = "cannot write " + path.string() + ": " + renamed.message();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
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
  std::string error;
  if (!WriteAll(output, form, error)) {
    std::cerr << "qovform: " << error << "\n";
    return 1;
  }
  return 0;
}
