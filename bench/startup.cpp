// A setup's start-up: the time from starting the program to its first statement, for a script of
// 10,000 statements and 20 wizard pages (every page is preloaded before the first statement). The
// first statement ends the run, so a run is the start-up plus the end of the process. "Warm": the
// prefix was laid out by an earlier run; "Cold": every run starts on a new, empty prefix and lays
// it out itself. Silent (/s) and shown on the offscreen platform; the time is per run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_process.h"
#include "commands/builtin_commands.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/setup_builder.h"
#include "tools/qovform/form_text.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;

constexpr int kStatements = 10000;
constexpr int kPages = 20;

std::string Statement(const std::string& command, const std::vector<std::string>& params) {
  std::string text = "\n[statement]\ncommand = " + command + "\n";
  for (const std::string& param : params) text += "param = " + param + "\n";
  return text;
}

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
  const fs::path build(QOV_BUILD_DIR);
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

void BM_StartUp(benchmark::State& state, bool cold, bool silent) {
  testing::TempDir dir;
  fs::path setup;
  try {
    setup = BuildStartupSetup(dir.Path());
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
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
