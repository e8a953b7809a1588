// Speed of the variable store with a store of a few hundred variables, as a setup has.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/vars/VariableManager.h"

namespace {

using qov::engine::TVariableManager;

constexpr int kVariables = 400;

std::string NameOf(int i) { return "VARIABLE_" + std::to_string(i); }

// A store like a running setup's: upper-case names, short values, some of them paths built
// from other variables.
void Fill(TVariableManager& store) {
  store.SetVariable("TARGETDIR", "C:\\Program Files\\Product");
  store.SetVariable("PRODUCTNAME", "Product");
  for (int i = 0; i < kVariables; ++i) store.SetVariable(NameOf(i), "value " + std::to_string(i));
  store.SetVariable("BINDIR", "$TARGETDIR$\\bin");
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < kVariables; ++i) names.push_back(NameOf(i));
  return names;
}

void BM_SetValue(benchmark::State& state) {
  TVariableManager store(false, true);
  Fill(store);
  const auto names = Names();
  std::size_t i = 0;
  for (auto _ : state) {
    store.SetValue(names[i], "new value");
    i = (i + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetValue);

// Argument 1: reads take the store's lock (as the global store's do); 0: they do not, which
// shows what the lock costs a read.
void BM_GetValue(benchmark::State& state) {
  TVariableManager store(false, state.range(0) != 0);
  Fill(store);
  auto names = Names();
  for (auto& name : names) {
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.GetValue(names[i]));
    i = (i + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetValue)->Arg(1)->Arg(0);

void BM_GetValueMissing(benchmark::State& state) {
  TVariableManager store(false, true);
  Fill(store);
  for (auto _ : state) benchmark::DoNotOptimize(store.GetValue("NOT_DEFINED_ANYWHERE"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetValueMissing);

void BM_Expand(benchmark::State& state) {
  TVariableManager store(false, true);
  Fill(store);
  // Three references, one of them nested, one undefined, as a typical command parameter.
  const std::string text = "$BINDIR$\\$PRODUCTNAME$.exe /log=$UNDEFINED$ $VARIABLE_17$";
  for (auto _ : state) benchmark::DoNotOptimize(store.Expand(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Expand);

void BM_ExpandNoReference(benchmark::State& state) {
  TVariableManager store(false, true);
  Fill(store);
  const std::string text = "C:\\Program Files\\Product\\bin\\setup.exe /quiet";
  for (auto _ : state) benchmark::DoNotOptimize(store.Expand(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandNoReference);

void BM_ExpandQuoted(benchmark::State& state) {
  TVariableManager store(false, true);
  Fill(store);
  const std::string text = "($VARIABLE_1$ = \"value 1\") and ($PRODUCTNAME$ <> \"\")";
  for (auto _ : state) benchmark::DoNotOptimize(store.ExpandQuoted(text));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExpandQuoted);

}  // namespace
