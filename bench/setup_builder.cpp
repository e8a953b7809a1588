// The setup builder on a 200 MB resource folder of 20,000 files of 10 KB in 100 folders, against
// "zip -r" of the same folder, in the same run. The counter "speed_vs_zip" is zip's time over the
// builder's: 1.0 is as fast as zip, the goal is at least 1.1. The data either compresses to a
// little over half (argument 1), as a mix of programs and documents does, or not at all (0), as
// media already compressed. Needs zip (Debian: zip).
#include "tools/qovbuild/setup_builder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/turns.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;
constexpr std::size_t kFileSize = 10 * 1024;

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Compressible: each byte is one of 16 letters, which deflate brings to a little over half.
void WriteTree(const fs::path& root, bool compressible) {
  std::mt19937_64 random(42);
  std::string block(kFileSize, '\0');
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = root / ("folder" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
        std::uint64_t value = random();
        if (compressible) value = (value & 0x0F0F0F0F0F0F0F0Full) | 0x6161616161616161ull;
        std::memcpy(block.data() + at, &value, 8);
      }
      qov::testing::WriteFile(dir / ("file" + std::to_string(file) + ".dat"), block);
    }
  }
}

void BM_BuildSetupAgainstZip(benchmark::State& state) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) {
    state.SkipWithError("zip is not installed");
    return;
  }
  qov::testing::TempDir dir;
  const fs::path resources = dir.Path() / "res";
  WriteTree(resources, state.range(0) != 0);
  qov::testing::WriteFile(dir.Path() / "bench.qovs", "[product]\nname = Bench\n");
  qov::tools::TSetupBuildOptions options;
  options.Script = dir.Path() / "bench.qovs";
  options.Stub = fs::read_symlink("/proc/self/exe");  // any program stands in for the stub
  options.QovLib = fs::path(QOV_BUILD_DIR) / "actions" / "media" / "qovlib" / "qov.lib";
  options.Resources = resources;
  options.Output = dir.Path() / "out" / "setup";
  const fs::path zipFile = dir.Path() / "reference.zip";
  const std::string zip =
      "cd '" + resources.string() + "' && zip -r -q '" + zipFile.string() + "' .";

  double zipSeconds = 0, builderSeconds = 0;
  const auto runZip = [&] {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(zip.c_str()) != 0) state.SkipWithError("zip failed");
    zipSeconds += Seconds(start);
  };
  const auto runBuilder = [&] {
    const auto start = std::chrono::steady_clock::now();
    try {
      qov::tools::BuildSetup(options);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
    }
    const double seconds = Seconds(start);
    builderSeconds += seconds;
    state.SetIterationTime(seconds);
  };
  qov::bench::Turns turns;
  for (auto _ : state) {
    turns.Run(runZip, runBuilder);
    if (state.error_occurred()) break;
    state.PauseTiming();
    fs::remove(zipFile);
    fs::remove_all(dir.Path() / "out");
    state.ResumeTiming();
  }
  state.counters["zip_seconds"] = zipSeconds / state.iterations();
  state.counters["qovbuild_seconds"] = builderSeconds / state.iterations();
  state.counters["speed_vs_zip"] = zipSeconds / builderSeconds;
  state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder * kFileSize);
}
BENCHMARK(BM_BuildSetupAgainstZip)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kSecond);

}  // namespace
