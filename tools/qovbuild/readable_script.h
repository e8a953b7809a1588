#pragma once
// The setup builder's readable script: sections of "key = value" lines that say everything the
// compiled script holds. README.md beside this file describes it.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/script/compiled_script.h"

namespace qov::tools {

struct TScriptFault {
  std::size_t Line;  // 1-based
  std::string Reason;
};

// A readable script that cannot be compiled: what() is "line N: reason", a line a fault, in the
// order of the lines.
class EReadableScriptError : public std::runtime_error {
 public:
  EReadableScriptError(std::size_t line, const std::string& reason)
      : EReadableScriptError(std::vector<TScriptFault>{{line, reason}}) {}
  explicit EReadableScriptError(std::vector<TScriptFault> faults)
      : std::runtime_error(Describe(faults)), faults_(std::move(faults)) {}
  // The first fault.
  std::size_t Line() const { return faults_.front().Line; }
  const std::string& Reason() const { return faults_.front().Reason; }
  const std::vector<TScriptFault>& Faults() const { return faults_; }

 private:
  static std::string Describe(const std::vector<TScriptFault>& faults) {
    std::string text;
    for (const TScriptFault& fault : faults) {
      if (!text.empty()) text += "\n";
      text += "line " + std::to_string(fault.Line) + ": " + fault.Reason;
    }
    return text;
  }
  std::vector<TScriptFault> faults_;
};

enum class TScriptChecks {
  // The command names and the engine's own validation (what a run refuses with 314).
  Full,
  // The format only, for tests that need a setup the engine refuses.
  FormatOnly,
};

// A file that a "folder" entry of [filetable] adds: where the engine's road reads it, relative to
// the data folder ("OFFLINE/GROUP/NNNNNNNN/NAME"), and the file the build copies there.
struct TFolderFile {
  std::string DataPath;
  std::filesystem::path Source;
};

// Compiles the UTF-8 text of a readable script. Every fault it can tell apart is reported in one
// go: faulty lines, then the statements the run would refuse or misread (when the lines are
// sound); the engine's own validation says only its first. `sourcePath` names the file in the
// statement sources of statements that do not give their own. Build constants ("#NAME#") in
// statement parameters are replaced by their values. `resources`, when given, are the files the
// setup carries (paths relative to the resource folder, with "/"): with the full checks, every
// page a "Display Dialog" statement shows must be among them with its rules file. A "folder" of
// [filetable] is read relative to the folder of `sourcePath`; `folderFiles`, when given, receives
// the files it added.
engine::TCompiledScript CompileReadableScript(std::string_view text, const std::string& sourcePath,
                                              TScriptChecks checks = TScriptChecks::Full,
                                              const std::vector<std::string>* resources = nullptr,
                                              std::vector<TFolderFile>* folderFiles = nullptr);

}  // namespace qov::tools
