#pragma once
// The setup builder's readable script: sections of "key = value" lines that say everything the
// compiled script holds. README.md beside this file describes it.

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/script/compiled_script.h"

namespace qov::tools {

// A readable script that cannot be compiled; the message names the line.
class EReadableScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Compiles the UTF-8 text of a readable script. `sourcePath` names the file in the statement
// sources of statements that do not give their own.
engine::TCompiledScript CompileReadableScript(std::string_view text, const std::string& sourcePath);

}  // namespace qov::tools
