#pragma once
// What the install benchmarks share: the size of the tree they install, and "cp -r" of a folder
// timed in the same run as the reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/path_mapper.h"

namespace qov::bench {

// 10,000 files of 100 KB (about 1 GB) in 100 folders.
inline constexpr int kFolders = 100;
inline constexpr int kFilesPerFolder = 100;
inline constexpr std::size_t kFileSize = 100 * 1024;

inline std::filesystem::path Host(const std::string& windowsPath) {
  std::filesystem::path host;
  platform::ToHostPath(windowsPath, host);
  return host;
}

inline double Seconds(const std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds that "cp -r source target" took; a failed copy fails the benchmark.
inline double TimeCopy(const std::filesystem::path& source, const std::filesystem::path& target,
                       benchmark::State& state) {
  const std::string cp = "cp -r '" + source.string() + "' '" + target.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(cp.c_str()) != 0) state.SkipWithError("cp -r failed");
  return Seconds(start);
}

}  // namespace qov::bench
