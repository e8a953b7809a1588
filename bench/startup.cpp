// A setup's start-up: the time from starting the program to its first statement, for a script of
// 10,000 statements and 20 wizard pages (every page is preloaded before the first statement). The
// first statement ends the run, so a run is the start-up plus the end of the process. "Warm": the
// prefix was laid out by an earlier run; "Cold": every run starts on a new, empty prefix and lays
// it out itself. Silent (/s) and shown on the offscreen platform; the time is per run.
// BM_StartUpVsQt times the warm silent run against a Qt Widgets program that creates its
// application and ends (bench/minimal_qt.cpp), the two taking turns at going first, and reports
// the medians and "speed_vs_qt", the minimal program's time over the setup's. QOV_BENCH_BUILD
// names another build folder whose programs the setup is made of (an older build, timed in turn).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/rounds.h"
#include "bench/turns.h"
#include "commands/builtin_commands.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/setup_builder.h"
#include "tools/qovform/form_text.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;
using bench::Statement;

constexpr int kStatements = 10000;
constexpr int kPages = 20;
constexpr int kRounds = 21;

// The first statement ends the run; the pages and the other statements are never reached.
std::string Script() {
  std::string script =
      "[product]\ncode = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000B1}\nname = Start-up\n"
      "revision = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000B2}\n";
  script += Statement("Terminate with Exit Code", {"0"});
  for (int page = 0; page < kPages; ++page) {
    script += Statement("Display Dialog", {"Page" + std::to_string(page), "RESULT"});
  }
  for (int i = kPages + 1; i < kStatements; ++i) {
    script +=
        Statement("Set Variable", {"V" + std::to_string(i % 97), "value " + std::to_string(i)});
  }
  return script;
}

// The sample's six pages, each used for several of the twenty.
void WritePages(const fs::path& resources) {
  const fs::path forms = fs::path(QOV_SOURCE_DIR) / "samples" / "demo" / "forms";
  const char* const sources[] = {"Welcome", "License", "Folder", "Features", "Progress", "Finish"};
  fs::create_directories(resources);
  for (int page = 0; page < kPages; ++page) {
    const std::string source = sources[page % 6];
    const std::string name = "Page" + std::to_string(page) + ".dfm";
    testing::WriteFile(resources / name,
                       tools::ConvertFormText(testing::ReadFile(forms / (source + ".dfm.txt")),
                                              source + ".dfm.txt"));
    fs::copy_file(forms / (source + ".dfm.qovf"), resources / (name + ".qovf"));
  }
  fs::copy_file(forms.parent_path() / "resources" / "license.txt", resources / "license.txt");
}

fs::path BuildStartupSetup(const fs::path& dir) {
  engine::UseCommands(engine::BuiltInCommandSet());
  testing::WriteFile(dir / "setup.qovs", Script());
  WritePages(dir / "res");
  const fs::path build = bench::BuildFolder();
  tools::BuildSetup({.Script = dir / "setup.qovs",
                     .Stub = build / "wizard" / "startup" / "qovstub",
                     .QovLib = build / "actions" / "media" / "qovlib" / "qov.lib",
                     .Resources = dir / "res",
                     .Language = {},
                     .Output = dir / "dist" / "setup"});
  return dir / "dist" / "setup";
}

// "" when the setup ran and ended with 0, else what went wrong.
std::string RunSetup(const fs::path& setup, const fs::path& prefix, bool silent) {
  std::vector<std::string> argv = {setup.string()};
  if (silent) argv.push_back("/s");
  return bench::RunChild(argv, prefix);
}

// The setup built in `dir`; none when it could not be (the benchmark is skipped).
std::optional<fs::path> BuildOrSkip(const fs::path& dir, benchmark::State& state) {
  try {
    return BuildStartupSetup(dir);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return std::nullopt;
  }
}

void BM_StartUp(benchmark::State& state, bool cold, bool silent) {
  testing::TempDir dir;
  const std::optional<fs::path> built = BuildOrSkip(dir.Path(), state);
  if (!built) return;
  const fs::path& setup = *built;
  const fs::path warm = dir.Path() / "warm-prefix";
  if (const std::string failure = RunSetup(setup, warm, silent); !failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  int run = 0;
  for (auto _ : state) {
    const fs::path prefix = cold ? dir.Path() / ("cold-" + std::to_string(run++)) : warm;
    if (const std::string failure = RunSetup(setup, prefix, silent); !failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    if (cold) {
      state.PauseTiming();
      fs::remove_all(prefix);
      state.ResumeTiming();
    }
  }
}

// Warm and silent, against the minimal Qt program, in turns.
void BM_StartUpVsQt(benchmark::State& state) {
  testing::TempDir dir;
  const std::optional<fs::path> setup = BuildOrSkip(dir.Path(), state);
  if (!setup) return;
  const fs::path prefix = dir.Path() / "warm-prefix";
  const auto timed = [&](const std::vector<std::string>& argv) {
    return bench::TimedChild(argv, prefix, state);
  };
  // Both programs' libraries in the page cache, and the prefix laid out.
  timed({setup->string(), "/s"});
  timed({QOV_MINIMAL_QT});
  bench::Turns turns;
  std::vector<double> qtTimes, setupTimes;
  for (auto _ : state) {
    turns.Run([&] { qtTimes.push_back(timed({QOV_MINIMAL_QT})); },
              [&] {
                setupTimes.push_back(timed({setup->string(), "/s"}));
              });
    state.SetIterationTime(setupTimes.back());
  }
  bench::ReportRounds(state, "qt", qtTimes, "setup", setupTimes);
}

BENCHMARK(BM_StartUpVsQt)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartUp, Warm_Silent, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, Cold_Silent, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, Warm_Shown, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_StartUp, Cold_Shown, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
