#pragma once
// Builds a setup: the setup program (a copy of the stub with the compiled script behind its
// image), its resource archive (NAME.res, a zip of the resource folder) and qov.lib beside it,
// with the language file behind qov.lib's image when one is given.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/qovbuild/build_error.h"
#include "tools/qovbuild/readable_script.h"

namespace qov::tools {

struct TSetupBuildOptions {
  std::filesystem::path Script;     // the readable script
  std::filesystem::path Stub;       // qovstub
  std::filesystem::path QovLib;     // qov.lib
  std::filesystem::path Resources;  // folder packed into the archive; empty: an empty archive
  std::filesystem::path Language;   // optional language file
  std::filesystem::path Output;     // the setup program to write
  TScriptChecks Checks = TScriptChecks::Full;
  // The installer package: NAME.msi (NAME.msp for a patch) beside the program and its files in
  // data/NAME.zip (data/NAME.patch.zip), read from DataFolder (default: data/ beside the program).
  bool Package = false;
  bool Patch = false;
  std::filesystem::path DataFolder = {};
};

// Throws ESetupBuildError; a faulty script's message is "SCRIPT:LINE: reason", a line a fault.
// On failure no output file is left half-written. Gives the warnings about a setup that was built
// but will not run as its script means (one "SCRIPT:LINE: warning: ..." each).
std::vector<std::string> BuildSetup(const TSetupBuildOptions& options);

// The archive path that belongs to a setup program: same folder and base name, ".res".
std::filesystem::path ResourceArchivePathFor(const std::filesystem::path& program);

}  // namespace qov::tools
