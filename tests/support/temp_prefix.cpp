/*
 * Provides throwaway folders, a QOV_PREFIX that points at a fresh one for the life of a
 * ScopedPrefix, and small file helpers. ScopedPrefix calls Prefix::Reset after each change of the
 * variable, so that the process picks up the current value.
 */
#include "tests/support/temp_prefix.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/prefix/prefix.h"

namespace qov::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qovtest.XXXXXX").string();
  // mkdtemp fills in the trailing XXXXXX in place and creates the folder, so the edited string is
  // the path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing, even when the folder is already gone.
  std::filesystem::remove_all(path_, ignored);
}

ScopedPrefix::ScopedPrefix() {
  if (const char* previous = std::getenv("QOV_PREFIX")) {
    previous_ = previous;
    hadPrevious_ = true;
  }
  setenv("QOV_PREFIX", dir_.Path().c_str(), 1);
  // A test's machine keeps its ODBC drivers and data sources in its own prefix, never in the
  // configuration a developer's ODBCSYSINI / ODBCINI name.
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  // Without this, the next lookup could still use the prefix read before the variable changed.
  platform::Prefix::Reset();
}

ScopedPrefix::~ScopedPrefix() {
  platform::Prefix::Reset();
  if (hadPrevious_) {
    setenv("QOV_PREFIX", previous_.c_str(), 1);
  } else {
    unsetenv("QOV_PREFIX");
  }
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string NoiseBytes(std::size_t size, std::uint64_t seed) {
  std::string noise(size, '\0');
  for (char& c : noise) {
    // This is one step of a 64-bit linear congruential generator. The top byte is used because its
    // high bits vary the most.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    c = static_cast<char>(seed >> 56);
  }
  return noise;
}

}  // namespace qov::testing
