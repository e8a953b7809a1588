// The validation pass on arbitrary statement lists. Each input line is one statement: its first
// byte picks the command from the command table's rows (or is a name of its own), the rest
// holds its parameters separated by "|"; a leading "#" disables it. Every list must end with a
// verdict that names a statement of the list (or the balance), a message, a package state per
// statement, and the same verdict a second time. Expressions reach the evaluator's syntax check.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/builtin_commands.h"
#include "engine/script/compiled_script.h"
#include "engine/script/validation.h"

namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qov::engine::UseCommands(qov::engine::BuiltInCommandSet());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qov::engine;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const TCommandSpec* const> rows = EnumerateCommands();
  TCompiledScript script;
  int n = 0;
  for (std::string line : Split(text, '\n')) {
    TScriptStatement statement;
    if (!line.empty() && line[0] == '#') {
      statement.Flag = "C";
      line.erase(0, 1);
    }
    if (line.empty()) continue;
    const unsigned char pick = static_cast<unsigned char>(line[0]);
    std::vector<std::string> fields = Split(std::string_view(line).substr(1), '|');
    if (pick < rows.size()) {
      statement.Command = rows[pick]->Name;
    } else {
      statement.Command = fields.front();
    }
    fields.erase(fields.begin());
    char header[64];
    std::snprintf(header, sizeof header, "{00000000-0000-4000-8000-%012d}", ++n);
    statement.Header = header;
    statement.Parameters = std::move(fields);
    AddStatement(script, statement);
  }
  const TParameterPools pools = {&script.ScriptParameters};
  std::string message;
  const int result = CompileScript(script.ScriptCommands, script.ScriptHeaders, script.ScriptFlags,
                                   message, pools);
  const int count = static_cast<int>(script.ScriptCommands.Count());
  if (result == kScriptValid) {
    if (message != kMsgScriptCompiled) std::abort();
    if (static_cast<int>(StatementPackageStates.size()) != count) std::abort();
  } else if (result != kUnbalancedBlocks && (result < 0 || result >= count)) {
    std::abort();
  }
  if (message.empty()) std::abort();
  std::string again;
  if (CompileScript(script.ScriptCommands, script.ScriptHeaders, script.ScriptFlags, again,
                    pools) != result ||
      again != message) {
    std::abort();
  }
  return 0;
}
