// A setup that installs and removes a file group, run as a user runs it ("setup /s" as a whole
// process, then "setup /s REMOVE=TRUE"), against the shell tools doing the same file work: "cp -r"
// of the group's source tree and "rm -rf" of the copy. The files are laid out as
// samples/components/stage.sh lays them out, each in a folder of its own. The arguments are the
// number of files, their size in KB and how many of them share a folder of the install: 100 KB
// files are installed one a folder as they are laid out; 20 KB files, where the cost per file and
// not per byte decides, into folders of 100. "Native" rows install with the setup's own engine;
// "Package" rows with the installer package that "qovbuild --package" writes beside the setup (its
// files in data/setup.zip).
//
// The reference and the setup take turns at going first (bench/turns.h); each counter is the
// median of the rounds: "<tool>_seconds", "setup_seconds", and "speed_vs_<tool>", the tool's time
// over the setup's (above 1 means the setup is faster). A setup flushes its journal, and on ext4
// that also flushes the data written before it, so the tool is also timed with "sync -f" of its
// file system after it: the durable reference, "<tool>_sync_seconds" and "speed_vs_<tool>_sync". The trees, the prefixes and the setups are
// made in a temporary folder and removed at the end; rows of the same size share their source
// tree. The label names the file system they are timed on (the goals are set on ext4, where a
// user's files live; tmpfs, where /tmp often is, is far faster for both). Run them one at a time
// on a quiet machine:
//   bench_setup_files --benchmark_filter=Install/Native/files:5000/kb:20/ --benchmark_out=FILE
// TMPDIR chooses where they run. QOV_BENCH_BUILD names another build folder whose qovstub and
// qov.lib the setups are made of: the same rows for an older build, timed alternately with this
// one's in the same session.
#include <benchmark/benchmark.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/child_process.h"
#include "bench/copy_baseline.h"
#include "bench/rounds.h"
#include "bench/turns.h"
#include "commands/builtin_commands.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/setup_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;
using namespace qov::bench;

constexpr const char* kGroup = "0000BEEF";
constexpr int kRounds = 3;

enum class Road { Native, Package };

// The files of a row: how many, their size, and how many share a folder of the install.
struct Layout {
  int Files;
  std::size_t Bytes;
  int PerFolder;
};

std::string Numbered(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "%08X", index);
  return name;
}

// Installs the group, or with REMOVE=TRUE on the command line removes the product (WARMUP=TRUE:
// does nothing); a failure ends the run with exit code 1.
std::string Script(const Layout& layout, Road road) {
  std::string script =
      "[product]\ncode = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000C1}\nname = Files\n"
      "revision = {5A1D0C7E-2B4F-4E8A-9C3D-0000000000C2}\n";
  script += Statement("Set Variable", {"NATIVE_ENGINE", road == Road::Native ? "TRUE" : "FALSE"});
  script += Statement("Set Variable", {"TARGETDIR", "C:\\Program Files\\Bench"});
  script += Statement("If", {"WARMUP", "5", ""});  // given on the command line
  script += Statement("Terminate with Exit Code", {"0"});
  script += Statement("End", {});
  script += Statement("If", {"REMOVE", "0", "TRUE"});
  script += Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"});
  script += Statement("Else", {});
  script += Statement("Install Files",
                      {"f1.bin", "FALSE|", "$TARGETDIR$", "FALSE", "FALSE", "FALSE", "FALSE",
                       "FALSE", "FALSE", "FALSE", "FALSE", "FALSE"},
                      "group = " + std::string(kGroup) + "\n");
  script += Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"});
  script += Statement("End", {});
  script += Statement("If", {"RESULT", "0", "COMPLETE", "TRUE"});
  script += Statement("Terminate with Exit Code", {"1"});
  script += Statement("End", {});
  script += "\n[filetable]\ngroup = " + std::string(kGroup) + "\n";
  for (int i = 1; i <= layout.Files; ++i) {
    script += "file = OFFLINE\\" + std::string(kGroup) + "\\" + Numbered(i) + "\\f" +
              std::to_string(i) + ".bin | " + Numbered((i - 1) / layout.PerFolder + 1) + "\n";
  }
  return script;
}

