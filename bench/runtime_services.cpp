// The per-statement services of the interpreter: the flag test, a variable read, the expansion of
// a parameter and a condition. The run loop calls them on every statement and must reach two
// million simple statements a second.
#include "engine/script/runtime_services.h"

#include <benchmark/benchmark.h>

#include <string>

#include "engine/vars/VariableManager.h"
#include "engine/vars/expression.h"

namespace {

using namespace qov::engine;

// Clears the global store, then sets 202 variables (VAR0 to VAR199, TARGETDIR, SILENT), so that
// lookups search a filled store; the store is global, so each benchmark that reads variables calls
// this first.
void FillStore() {
  GlobalVariableManager->Clear();
  for (int i = 0; i < 200; ++i) {
    GlobalVariableManager->SetVariable("VAR" + std::to_string(i), "value " + std::to_string(i));
  }
  GlobalVariableManager->SetVariable("TARGETDIR", "C:\\Program Files\\App\\");
  GlobalVariableManager->SetVariable("SILENT", "FALSE");
}

void BM_IsTrueText(benchmark::State& state) {
  const std::string flags[] = {"TRUE", "FALSE", "true", "-1", ""};
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the five flags, so the index modulus must equal the array's size: the eighth
    // call (i = 7) tests "true".
    benchmark::DoNotOptimize(IsTrueText(flags[i++ % 5]));
  }
}
BENCHMARK(BM_IsTrueText);

void BM_GetScriptVariable(benchmark::State& state) {
  FillStore();
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetScriptVariable("SILENT"));
  }
}
BENCHMARK(BM_GetScriptVariable);

void BM_ExpandVariables_NoReference(benchmark::State& state) {
  FillStore();
  // Contains no "$", so this times a scan of text with nothing to replace.
  const std::string text = "Installing the application files";
  for (auto _ : state) {
    benchmark::DoNotOptimize(ExpandVariables(text));
  }
}
BENCHMARK(BM_ExpandVariables_NoReference);

void BM_ExpandVariables_OneReference(benchmark::State& state) {
  FillStore();
  // TARGETDIR is set by FillStore, so the one reference resolves and is followed by literal text.
  const std::string text = "$TARGETDIR$bin\\app.exe";
  for (auto _ : state) {
    benchmark::DoNotOptimize(ExpandVariables(text));
  }
}
BENCHMARK(BM_ExpandVariables_OneReference);

void BM_SetScriptVariableChecked(benchmark::State& state) {
  FillStore();
  for (auto _ : state) {
    // VAR7 already exists with this value after the first call, so this times an overwrite and not
    // a creation.
    SetScriptVariableChecked("VAR7", "new value", "Set Variable Action");
  }
}
BENCHMARK(BM_SetScriptVariableChecked);

void BM_EvaluateExpression(benchmark::State& state) {
  // Holds only quoted literals, so it needs no FillStore.
  const std::string condition = R"("FALSE" = "TRUE" or ("10" > "9" and "abc" <> "abd"))";
  for (auto _ : state) {
    benchmark::DoNotOptimize(EvaluateExpression(condition));
  }
}
BENCHMARK(BM_EvaluateExpression);

void BM_EvaluateExpressionStatement(benchmark::State& state) {
  FillStore();
  for (auto _ : state) {
    // SILENT and VAR3 both come from FillStore; the outcome is written to RESULT on every call.
    RunEvaluateExpression(R"($SILENT$ = "TRUE" or $VAR3$ <> "x")", "RESULT", "Evaluate Expression");
  }
}
BENCHMARK(BM_EvaluateExpressionStatement);

}  // namespace
