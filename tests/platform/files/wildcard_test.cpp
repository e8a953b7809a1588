#include "platform/files/wildcard.h"

#include <gtest/gtest.h>

#include "platform/files/attributes.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {
namespace fs = std::filesystem;
using qov::testing::WriteFile;

TEST(MatchesMask, FollowsTheFileSystemRules) {
  const struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"readme.txt", "*.*", true},
      {"README", "*.*", true},
      {"a.b.c", "*.*", true},
      {"README", "*", true},
      {"README", "*.", true},
      {"read.me", "*.", false},
      {"setup.exe", "*.EXE", true},
      {"setup.exe.bak", "*.exe", false},
      {"a.b.exe", "*.exe", true},
      {".exe", "*.exe", true},
      {"setupexe", "*.exe", false},
      {"data", "data.*", true},
      {"data.bin", "data.*", true},
      {"database", "data.*", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a.c", "a?c", false},
      {"ab", "a??", true},
      {"a", "a?", true},
      {"file.t", "file.??", true},
      {"file.txt", "file.?", false},
      {"Setup1.msi", "setup?.msi", true},
      {"x.log", "*", true},
      {"xyz", "x*z", true},
      {"xz", "x*z", true},
      {"xy", "x*z", false},
      {"\u00C9t\u00E9.doc", "\u00E9T\u00C9.*", true},
      {"\u00E9t\u00E9", "??\u00C9", true},  // "?" is one character, not one byte
      {"Exact.Name", "exact.name", true},
      {"Exact.Name", "exact.nam", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " vs " << c.mask;
  }
}

TEST(HasWildcards, SeesStarAndQuestionMark) {
  EXPECT_TRUE(HasWildcards("C:\\a\\*.txt"));
  EXPECT_TRUE(HasWildcards("file?.log"));
  EXPECT_FALSE(HasWildcards("C:\\a\\b.txt"));
}

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = prefix_.Root() / "drive_c" / "Media";
    WriteFile(folder_ / "b.TXT", "12345");
    WriteFile(folder_ / "a.txt", "1");
    WriteFile(folder_ / "c.doc", "");
    WriteFile(folder_ / "noext", "");
    fs::create_directories(folder_ / "Sub.dir");
    fs::create_directories(folder_ / "Folder");
  }

  std::vector<std::string> Names(std::string_view pathWithMask, WinError expected) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(FindFiles(pathWithMask, entries), expected) << pathWithMask;
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    return names;
  }

  qov::testing::ScopedPrefix prefix_;
  fs::path folder_;
};

TEST_F(FindFilesTest, ListsMatchingEntriesInNameOrderIgnoringCase) {
  using Names_ = std::vector<std::string>;
  EXPECT_EQ(Names("C:\\MEDIA\\*.txt", kErrorSuccess), (Names_{"a.txt", "b.TXT"}));
  EXPECT_EQ(Names("c:/media/*.*", kErrorSuccess),
            (Names_{"a.txt", "b.TXT", "c.doc", "Folder", "noext", "Sub.dir"}));
  EXPECT_EQ(Names("C:\\Media\\*.", kErrorSuccess), (Names_{"Folder", "noext"}));
  EXPECT_EQ(Names("C:\\Media\\NOEXT", kErrorSuccess), (Names_{"noext"}));
}

TEST_F(FindFilesTest, ReportsMissingFoldersAndEmptyResults) {
  EXPECT_TRUE(Names("C:\\Media\\*.exe", kErrorFileNotFound).empty());
  EXPECT_TRUE(Names("C:\\Nowhere\\*.*", kErrorPathNotFound).empty());
  EXPECT_TRUE(Names("C:\\Media\\a.txt\\*", kErrorPathNotFound).empty());  // a file, not a folder
  EXPECT_TRUE(Names("\\\\server\\share\\*", kErrorNotSupported).empty());
}

TEST_F(FindFilesTest, EntriesCarryAttributesAndSizes) {
  ASSERT_EQ(SetHostFileAttributes(folder_ / "a.txt", kFileAttributeHidden), kErrorSuccess);
  std::vector<DirEntry> entries;
  ASSERT_EQ(FindFiles("C:\\Media\\*", entries), kErrorSuccess);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[0].attributes, kFileAttributeHidden);  // hidden entries are listed too
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[1].attributes, kFileAttributeArchive);
  EXPECT_TRUE(entries[3].IsDirectory());
  EXPECT_EQ(entries[3].size, 0u);
  EXPECT_GT(entries[1].lastWrite, 0);
}

}  // namespace
}  // namespace qov::platform
