// The native engine installing a file group of 10,000 files (about 1 GB) against "cp -r" of the
// same tree, in the same run, with the undo log on. The counter "speed_vs_cp" is cp's time over
// the engine's: 1.0 is as fast as cp, the goal is at least 0.9. The tree is made in a temporary
// folder and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "actions/native/native_engine.h"
#include "actions/native/native_thread.h"
#include "bench/copy_baseline.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;
using namespace qov::bench;

constexpr const char* kGroup = "0000BEEF";

void BM_InstallFilesAgainstCp(benchmark::State& state) {
  testing::ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  engine::GlobalVariableManager->Clear();
  engine::SilentMode = true;
  engine::ProductCode = "{11111111-2222-3333-4444-555555555555}";
  engine::RevisionCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
  engine::TargetPlatform = "Win32";
  engine::DataFolder = "C:\\Data\\";

  const fs::path source = Host("C:\\Data\\OFFLINE\\" + std::string(kGroup));
  std::vector<std::string> table = {kGroup, "NEWHEADER"};
  std::string block(kFileSize, 'x');
  for (int d = 0; d < kFolders; ++d) {
    const std::string folder = "d" + std::to_string(d);
    fs::create_directories(source / folder);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const std::string name = "f" + std::to_string(f) + ".bin";
      block[0] = static_cast<char>(f);
      std::ofstream(source / folder / name, std::ios::binary) << block;
      table.push_back("OFFLINE\\" + std::string(kGroup) + "\\" + folder + "\\" + name);
      table.push_back(folder);
    }
  }
  engine::NativeFileTable = engine::THashedStringList(table);
  // cp writes beside the install folder: the file system places and allocates both alike.
  const fs::path copyTarget = Host("C:\\Program Files\\BenchCp");
  const std::string installFolder = "C:\\Program Files\\Bench";

  double cpSeconds = 0, nativeSeconds = 0;
  bool cpFirst = true;
  for (auto _ : state) {
    // The file system is slower to give out inodes soon after many were freed (the trees the
    // last round removed): cp and the engine take turns at going first.
    if (cpFirst) {
      ::sync();
      cpSeconds += TimeCopy(source, copyTarget, state);
    }
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    actions::TNativeThread worker(
        "Install Files",
        actions::ItemsToText({kGroup, installFolder, "FALSE", "FALSE", "FALSE", "FALSE", "FALSE",
                              "FALSE", "FALSE", "FALSE"}),
        1);
    worker.Execute();
    const double seconds = Seconds(start);
    nativeSeconds += seconds;
    state.SetIterationTime(seconds);
    if (actions::NativeResult != 1) state.SkipWithError("install failed");
    if (!cpFirst) {
      ::sync();
      cpSeconds += TimeCopy(source, copyTarget, state);
    }
    cpFirst = !cpFirst;

    state.PauseTiming();
    fs::remove_all(copyTarget);
    fs::remove_all(Host(installFolder));
    actions::TNativeUndoJournal(actions::GetNativeJournalBase()).Remove();
    state.ResumeTiming();
  }
  state.counters["cp_seconds"] = cpSeconds / state.iterations();
  state.counters["native_seconds"] = nativeSeconds / state.iterations();
  state.counters["speed_vs_cp"] = cpSeconds / nativeSeconds;
  state.SetBytesProcessed(state.iterations() * kFolders * kFilesPerFolder * kFileSize);
  engine::NativeFileTable.Clear();
}
BENCHMARK(BM_InstallFilesAgainstCp)->UseManualTime()->Iterations(4)->Unit(benchmark::kSecond);

}  // namespace
