// The interpreter's statement loop: a While loop whose body increments a counter ("Mathematics"),
// sets a variable and tests it ("If" / "End"). Reports statements run per second; the target is
// two million simple statements a second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/script/compiled_script.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "tests/support/temp_prefix.h"

namespace {

using namespace qov::engine;

// While I <= N: Mathematics I + 1 -> I; Set Variable J = I; If J = "x" / End; Wend.
constexpr int kStatementsPerPass = 6;

TCompiledScript LoopScript(int passes) {
  TCompiledScript script;
  script.ProductCode = "{1B2C3D4E-0000-4000-8000-000000000001}";
  script.RevisionCode = "{1B2C3D4E-0000-4000-8000-000000000002}";
  script.ProductName = "Bench";
  int n = 0;
  auto add = [&](std::string command, std::vector<std::string> parameters) {
    char header[64];
    std::snprintf(header, sizeof header, "{00000000-0000-4000-8000-%012d}", ++n);
    AddStatement(script,
                 TScriptStatement{std::move(command), header, "", "",
                                  "bench.qovs*" + std::to_string(n), std::move(parameters), ""});
  };
  add("Set Variable", {"I", "1"});
  add("While", {"I", "2", std::to_string(passes), "TRUE"});
  add("Mathematics", {"$I$", "1", "0", "I"});
  add("Set Variable", {"J", "$I$"});
  add("If", {"J", "0", "x", "FALSE"});
  add("End", {});
  add("Wend", {});
  return script;
}

void BM_WhileLoop(benchmark::State& state) {
  qov::testing::ScopedPrefix prefix;
  const int passes = static_cast<int>(state.range(0)) / kStatementsPerPass;
  InstallCompiledScript(LoopScript(passes));
  TempFolder = "C:\\Temp\\";
  for (auto _ : state) {
    ExecuteScript(ScriptCommands, ScriptHeaders, ScriptFlags, "C:\\Temp\\bench.msi", {},
                  ScriptParameterPools, ScriptStatementMedia);
  }
  state.SetItemsProcessed(state.iterations() * passes * kStatementsPerPass);
  ResetScriptGlobals();
}
BENCHMARK(BM_WhileLoop)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
