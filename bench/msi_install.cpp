// The installer service installing a package of 10,000 files (about 1 GB) against "cp -r" of the
// same tree, in the same run, with its rollback script on. The counter "speed_vs_cp" is cp's time
// over the installer's: 1.0 is as fast as cp. The tree and the package are made in a temporary
// folder and removed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/copy_baseline.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_service.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;
using namespace qov::bench;
using platform::msi::MsiDatabase;

constexpr const char* kProduct = "{11111111-2222-3333-4444-555555555555}";

// The tree under C:\Data\tree and a package installing it into C:\Program Files\Bench.
void MakeTreeAndPackage() {
  const fs::path tree = Host("C:\\Data\\tree");
  fs::create_directories(tree);
  MsiDatabase db;
  MsiDatabase::Open(Host("C:\\Data\\bench.msi"), MsiDatabase::Mode::Create, db);
  platform::msi::CabinetWriter cabinet;
  cabinet.Create(Host("C:\\Data\\bench.zip"));
  std::string block(kFileSize, 'x');
  int sequence = 0;
  db.Transaction([&] {
    db.SetSummary(platform::msi::kPidTemplate, "Intel;1033");
    db.SetProperty("ProductCode", kProduct);
    db.SetProperty("ProductName", "Bench");
    db.Put("Directory", {"TARGETDIR", "", "SourceDir"});
    db.Put("Directory", {"INSTALLDIR", "TARGETDIR", "Bench"});
    db.Put("Feature", {"Complete", "", "", "", "1", "1", "INSTALLDIR", "0"});
    for (int d = 0; d < kFolders; ++d) {
      const std::string folder = "d" + std::to_string(d);
      const std::string directory = "D" + std::to_string(d);
      const std::string component = "C" + std::to_string(d);
      fs::create_directories(tree / folder);
      db.Put("Directory", {directory, "INSTALLDIR", folder});
      db.Put("Component",
             {component, "{11111111-0000-0000-0000-" + std::to_string(100000000000 + d) + "}",
              directory, "0", "", ""});
      db.Put("FeatureComponents", {"Complete", component});
      for (int f = 0; f < kFilesPerFolder; ++f) {
        const std::string name = "f" + std::to_string(f) + ".bin";
        block[0] = static_cast<char>(f);
        std::ofstream(tree / folder / name, std::ios::binary) << block;
        const std::string key = "F" + std::to_string(++sequence);
        db.Put("File", {key, component, name, std::to_string(kFileSize), "", "", "0",
                        std::to_string(sequence)});
        cabinet.AddFile(key, tree / folder / name);
      }
    }
    db.Put("Media", {"1", std::to_string(sequence), "", "bench.zip", "", ""});
  });
  cabinet.Close();
}

void BM_InstallPackageAgainstCp(benchmark::State& state) {
  testing::ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  MakeTreeAndPackage();
  const fs::path copyTarget = prefix.Root() / "cp-target";

  double cpSeconds = 0, msiSeconds = 0;
  for (auto _ : state) {
    cpSeconds += TimeCopy(Host("C:\\Data\\tree"), copyTarget, state);

    const auto start = std::chrono::steady_clock::now();
    const auto result =
        platform::msi::MsiInstallProduct("C:\\Data\\bench.msi", "ALLUSERS=1 TARGETDIR=C:\\");
    const double seconds = Seconds(start);
    msiSeconds += seconds;
    state.SetIterationTime(seconds);
    if (result != platform::kErrorSuccess) state.SkipWithError("install failed");

    state.PauseTiming();
    fs::remove_all(copyTarget);
    platform::msi::MsiInstallProduct("C:\\Data\\bench.msi", "REMOVE=ALL");
    state.ResumeTiming();
  }
  state.counters["cp_seconds"] = cpSeconds / state.iterations();
  state.counters["msi_seconds"] = msiSeconds / state.iterations();
  state.counters["speed_vs_cp"] = cpSeconds / msiSeconds;
  state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder * kFileSize);
}
BENCHMARK(BM_InstallPackageAgainstCp)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
