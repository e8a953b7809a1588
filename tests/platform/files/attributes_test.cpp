#include "platform/files/attributes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files/file_io.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {
namespace fs = std::filesystem;
using qov::testing::WriteFile;

// Every case runs with the extended attribute and with the prefix's store.
class AttributesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ForceAttributeStoreForTesting(GetParam());
    file_ = prefix_.Root() / "drive_c" / "Data" / "file.txt";
    WriteFile(file_, "content");
  }
  void TearDown() override {
    ForceAttributeStoreForTesting(false);
    unsetenv("QOV_FAULTS");
  }

  std::uint32_t Attributes(std::string_view windowsPath) {
    std::uint32_t attributes = 0;
    EXPECT_EQ(GetFileAttributes(windowsPath, attributes), kErrorSuccess) << windowsPath;
    return attributes;
  }

  qov::testing::ScopedPrefix prefix_;
  fs::path file_;
};

TEST_P(AttributesTest, SetAndGetRoundTrip) {
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), kFileAttributeArchive);  // as a new file
  const std::uint32_t cases[] = {
      kFileAttributeReadOnly | kFileAttributeHidden,
      kFileAttributeSystem | kFileAttributeHidden | kFileAttributeArchive,
      kFileAttributeReadOnly,
      kFileAttributeNormal,
  };
  for (std::uint32_t attributes : cases) {
    ASSERT_EQ(SetFileAttributes("c:\\data\\FILE.TXT", attributes), kErrorSuccess);
    EXPECT_EQ(Attributes("C:\\Data\\file.txt"), attributes);
  }
  // Where they were kept: beside the file, or in the prefix's store and not on the file.
  char value[16];
  const bool onFile = getxattr(file_.c_str(), "user.qov.attributes", value, sizeof value) > 0;
  if (GetParam()) {
    EXPECT_FALSE(onFile);
    EXPECT_TRUE(fs::exists(prefix_.Root() / "attributes.db"));
  } else {
    EXPECT_TRUE(onFile || fs::exists(prefix_.Root() / "attributes.db"));
  }
}

TEST_P(AttributesTest, ReadOnlyIsTheWriteBitsOfTheMode) {
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeReadOnly), kErrorSuccess);
  struct stat info {};
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0222, 0u);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeArchive), kErrorSuccess);
  ASSERT_EQ(stat(file_.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IWUSR, 0u);

  chmod(file_.c_str(), 0444);  // made read-only by some other program
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), kFileAttributeArchive | kFileAttributeReadOnly);
}

TEST_P(AttributesTest, FolderKeepsReadOnlyBesideItAndStaysUsable) {
  const std::uint32_t attributes = kFileAttributeReadOnly | kFileAttributeSystem;
  ASSERT_EQ(SetFileAttributes("C:\\Data", attributes), kErrorSuccess);
  EXPECT_EQ(Attributes("C:\\Data"), attributes | kFileAttributeDirectory);
  EXPECT_EQ(WriteWholeFile("C:\\Data\\new.txt", "x"), kErrorSuccess);
}

TEST_P(AttributesTest, AttributesSurviveIntoAnotherProcess) {
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeHidden | kFileAttributeSystem),
            kErrorSuccess);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint32_t seen = 0;
    const bool ok = GetHostFileAttributes(file_, seen) == kErrorSuccess &&
                    seen == (kFileAttributeHidden | kFileAttributeSystem);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_P(AttributesTest, ANewFileAtAnOldPathStartsClean) {
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeHidden), kErrorSuccess);
  ASSERT_EQ(DeleteFile("C:\\Data\\file.txt"), kErrorSuccess);
  ASSERT_EQ(WriteWholeFile("C:\\Data\\file.txt", "again"), kErrorSuccess);
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), kFileAttributeArchive);
}

TEST_P(AttributesTest, AttributesFollowARename) {
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeHidden), kErrorSuccess);
  ASSERT_EQ(MoveFile("C:\\Data\\file.txt", "C:\\Data\\moved.txt"), kErrorSuccess);
  EXPECT_EQ(Attributes("C:\\Data\\moved.txt"), kFileAttributeHidden);
}

TEST_P(AttributesTest, ErrorsLeaveTheFileAlone) {
  std::uint32_t attributes = 0;
  EXPECT_EQ(GetFileAttributes("C:\\Data\\missing.txt", attributes), kErrorFileNotFound);
  EXPECT_EQ(GetFileAttributes("C:\\Missing\\file.txt", attributes), kErrorPathNotFound);
  EXPECT_EQ(SetFileAttributes("C:\\Data\\missing.txt", kFileAttributeHidden), kErrorFileNotFound);

  setenv("QOV_FAULTS", "C:\\Data\\file.txt=access_denied", 1);
  EXPECT_EQ(SetFileAttributes("c:/data/file.txt", kFileAttributeReadOnly), kErrorAccessDenied);
  unsetenv("QOV_FAULTS");
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), kFileAttributeArchive);
}

INSTANTIATE_TEST_SUITE_P(Stores, AttributesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PrefixStore" : "Xattr"; });

}  // namespace
}  // namespace qov::platform
