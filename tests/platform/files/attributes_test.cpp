#include "platform/files/attributes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files/file_io.h"
#include "platform/prefix/prefix.h"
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

// A prefix copied with cp -a and the original gone: the copy reads its own attributes, and the
// store names no host path of the machine it was written in.
TEST_P(AttributesTest, AttributesFollowACopiedPrefix) {
  const std::uint32_t fileBits = kFileAttributeHidden | kFileAttributeSystem;
  ASSERT_EQ(SetFileAttributes("C:\\Data\\file.txt", fileBits), kErrorSuccess);
  ASSERT_EQ(SetFileAttributes("C:\\Data", kFileAttributeSystem), kErrorSuccess);
  EXPECT_EQ(qov::testing::ReadFile(prefix_.Root() / "attributes.db").find(prefix_.Root().string()),
            std::string::npos);

  qov::testing::TempDir copy;
  ASSERT_EQ(
      std::system(
          ("cp -a '" + prefix_.Root().string() + "/.' '" + copy.Path().string() + "'").c_str()),
      0);
  const fs::path away = prefix_.Root().string() + ".away";
  fs::rename(prefix_.Root(), away);
  setenv("QOV_PREFIX", copy.Path().c_str(), 1);
  Prefix::Reset();
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), fileBits);
  EXPECT_EQ(Attributes("C:\\Data"), kFileAttributeSystem | kFileAttributeDirectory);
  // Written in the copy, they stay there even as its files change.
  EXPECT_EQ(SetFileAttributes("C:\\Data\\file.txt", kFileAttributeHidden), kErrorSuccess);
  EXPECT_EQ(WriteWholeFile("C:\\Data\\new.txt", "x"), kErrorSuccess);
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), kFileAttributeHidden);
  EXPECT_EQ(Attributes("C:\\Data"), kFileAttributeSystem | kFileAttributeDirectory);

  fs::rename(away, prefix_.Root());
  setenv("QOV_PREFIX", prefix_.Root().c_str(), 1);
  Prefix::Reset();
  EXPECT_EQ(Attributes("C:\\Data\\file.txt"), fileBits) << "the original changed";
}

// A store of an earlier engine: keyed by host path, without modification times.
TEST(AttributeStoreTest, AnEarlierStoreIsStillReadAndForgotten) {
  qov::testing::ScopedPrefix prefix;
  struct Forced {
    Forced() { ForceAttributeStoreForTesting(true); }
    ~Forced() { ForceAttributeStoreForTesting(false); }
  } forced;
  const fs::path file = prefix.Root() / "drive_c" / "file.txt";
  WriteFile(file, "content");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((prefix.Root() / "attributes.db").c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE attributes (path TEXT PRIMARY KEY, device INTEGER NOT NULL, inode INTEGER "
      "NOT NULL, bits INTEGER NOT NULL); INSERT INTO attributes VALUES ('" +
      file.string() + "', " + std::to_string(info.st_dev) + ", " + std::to_string(info.st_ino) +
      ", 2)";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  std::uint32_t attributes = 0;
  EXPECT_EQ(GetFileAttributes("C:\\file.txt", attributes), kErrorSuccess);
  EXPECT_EQ(attributes, kFileAttributeHidden);
  ASSERT_EQ(DeleteFile("C:\\file.txt"), kErrorSuccess);
  WriteFile(file, "again");
  EXPECT_EQ(GetFileAttributes("C:\\file.txt", attributes), kErrorSuccess);
  EXPECT_EQ(attributes, kFileAttributeArchive) << "the record outlived its file";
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
