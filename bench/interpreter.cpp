// The interpreter's statement loop: a While loop whose body increments a counter ("Mathematics"),
// sets a variable and tests it ("If" / "End"). Reports statements run per second.
// BM_WhileLoopVsLua runs the same loop in Lua on text values in a table, in the same run, and
// reports "speed_vs_lua", Lua's time over ours for the same passes (the goal is at least 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#ifdef QOV_BENCH_LUA
#include <lua.hpp>
#endif

#include "bench/lua_loop.h"
#include "commands/builtin_commands.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "tests/support/temp_prefix.h"

namespace {

using namespace qov::engine;
using qov::bench::kLuaLoop;
using qov::bench::kStatementsPerPass;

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

// The second argument runs it silent, as "setup /s" does: silent mode takes other roads where
// a statement stores a variable.
void BM_WhileLoop(benchmark::State& state) {
  UseCommands(BuiltInCommandSet());
  qov::testing::ScopedPrefix prefix;
  const int passes = static_cast<int>(state.range(0)) / kStatementsPerPass;
  InstallCompiledScript(LoopScript(passes));
  TempFolder = "C:\\Temp\\";
  SilentMode = state.range(1) != 0;
  for (auto _ : state) {
    ExecuteScript(ScriptCommands, ScriptHeaders, ScriptFlags, "C:\\Temp\\bench.msi", {},
                  ScriptParameterPools, ScriptStatementMedia);
  }
  SilentMode = false;
  state.SetItemsProcessed(state.iterations() * passes * kStatementsPerPass);
  ResetScriptGlobals();
}
BENCHMARK(BM_WhileLoop)
    ->ArgsProduct({{1000000}, {0, 1}})
    ->ArgNames({"", "silent"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WhileLoopVsLua(benchmark::State& state) {
  UseCommands(BuiltInCommandSet());
#ifndef QOV_BENCH_LUA
  state.SkipWithError("built without Lua (Debian: liblua5.4-dev)");
#else
  using Clock = std::chrono::steady_clock;
  qov::testing::ScopedPrefix prefix;
  const int passes = static_cast<int>(state.range(0)) / kStatementsPerPass;
  InstallCompiledScript(LoopScript(passes));
  TempFolder = "C:\\Temp\\";
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, kLuaLoop) != LUA_OK) {
    state.SkipWithError(lua_tostring(lua, -1));
    lua_close(lua);
    return;
  }
  const int loop = luaL_ref(lua, LUA_REGISTRYINDEX);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    ExecuteScript(ScriptCommands, ScriptHeaders, ScriptFlags, "C:\\Temp\\bench.msi", {},
                  ScriptParameterPools, ScriptStatementMedia);
    ours += std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    lua_rawgeti(lua, LUA_REGISTRYINDEX, loop);
    lua_pushinteger(lua, passes);
    if (lua_pcall(lua, 1, 1, 0) != LUA_OK) state.SkipWithError(lua_tostring(lua, -1));
    theirs += std::chrono::duration<double>(Clock::now() - start).count();
    lua_pop(lua, 1);
  }
  lua_close(lua);
  state.counters["statements_per_second"] = state.iterations() * passes * kStatementsPerPass / ours;
  state.counters["speed_vs_lua"] = theirs / ours;
  ResetScriptGlobals();
#endif
}
BENCHMARK(BM_WhileLoopVsLua)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
