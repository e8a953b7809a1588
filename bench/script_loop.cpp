// 1,000,000 statements of a script loop ("Set Variable", "Mathematics", "If" in a While loop) run
// as a user runs a setup, "setup /s" as a whole process, against the same loop run by the Lua 5.4
// program ("lua5.4 loop.lua PASSES"). Each timed setup run is the first on its machine: it starts
// on a new prefix and lays it out, as a setup run by a user for the first time does. The programs
// take turns at going first; the counters are the medians of the rounds, "lua_seconds",
// "setup_seconds" and "speed_vs_lua", Lua's time over the setup's (above 1 means the setup is
// faster), and the same for runs on a prefix an earlier run laid out ("warm_..."). QOV_BENCH_BUILD
// names another build folder whose programs the setup is made of (an older build, timed in turn).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/lua_loop.h"
#include "bench/rounds.h"
#include "bench/turns.h"
#include "commands/builtin_commands.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/setup_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;
using namespace qov::bench;

constexpr int kRounds = 7;

// The loop of bench/lua_loop.h as a readable script.
std::string Script(int passes) {
  std::string script =
      "[product]\ncode = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000D1}\nname = Loop\n"
      "revision = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000D2}\n";
  script += Statement("Set Variable", {"I", "1"});
  script += Statement("While", {"I", "2", std::to_string(passes), "TRUE"});
  script += Statement("Mathematics", {"$I$", "1", "0", "I"});
  script += Statement("Set Variable", {"J", "$I$"});
  script += Statement("If", {"J", "0", "x", "FALSE"});
  script += Statement("End", {});
  script += Statement("Wend", {});
  return script;
}

void BM_ScriptLoopVsLua(benchmark::State& state) {
  const int passes = static_cast<int>(state.range(0)) / kStatementsPerPass;
  testing::TempDir dir;
  const fs::path setup = dir.Path() / "dist" / "setup";
  try {
    engine::UseCommands(engine::BuiltInCommandSet());
    testing::WriteFile(dir.Path() / "loop.qovs", Script(passes));
    const fs::path build = BuildFolder();
    tools::BuildSetup({.Script = dir.Path() / "loop.qovs",
                       .Stub = build / "wizard" / "startup" / "qovstub",
                       .QovLib = build / "actions" / "media" / "qovlib" / "qov.lib",
                       .Resources = {},
                       .Language = {},
                       .Output = setup});
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  testing::WriteFile(dir.Path() / "loop.lua", kLuaLoop);
  const fs::path warm = dir.Path() / "warm-prefix";
  const fs::path fresh = dir.Path() / "new-prefix";
  const std::vector<std::string> setupRun = {setup.string(), "/s"};
  const std::vector<std::string> luaRun = {QOV_LUA54, (dir.Path() / "loop.lua").string(),
                                           std::to_string(passes)};
  const auto firstRun = [&] {
    std::error_code error;
    fs::remove_all(fresh, error);
    return TimedChild(setupRun, fresh, state);
  };
  // The warm prefix laid out and both programs in the page cache.
  TimedChild(setupRun, warm, state);
  TimedChild(luaRun, {}, state);
  Turns turns;
  std::vector<double> luaTimes, setupTimes, warmTimes;
  for (auto _ : state) {
    turns.Run([&] { luaTimes.push_back(TimedChild(luaRun, {}, state)); },
              [&] {
                setupTimes.push_back(firstRun());
                warmTimes.push_back(TimedChild(setupRun, warm, state));
              });
    state.SetIterationTime(setupTimes.back());
  }
  ReportRounds(state, "lua", luaTimes, "setup", setupTimes);
  if (!warmTimes.empty()) {
    state.counters["warm_setup_seconds"] = Median(warmTimes);
    state.counters["warm_speed_vs_lua"] = Median(luaTimes) / Median(warmTimes);
  }
}

BENCHMARK(BM_ScriptLoopVsLua)
    ->Arg(1000000)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