// The name of the file system a folder is on, as the row's label.
std::string FileSystemOf(const fs::path& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return "unknown file system";
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:
      return "ext4";
    case TMPFS_MAGIC:
      return "tmpfs";
    default: {
      char name[32];
      std::snprintf(name, sizeof name, "file system 0x%lx",
                    static_cast<unsigned long>(info.f_type));
      return name;
    }
  }
}

// The data folder of a group (OFFLINE/<group>/<number>/f<number>.bin), made once per process,
// number of files and size.
const fs::path& SourceData(const Layout& layout) {
  static testing::TempDir trees;
  static std::map<std::pair<int, std::size_t>, fs::path> made;
  const std::pair key(layout.Files, layout.Bytes);
  if (const auto found = made.find(key); found != made.end()) return found->second;
  const fs::path data =
      trees.Path() / (std::to_string(layout.Files) + "x" + std::to_string(layout.Bytes));
  const fs::path group = data / "OFFLINE" / kGroup;
  std::string block(layout.Bytes, 'x');
  for (int i = 1; i <= layout.Files; ++i) {
    fs::create_directories(group / Numbered(i));
    block[0] = static_cast<char>(i);
    std::ofstream(group / Numbered(i) / ("f" + std::to_string(i) + ".bin"), std::ios::binary)
        << block;
  }
  return made[key] = data;
}

// A shell tool's time alone, and with the flush that follows it.
struct ToolTimes {
  double Plain = 0;
  double Durable = 0;
};

// The setup, its data and a prefix, in a temporary folder.
class FilesSetup {
 public:
  FilesSetup(const Layout& layout, Road road) {
    const fs::path dist = dir_.Path() / "dist";
    const fs::path data = SourceData(layout);
    source_ = data / "OFFLINE" / kGroup;
    fs::create_directories(dist);
    // The own engine reads the files beside the setup; the package road reads them from the
    // package's archive, written into a data folder of its own.
    if (road == Road::Native) {
      fs::create_directory_symlink(data, dist / "data");
    } else {
      fs::create_directories(dist / "data");
    }
    engine::UseCommands(engine::BuiltInCommandSet());
    testing::WriteFile(dir_.Path() / "setup.qovs", Script(layout, road));
    const fs::path build = BuildFolder();
    tools::BuildSetup({.Script = dir_.Path() / "setup.qovs",
                       .Stub = build / "wizard" / "startup" / "qovstub",
                       .QovLib = build / "actions" / "media" / "qovlib" / "qov.lib",
                       .Resources = {},
                       .Language = {},
                       .Output = dist / "setup",
                       .Package = road == Road::Package,
                       .DataFolder = road == Road::Package ? data : fs::path()});
    setup_ = dist / "setup";
    prefix_ = dir_.Path() / "prefix";
    // A first run lays the prefix out: every timed run starts warm.
    if (const std::string failure = RunChild({setup_.string(), "/s", "WARMUP=TRUE"}, prefix_);
        !failure.empty()) {
      throw std::runtime_error(failure);
    }
    installed_ = prefix_ / "drive_c" / "Program Files" / "Bench";
    copied_ = prefix_ / "drive_c" / "Program Files" / "BenchCp";
  }

  // The seconds a run of the setup took; a failed run fails the benchmark.
  double Setup(bool remove, benchmark::State& state) const {
    std::vector<std::string> argv = {setup_.string(), "/s"};
    if (remove) argv.push_back("REMOVE=TRUE");
    return Timed(argv, state);
  }
  // The same work by the shell tools: the source tree copied beside the install, or removed;
  // timed alone and with the flush of its file system that makes it durable.
  ToolTimes Tool(bool remove, benchmark::State& state) const {
    ToolTimes times;
    times.Plain = remove ? Timed({"rm", "-rf", copied_.string()}, state)
                         : Timed({"cp", "-r", source_.string(), copied_.string()}, state);
    times.Durable = times.Plain + TimedChild({"sync", "-f", prefix_.string()}, prefix_, state);
    return times;
  }
  const fs::path& Installed() const { return installed_; }
  const fs::path& Copied() const { return copied_; }
  std::string FileSystem() const { return FileSystemOf(prefix_); }

