#pragma once
// The setup builder's readable script: sections of "key = value" lines that say everything the
// compiled script holds. README.md beside this file describes it.

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/script/compiled_script.h"

namespace qov::tools {

// A readable script that cannot be compiled: what() is "line N: reason".
class EReadableScriptError : public std::runtime_error {
 public:
  EReadableScriptError(std::size_t line, const std::string& reason)
      : std::runtime_error("line " + std::to_string(line) + ": " + reason),
        line_(line),
        reason_(reason) {}
  std::size_t Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::size_t line_;
  std::string reason_;
};

enum class TScriptChecks {
  // The command names and the engine's own validation (what a run refuses with 314).
  Full,
  // The format only, for tests that need a setup the engine refuses.
  FormatOnly,
};

// Compiles the UTF-8 text of a readable script. `sourcePath` names the file in the statement
// sources of statements that do not give their own. Build constants ("#NAME#") in statement
// parameters are replaced by their values.
engine::TCompiledScript CompileReadableScript(std::string_view text, const std::string& sourcePath,
                                              TScriptChecks checks = TScriptChecks::Full);

}  // namespace qov::tools
