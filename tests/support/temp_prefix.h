#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qov::testing {

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh, empty prefix for one test: sets QOV_PREFIX to a new temporary folder, forgets the
// process's current prefix, and restores both afterwards.
class ScopedPrefix {
 public:
  ScopedPrefix();
  ~ScopedPrefix();

  const std::filesystem::path& Root() const { return dir_.Path(); }

 private:
  TempDir dir_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Writes bytes to a file, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
// `size` bytes that do not compress, the same for the same seed.
std::string NoiseBytes(std::size_t size, std::uint64_t seed = 42);

}  // namespace qov::testing
