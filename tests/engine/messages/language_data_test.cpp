/*
 * Tests storing language text inside a library file: the text is appended after the ELF image, a
 * later append replaces it rather than adding to it, and files that are not ELF are left
 * untouched.
 */
#include "engine/messages/language_data.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/image/appended_data.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;

TEST(LanguageData, AppendedAfterTheImageAndReplacedOnTheNextAppend) {
  testing::TempDir dir;
  const fs::path lib = dir.Path() / "qov.lib";
  // A copy of the running test binary serves as a real ELF file to append to.
  fs::copy_file("/proc/self/exe", lib);
  const auto imageEnd = platform::ElfImageEnd(lib);
  ASSERT_TRUE(imageEnd);
  EXPECT_EQ(ReadLanguageData(lib), "");

  const std::string first = "line 1\r\nCaf\xe9\r\n";
  ASSERT_TRUE(AppendLanguageData(lib, first));
  EXPECT_EQ(ReadLanguageData(lib), first);
  EXPECT_EQ(fs::file_size(lib), *imageEnd + first.size());

  ASSERT_TRUE(AppendLanguageData(lib, "second"));
  EXPECT_EQ(ReadLanguageData(lib), "second");
  EXPECT_EQ(platform::ElfImageEnd(lib), imageEnd);
}

TEST(LanguageData, RefusesWhatIsNoElfFile) {
  testing::TempDir dir;
  const fs::path text = dir.Path() / "qov.lib";
  testing::WriteFile(text, "not a library");
  EXPECT_FALSE(AppendLanguageData(text, "data"));
  EXPECT_EQ(testing::ReadFile(text), "not a library");
  // For a file that is not ELF the read gives no value at all, whereas an ELF file with no
  // appended text reads as an empty string.
  EXPECT_FALSE(ReadLanguageData(text));
  EXPECT_FALSE(AppendLanguageData(dir.Path() / "missing.lib", "data"));
}

}  // namespace
}  // namespace qov::engine
