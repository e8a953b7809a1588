// Extraction of a 1 GB archive (256 files of 4 MB, tar) through qov.lib against "bsdtar -x" of
// the same archive, in the same run. The counter "speed_vs_bsdtar" is bsdtar's time over
// qov.lib's: 1.0 is as fast as bsdtar, the goal is at least 0.9. The archive is made in a
// temporary folder and removed at the end. Needs bsdtar (Debian: libarchive-tools).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "actions/media/SevenZipWrap.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;

constexpr int kFiles = 256;
constexpr std::size_t kFileSize = 4 * 1024 * 1024;

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Data that does not compress, so neither side gains from sparse or repeated blocks.
bool WriteArchive(const fs::path& path) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
  std::mt19937_64 random(42);
  std::string block(kFileSize, '\0');
  for (int i = 0; i < kFiles; ++i) {
    for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
      const std::uint64_t value = random();
      std::memcpy(block.data() + at, &value, 8);
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    const std::string name = "d" + std::to_string(i % 16) + "/f" + std::to_string(i) + ".bin";
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(block.size()));
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return false;
    if (archive_write_data(a.get(), block.data(), block.size()) !=
        static_cast<la_ssize_t>(block.size()))
      return false;
  }
  return archive_write_close(a.get()) == ARCHIVE_OK;
}

void BM_ExtractAgainstBsdtar(benchmark::State& state) {
  if (std::system("command -v bsdtar >/dev/null 2>&1") != 0) {
    state.SkipWithError("bsdtar is not installed (libarchive-tools)");
    return;
  }
  const std::string loaded =
      actions::LoadArchiveLibrary(fs::path(QOV_BUILD_DIR) / "actions/media/qovlib/qov.lib");
  if (!loaded.empty()) {
    state.SkipWithError(loaded.c_str());
    return;
  }
  testing::TempDir dir;
  const fs::path archivePath = dir.Path() / "media.tar";
  if (!WriteArchive(archivePath)) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  const fs::path bsdtarTarget = dir.Path() / "bsdtar";
  const fs::path qovTarget = dir.Path() / "qov";
  const std::string bsdtar =
      "bsdtar -x -f '" + archivePath.string() + "' -C '" + bsdtarTarget.string() + "'";

  double bsdtarSeconds = 0, qovSeconds = 0;
  for (auto _ : state) {
    fs::create_directories(bsdtarTarget);
    auto start = std::chrono::steady_clock::now();
    if (std::system(bsdtar.c_str()) != 0) state.SkipWithError("bsdtar failed");
    bsdtarSeconds += Seconds(start);

    start = std::chrono::steady_clock::now();
    std::string error;
    if (!actions::ExtractArchiveFiles(archivePath.string(), "", qovTarget.string(), true, false,
                                      error))
      state.SkipWithError(error.c_str());
    const double seconds = Seconds(start);
    qovSeconds += seconds;
    state.SetIterationTime(seconds);

    state.PauseTiming();
    fs::remove_all(bsdtarTarget);
    fs::remove_all(qovTarget);
    state.ResumeTiming();
  }
  state.counters["bsdtar_seconds"] = bsdtarSeconds / state.iterations();
  state.counters["qovlib_seconds"] = qovSeconds / state.iterations();
  state.counters["speed_vs_bsdtar"] = bsdtarSeconds / qovSeconds;
  state.SetBytesProcessed(state.iterations() * kFiles * kFileSize);
}
BENCHMARK(BM_ExtractAgainstBsdtar)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
