#include "actions/media/find_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using Paths = std::vector<std::string>;

// C:\X holds A\b.log, A\c.txt, A\Deep\d.log, a folder "old.log" and the files x.log, y.txt.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    std::filesystem::path root;
    ASSERT_EQ(platform::ToHostPath("C:\\X", root), platform::kErrorSuccess);
    for (const char* file : {"A/b.log", "A/c.txt", "A/Deep/d.log", "x.log", "y.txt"}) {
      std::filesystem::create_directories((root / file).parent_path());
      qov::testing::WriteFile(root / file, "data");
    }
    std::filesystem::create_directories(root / "old.log");
  }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(FindFilesTest, OrderAndFiltering) {
  const struct {
    const char* path;
    bool recurse, folders;
    Paths expected;
  } cases[] = {
      // sub-folders' results first, then the sub-folder, then the folder's own matching files
      {"C:\\X\\*.log",
       true,
       true,
       {"C:\\X\\A\\Deep\\d.log", "C:\\X\\A\\Deep", "C:\\X\\A\\b.log", "C:\\X\\A", "C:\\X\\old.log",
        "C:\\X\\x.log"}},
      // a folder whose name matches the mask is no file
      {"C:\\X\\*.log", true, false, {"C:\\X\\A\\Deep\\d.log", "C:\\X\\A\\b.log", "C:\\X\\x.log"}},
      {"C:\\X\\*.log", false, false, {"C:\\X\\x.log"}},
      // folders are listed whatever the mask
      {"C:\\X\\*.none", false, true, {"C:\\X\\A", "C:\\X\\old.log"}},
      {"C:\\X\\*.none", false, false, {}},
      {"C:\\Missing\\*.*", true, true, {}},  // a folder that cannot be read: nothing, no error
  };
  for (const auto& c : cases)
    EXPECT_EQ(FindFiles(c.path, c.recurse, c.folders), c.expected) << c.path;
}

// A link to a parent folder (or to the folder itself) is listed, and what it leads to is searched
// once: the search ends with each file once.
TEST_F(FindFilesTest, ALinkLoopIsFollowedOnce) {
  std::filesystem::path root;
  ASSERT_EQ(platform::ToHostPath("C:\\X", root), platform::kErrorSuccess);
  std::filesystem::create_directory_symlink(root, root / "A" / "Deep" / "up");
  std::filesystem::create_directory_symlink(".", root / "A" / "self");
  EXPECT_EQ(
      FindFiles("C:\\X\\*.log", true, true),
      (Paths{"C:\\X\\A\\Deep\\up", "C:\\X\\A\\Deep\\d.log", "C:\\X\\A\\Deep", "C:\\X\\A\\self",
             "C:\\X\\A\\b.log", "C:\\X\\A", "C:\\X\\old.log", "C:\\X\\x.log"}));
}

TEST_F(FindFilesTest, Cancellable_ReportsAndStopsWithWhatItHas) {
  int folders = 0;
  Paths reported;
  TFindFilesEvents events;
  events.FolderEntered = [&] { ++folders; };
  events.FileFound = [&](const std::string& path) { reported.push_back(path); };
  events.Stop = [&] { return reported.size() == 2; };
  const Paths found = FindFilesCancellable("C:\\X\\*.*", true, false, events);
  EXPECT_EQ(found, (Paths{"C:\\X\\A\\Deep\\d.log", "C:\\X\\A\\b.log"}));
  EXPECT_EQ(reported, found);
  EXPECT_EQ(folders, 3);  // X, A and A\Deep; the search stopped before c.txt and the rest of X
}

}  // namespace
}  // namespace qov::actions
