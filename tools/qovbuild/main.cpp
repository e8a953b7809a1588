// qovbuild: builds a setup from a readable script and a folder of resources.

#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "commands/builtin_commands.h"
#include "tools/help_switch.h"
#include "tools/qovbuild/setup_builder.h"

namespace {

constexpr const char* kUsage =
    "usage: qovbuild --stub PATH --qovlib PATH --out PATH [--resources DIR] [--language FILE] "
    "[--package | --patch] [--data DIR] "
    "SCRIPT\n";

// How to get what an unknown option asked for.
std::string UnknownOptionHint(const std::string& option) {
  if (option == "--native") {
    return ": the script chooses the road when it runs, the setup's own engine with \"Set "
           "Variable\" NATIVE_ENGINE = TRUE before \"Apply Changes\", else the installer "
           "package that --package builds";
  }
  return " (see qovbuild --help)";
}

}  // namespace

// Exits 0 when the setup is built or help is shown, 2 for a fault in the command line, and 1 when
// the build throws.
int main(int argc, char** argv) {
  // Scripts are checked against the commands the setup program will run them with.
  qov::engine::UseCommands(qov::engine::BuiltInCommandSet());
  qov::tools::TSetupBuildOptions options;
  // Options and the script may come in any order, and a help switch anywhere prints the usage and
  // ends at once, whatever came before it.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (qov::tools::IsHelpSwitch(arg)) {
      std::cout << kUsage;
      return 0;
    }
    // Only options that take a value set `target`, so the argument after one is taken as its value
    // even when it begins with '-'.
    std::filesystem::path* target = nullptr;
    if (arg == "--stub")
      target = &options.Stub;
    else if (arg == "--qovlib")
      target = &options.QovLib;
    else if (arg == "--out")
      target = &options.Output;
    else if (arg == "--resources")
      target = &options.Resources;
    else if (arg == "--language")
      target = &options.Language;
    else if (arg == "--data")
      target = &options.DataFolder;
    // These flags take no value, so they skip the value step below.
    if (arg == "--package" || arg == "--patch") {
      (arg == "--package" ? options.Package : options.Patch) = true;
      continue;
    }
    if (target != nullptr) {
      // A value option given as the last argument has nothing to take.
      if (i + 1 >= argc) {
        std::cerr << "qovbuild: " << arg << " needs a value\n";
        return 2;
      }
      *target = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      // Any other argument starting with '-', a lone "-" too, is refused here.
      std::cerr << "qovbuild: unknown option " << arg << UnknownOptionHint(arg) << "\n";
      return 2;
    } else if (options.Script.empty()) {
      // The first argument that is no option becomes the script.
      options.Script = arg;
    } else {
      std::cerr << "qovbuild: a second script " << arg << " (one is built at a time)\n";
      return 2;
    }
  }
  // This is checked before the required options, so it is reported even when those are missing.
  if (options.Package && options.Patch) {
    std::cerr << "qovbuild: --package and --patch together: a build writes the package or a "
                 "patch of it, so build them one at a time\n";
    return 2;
  }
  const struct {
    const char* name;
    bool missing;
  } required[] = {{"--stub", options.Stub.empty()},
                  {"--qovlib", options.QovLib.empty()},
                  {"--out", options.Output.empty()},
                  {"SCRIPT", options.Script.empty()}};
  // Only the first missing entry, in the order listed, is reported.
  for (const auto& r : required) {
    if (r.missing) {
      std::cerr << "qovbuild: " << r.name << " is missing (see qovbuild --help)\n";
      return 2;
    }
  }
  try {
    // Warnings do not fail the build: the run still exits 0.
    for (const std::string& warning : qov::tools::BuildSetup(options)) {
      std::cerr << "qovbuild: " << warning << "\n";
    }
  } catch (const std::exception& e) {
    // The error text may span several lines, so each line gets the prefix.
    std::istringstream lines(e.what());
    for (std::string line; std::getline(lines, line);) std::cerr << "qovbuild: " << line << "\n";
    return 1;
  }
  return 0;
}
