// Extraction through qov.lib against "bsdtar -x" of the same archive, in the same run: a 1 GB tar
// (256 files of 4 MB) and a 220 MB zip of setup media (20,000 files of 11 KB in 100 folders, as
// the setup builder packs them); neither compresses. The counter "speed_vs_bsdtar" is bsdtar's time
// over qov.lib's: 1.0 is as fast as bsdtar; the goals are at least 0.9 for the tar and 1.05 for the
// zip. The archive is made in a temporary folder and removed at the end. Needs bsdtar (Debian:
// libarchive-tools).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "actions/media/SevenZipWrap.h"
#include "bench/turns.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace qov;

// The shape of one archive of the run.
struct Media {
  const char* name;
  int files;
  int folders;
  std::size_t fileSize;
  bool zip;
};

constexpr Media kTar{"media.tar", 256, 16, 4 * 1024 * 1024, false};
constexpr Media kZip{"media.zip", 20000, 100, 11 * 1024, true};

double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Data that does not compress, so neither side gains from sparse or repeated blocks.
void FillBlock(std::string& block, std::mt19937_64& random) {
  for (std::size_t at = 0; at + 8 <= block.size(); at += 8) {
    const std::uint64_t value = random();
    std::memcpy(block.data() + at, &value, 8);
  }
}

bool WriteArchive(const fs::path& path, const Media& media) {
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                            archive_write_free);
  if (media.zip) {
    archive_write_set_format_zip(a.get());
    archive_write_zip_set_compression_deflate(a.get());
  } else {
    archive_write_set_format_pax_restricted(a.get());
  }
  if (archive_write_open_filename(a.get(), path.c_str()) != ARCHIVE_OK) return false;
  std::mt19937_64 random(42);
  std::string block(media.fileSize, '\0');
  for (int i = 0; i < media.files; ++i) {
    FillBlock(block, random);
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    // A folder's files together, as a walk of the folder tree packs them.
    const std::string name =
        "d" + std::to_string(i / (media.files / media.folders)) + "/f" + std::to_string(i) + ".bin";
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(block.size()));
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return false;
    if (archive_write_data(a.get(), block.data(), block.size()) !=
        static_cast<la_ssize_t>(block.size()))
      return false;
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return false;
  // On the disk before the first run: neither side meets the archive's writeback.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

void ExtractAgainstBsdtar(benchmark::State& state, const Media& media) {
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
  const fs::path archivePath = dir.Path() / media.name;
  if (!WriteArchive(archivePath, media)) {
    state.SkipWithError("the archive could not be made");
    return;
  }
  const fs::path bsdtarTarget = dir.Path() / "bsdtar";
  const fs::path qovTarget = dir.Path() / "qov";
  const std::string bsdtar =
      "bsdtar -x -f '" + archivePath.string() + "' -C '" + bsdtarTarget.string() + "'";

  double bsdtarSeconds = 0, qovSeconds = 0;
  // Each side's files are removed as soon as it is timed (their data, not yet on the disk, is
  // dropped), and the archive is on the disk before the first run: each side writes with none of
  // this benchmark's data waiting to be written back.
  const auto runBsdtar = [&] {
    fs::create_directories(bsdtarTarget);
    const auto start = std::chrono::steady_clock::now();
    if (std::system(bsdtar.c_str()) != 0) state.SkipWithError("bsdtar failed");
    bsdtarSeconds += Seconds(start);
    fs::remove_all(bsdtarTarget);
  };
  const auto runQov = [&] {
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!actions::ExtractArchiveFiles(archivePath.string(), "", qovTarget.string(), true, false,
                                      error))
      state.SkipWithError(error.c_str());
    const double seconds = Seconds(start);
    qovSeconds += seconds;
    state.SetIterationTime(seconds);
    fs::remove_all(qovTarget);
  };
  bench::Turns turns;
  for (auto _ : state) turns.Run(runBsdtar, runQov);
  state.counters["bsdtar_seconds"] = bsdtarSeconds / state.iterations();
  state.counters["qovlib_seconds"] = qovSeconds / state.iterations();
  state.counters["speed_vs_bsdtar"] = bsdtarSeconds / qovSeconds;
  state.SetBytesProcessed(state.iterations() * media.files * media.fileSize);
}

void BM_ExtractTarAgainstBsdtar(benchmark::State& state) { ExtractAgainstBsdtar(state, kTar); }
BENCHMARK(BM_ExtractTarAgainstBsdtar)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

void BM_ExtractZipAgainstBsdtar(benchmark::State& state) { ExtractAgainstBsdtar(state, kZip); }
BENCHMARK(BM_ExtractZipAgainstBsdtar)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
