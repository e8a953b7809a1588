// 1,000,000 statements of a script loop ("Set Variable", "Mathematics", "If" in a While loop) run
// as a user runs a setup, "setup /s" as a whole process, against the same loop in Lua run as a
// whole program (bench_lua_loop, the library of lua5.4 behind a minimal host). The two take turns
// at going first; the counters are the medians of the rounds, "lua_seconds", "setup_seconds" and
// "speed_vs_lua", Lua's time over the setup's (above 1 means the setup is faster).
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
    const fs::path build(QOV_BUILD_DIR);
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
  const fs::path prefix = dir.Path() / "prefix";
  const auto timed = [&](const std::vector<std::string>& argv) {
    return TimedChild(argv, prefix, state);
  };
  const std::vector<std::string> setupRun = {setup.string(), "/s"};
  const std::vector<std::string> luaRun = {QOV_LUA_LOOP, std::to_string(passes)};
  // The prefix laid out and both programs in the page cache.
  timed(setupRun);
  timed(luaRun);
  Turns turns;
  std::vector<double> luaTimes, setupTimes;
  for (auto _ : state) {
    turns.Run([&] { luaTimes.push_back(timed(luaRun)); },
              [&] { setupTimes.push_back(timed(setupRun)); });
    state.SetIterationTime(setupTimes.back());
  }
  ReportRounds(state, "lua", luaTimes, "setup", setupTimes);
}

BENCHMARK(BM_ScriptLoopVsLua)
    ->Arg(1000000)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