 private:
  double Timed(const std::vector<std::string>& argv, benchmark::State& state) const {
    // Neither run meets the other's writes still on their way to the disk.
    ::sync();
    return TimedChild(argv, prefix_, state);
  }

  testing::TempDir dir_;
  fs::path source_, setup_, prefix_, installed_, copied_;
};

// The setup of the row's layout; none when it could not be made (the benchmark is skipped).
std::unique_ptr<FilesSetup> MakeFilesSetup(benchmark::State& state, Road road) {
  const Layout layout{static_cast<int>(state.range(0)),
                      static_cast<std::size_t>(state.range(1)) * 1024,
                      static_cast<int>(state.range(2))};
  try {
    return std::make_unique<FilesSetup>(layout, road);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

// The counters of the rounds against the tool alone and against the tool made durable.
void ReportToolRounds(benchmark::State& state, const std::string& tool,
                      const std::vector<ToolTimes>& toolTimes,
                      const std::vector<double>& setupTimes) {
  std::vector<double> plain, durable;
  for (const ToolTimes& times : toolTimes) {
    plain.push_back(times.Plain);
    durable.push_back(times.Durable);
  }
  ReportRounds(state, tool, plain, "setup", setupTimes);
  ReportRounds(state, tool + "_sync", durable, "setup", setupTimes);
}

// The install, timed; the last round's trees are removed between rounds, untimed.
void BM_Install(benchmark::State& state, Road road) {
  const std::unique_ptr<FilesSetup> files = MakeFilesSetup(state, road);
  if (!files) return;
  Turns turns;
  std::vector<ToolTimes> toolTimes;
  std::vector<double> setupTimes;
  for (auto _ : state) {
    turns.Run([&] { toolTimes.push_back(files->Tool(false, state)); },
              [&] { setupTimes.push_back(files->Setup(false, state)); });
    state.SetIterationTime(setupTimes.back());
    if (!fs::exists(files->Installed() / Numbered(1))) {
      state.SkipWithError("the install left no files where they belong");
    }
    state.PauseTiming();
    files->Setup(true, state);
    fs::remove_all(files->Copied());
    state.ResumeTiming();
  }
  ReportToolRounds(state, "cp", toolTimes, setupTimes);
  state.SetLabel(files->FileSystem());
}

// The uninstall, timed; the product is installed and the copy made between rounds, untimed.
void BM_Uninstall(benchmark::State& state, Road road) {
  const std::unique_ptr<FilesSetup> files = MakeFilesSetup(state, road);
  if (!files) return;
  Turns turns;
  std::vector<ToolTimes> toolTimes;
  std::vector<double> setupTimes;
  for (auto _ : state) {
    state.PauseTiming();
    files->Setup(false, state);
    files->Tool(false, state);
    state.ResumeTiming();
    turns.Run([&] { toolTimes.push_back(files->Tool(true, state)); },
              [&] { setupTimes.push_back(files->Setup(true, state)); });
    state.SetIterationTime(setupTimes.back());
    if (fs::exists(files->Installed())) state.SkipWithError("the uninstall left the files");
  }
  ReportToolRounds(state, "rm", toolTimes, setupTimes);
  state.SetLabel(files->FileSystem());
}

BENCHMARK_CAPTURE(BM_Install, Native, Road::Native)
    ->Args({10000, 100, 1})
    ->Args({5000, 20, 100})
    ->ArgNames({"files", "kb", "per_folder"})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Uninstall, Native, Road::Native)
    ->Args({2500, 100, 1})
    ->Args({5000, 100, 1})
    ->Args({10000, 100, 1})
    ->Args({2500, 20, 100})
    ->Args({5000, 20, 100})
    ->ArgNames({"files", "kb", "per_folder"})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Install, Package, Road::Package)
    ->Args({2500, 100, 1})
    ->Args({10000, 100, 1})
    ->Args({5000, 20, 100})
    ->ArgNames({"files", "kb", "per_folder"})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Uninstall, Package, Road::Package)
    ->Args({2500, 100, 1})
    ->Args({10000, 100, 1})
    ->Args({5000, 20, 100})
    ->ArgNames({"files", "kb", "per_folder"})
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
