#include "platform/files/path_mapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/core/replace_file.h"
#include "platform/files/temp_folder.h"
#include "platform/prefix/prefix.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {
namespace fs = std::filesystem;
using qov::testing::WriteFile;

class PathMapperTest : public ::testing::Test {
 protected:
  fs::path DriveC() const { return prefix_.Root() / "drive_c"; }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(PathMapperTest, NormalizeWindowsPath_ResolvesSeparatorsDotsAndDrives) {
  const struct {
    const char* given;
    const char* normalized;
  } cases[] = {
      {"c:/Program Files/./App/../Data\\", "C:\\Program Files\\Data"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:x\\y", "C:\\x\\y"},
      {"C:\\a\\\\b", "C:\\a\\b"},
      {"/home/user/f.txt", "Z:\\home\\user\\f.txt"},
      {"\\etc\\hosts", "Z:\\etc\\hosts"},
      {"\\\\?\\C:\\Temp", "C:\\Temp"},
      {"d:\\Setup\\", "D:\\Setup"},
  };
  for (const auto& c : cases) {
    std::string normalized;
    ASSERT_EQ(NormalizeWindowsPath(c.given, normalized), kErrorSuccess) << c.given;
    EXPECT_EQ(normalized, c.normalized) << c.given;
  }
}

TEST_F(PathMapperTest, NormalizeWindowsPath_RejectsUncDevicesAndBadNames) {
  const struct {
    const char* given;
    WinError error;
  } cases[] = {
      {"", kErrorPathNotFound},
      {"\\\\server\\share\\f.txt", kErrorNotSupported},
      {"//server/share", kErrorNotSupported},
      {"\\\\.\\COM1", kErrorNotSupported},
      {"\\\\?\\UNC\\server\\share", kErrorNotSupported},
      {"C:\\a*b", kErrorInvalidName},
      {"C:\\file.txt:stream", kErrorInvalidName},
      {"C:\\a|b\\c", kErrorInvalidName},
      {"C:\\tab\there", kErrorInvalidName},
  };
  for (const auto& c : cases) {
    std::string normalized = "unchanged";
    EXPECT_EQ(NormalizeWindowsPath(c.given, normalized), c.error) << c.given;
    fs::path host;
    EXPECT_EQ(ToHostPath(c.given, host), c.error) << c.given;
  }
}

// A relative path is never taken from the host's current folder, inside the machine or not: a
// parameter a user can set would move a write out of the machine.
TEST_F(PathMapperTest, RelativePathsAreRefusedWhereverTheProgramRuns) {
  fs::create_directories(DriveC() / "Work");
  const fs::path previous = fs::current_path();
  for (const fs::path& folder : {DriveC() / "Work", fs::temp_directory_path()}) {
    fs::current_path(folder);
    for (const char* path : {"x\\..\\y\\z.txt", "plain.txt", ".\\made"}) {
      std::string normalized;
      fs::path host;
      EXPECT_EQ(NormalizeWindowsPath(path, normalized), kErrorBadPathname) << path;
      EXPECT_EQ(ToHostPath(path, host), kErrorBadPathname) << path;
    }
  }
  fs::current_path(previous);
}

TEST_F(PathMapperTest, ToHostPath_FindsEveryComponentIgnoringCase) {
  WriteFile(DriveC() / "Program Files" / "MyApp" / "Data.TXT", "x");
  WriteFile(DriveC() / "Donn\u00E9es" / "f", "x");
  const struct {
    const char* given;
    fs::path host;
    const char* normalized;
  } cases[] = {
      {"c:\\PROGRAM FILES\\myapp\\data.txt", "Program Files/MyApp/Data.TXT",
       "C:\\Program Files\\MyApp\\Data.TXT"},
      // From the first name without a match, the rest keeps the case it was given.
      {"C:/program files/NewDir/Sub", "Program Files/NewDir/Sub", "C:\\Program Files\\NewDir\\Sub"},
      {"c:\\DONN\u00C9ES\\F", "Donn\u00E9es/f", "C:\\Donn\u00E9es\\f"},
      {"C:\\Program Files\\..\\program files\\MYAPP", "Program Files/MyApp",
       "C:\\Program Files\\MyApp"},
      // Found whole, found in a folder found whole, and new in a folder found whole.
      {"C:\\Program Files\\MyApp\\Data.TXT", "Program Files/MyApp/Data.TXT",
       "C:\\Program Files\\MyApp\\Data.TXT"},
      {"C:\\Program Files\\MyApp\\DATA.txt", "Program Files/MyApp/Data.TXT",
       "C:\\Program Files\\MyApp\\Data.TXT"},
      {"C:\\Program Files\\MyApp\\New.txt", "Program Files/MyApp/New.txt",
       "C:\\Program Files\\MyApp\\New.txt"},
  };
  for (const auto& c : cases) {
    fs::path host;
    std::string normalized;
    ASSERT_EQ(ToHostPath(c.given, host, &normalized), kErrorSuccess) << c.given;
    EXPECT_EQ(host, DriveC() / c.host) << c.given;
    EXPECT_EQ(normalized, c.normalized) << c.given;
  }
}

TEST_F(PathMapperTest, ToHostPath_PrefersTheExactNameAmongNamesDifferingInCase) {
  WriteFile(DriveC() / "d" / "x.TXT", "1");
  WriteFile(DriveC() / "d" / "X.TXT", "2");
  WriteFile(DriveC() / "d" / "x.txt", "3");
  fs::path host;
  ASSERT_EQ(ToHostPath("C:\\d\\x.txt", host), kErrorSuccess);
  EXPECT_EQ(host.filename(), "x.txt");
  ASSERT_EQ(ToHostPath("C:\\d\\X.txt", host), kErrorSuccess);
  EXPECT_EQ(host.filename(), "X.TXT");  // no exact match: the smallest name, every time
}

// In a big folder a name with few letters is looked up by its spellings, others by a listing:
// both find what a listing finds.
TEST_F(PathMapperTest, ToHostPath_FindsNamesIgnoringCaseInABigFolder) {
  const fs::path big = DriveC() / "big";
  for (int i = 0; i < 2000; ++i) WriteFile(big / ("e" + std::to_string(1000 + i)), "");
  WriteFile(big / "Ab1.DAT", "1");
  WriteFile(big / "AB1.dat", "2");
  WriteFile(big / "LongerNameWithLetters.txt", "3");
  WriteFile(big / "\u00E9t\u00E9", "4");
  WriteFile(big / "0001" / "f", "5");
  const struct {
    const char* given;
    fs::path host;
  } cases[] = {
      {"c:\\big\\ab1.dat", "big/AB1.dat"},  // several spellings: the smallest
      {"c:\\big\\E1999", "big/e1999"},
      {"c:\\big\\NEW7", "big/NEW7"},
      {"c:\\big\\2000", "big/2000"},
      {"c:\\big\\0001\\F", "big/0001/f"},
      {"c:\\big\\new7\\Sub", "big/new7/Sub"},
      {"c:\\big\\LONGERNAMEWITHLETTERS.TXT", "big/LongerNameWithLetters.txt"},
      {"c:\\big\\\u00C9T\u00C9", "big/\u00E9t\u00E9"},
  };
  for (const auto& c : cases) {
    fs::path host;
    ASSERT_EQ(ToHostPath(c.given, host), kErrorSuccess) << c.given;
    EXPECT_EQ(host, DriveC() / c.host) << c.given;
  }
}

// The levels a folder lacks, counted by one walk; none when a file stands on the way or the
// deepest level found was not looked at (a name found by another spelling).
TEST_F(PathMapperTest, MissingFolderParts_CountsTheLevelsBelowTheDeepestFolder) {
  WriteFile(DriveC() / "apps" / "tool" / "a.txt", "");
  const struct {
    const char* given;
    std::optional<std::size_t> missing;
  } cases[] = {
      {"C:\\apps\\tool", 0},
      {"C:\\apps\\tool\\new", 1},
      {"C:\\apps\\new\\deeper\\deepest", 3},
      {"C:\\nothing", 1},
      {"C:\\apps\\tool\\a.txt", std::nullopt},
      {"C:\\apps\\tool\\a.txt\\sub", std::nullopt},
      {"C:\\APPS\\TOOL\\new", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MissingFolderParts(c.given), c.missing) << c.given;
}

TEST_F(PathMapperTest, PosixPathsAndZDriveReachTheHostRoot) {
  fs::path host;
  ASSERT_EQ(ToHostPath("/USR/Bin", host), kErrorSuccess);
  EXPECT_EQ(host, "/usr/bin");
  ASSERT_EQ(ToHostPath("z:\\tmp", host), kErrorSuccess);
  EXPECT_EQ(host, "/tmp");
}

TEST_F(PathMapperTest, ToWindowsPath_NamesTheMostSpecificDrive) {
  qov::testing::TempDir cd;
  ASSERT_EQ(DefineDrive('D', DriveType::CdRom, cd.Path()), kErrorSuccess);
  const struct {
    fs::path host;
    const char* windows;
  } cases[] = {
      {DriveC() / "Windows" / "System32", "C:\\Windows\\System32"},
      {DriveC(), "C:\\"},
      {DriveC() / "a" / ".." / "b", "C:\\b"},
      {"/usr/bin", "Z:\\usr\\bin"},
      {"/", "Z:\\"},
      {cd.Path() / "setup.exe", "D:\\setup.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToWindowsPath(c.host), c.windows) << c.host;
}

TEST_F(PathMapperTest, DriveTable_DefinesTypesAndLettersThatOutliveTheProcessState) {
  qov::testing::TempDir media;
  EXPECT_EQ(GetDriveTypeOf("C:\\Windows"), DriveType::Fixed);
  EXPECT_EQ(GetDriveTypeOf("Z:\\"), DriveType::Fixed);
  EXPECT_EQ(GetDriveTypeOf("Q:\\x"), DriveType::NoRootDir);
  EXPECT_EQ(GetDriveTypeOf("\\\\server\\share"), DriveType::NoRootDir);

  ASSERT_EQ(DefineDrive('e', DriveType::Removable, media.Path()), kErrorSuccess);
  ASSERT_EQ(DefineDrive('N', DriveType::Remote, media.Path() / "net"), kErrorSuccess);
  ASSERT_EQ(DefineDrive('C', DriveType::RamDisk), kErrorSuccess);
  Prefix::Reset();  // the table lives in the prefix, not in this process

  EXPECT_EQ(GetDriveTypeOf("e:\\setup.exe"), DriveType::Removable);
  EXPECT_EQ(GetDriveTypeOf("N:"), DriveType::Remote);
  EXPECT_EQ(GetDriveTypeOf("C:\\"), DriveType::RamDisk);
  fs::path host;
  ASSERT_EQ(ToHostPath("E:\\Data\\f.txt", host), kErrorSuccess);
  EXPECT_EQ(host, media.Path() / "Data" / "f.txt");
  ASSERT_EQ(ToHostPath("C:\\x", host), kErrorSuccess);
  EXPECT_EQ(host, DriveC() / "x");  // C: keeps its root whatever its type

  std::string letters;
  for (const DriveMapping& drive : ListDrives()) letters += drive.letter;
  EXPECT_EQ(letters, "CENZ");

  ASSERT_EQ(RemoveDrive('E'), kErrorSuccess);
  EXPECT_EQ(ToHostPath("E:\\Data", host), kErrorPathNotFound);
  EXPECT_EQ(RemoveDrive('E'), kErrorFileNotFound);
  ASSERT_EQ(RemoveDrive('C'), kErrorSuccess);
  EXPECT_EQ(GetDriveTypeOf("C:\\"), DriveType::Fixed);
}

TEST_F(PathMapperTest, DefineDrive_RejectsBadDefinitions) {
  EXPECT_EQ(DefineDrive('C', DriveType::Fixed, "/elsewhere"), kErrorInvalidParameter);
  EXPECT_EQ(DefineDrive('D', DriveType::Fixed), kErrorInvalidParameter);
  EXPECT_EQ(DefineDrive('D', DriveType::Fixed, "relative/dir"), kErrorInvalidParameter);
  EXPECT_EQ(DefineDrive('1', DriveType::Fixed, "/mnt"), kErrorInvalidParameter);
  EXPECT_EQ(DefineDrive('D', DriveType::NoRootDir, "/mnt"), kErrorInvalidParameter);
  EXPECT_FALSE(FindDrive('D').has_value());
}

TEST_F(PathMapperTest, GetDiskFreeSpace_ReportsTheDriveOfThePath) {
  std::uint64_t freeBytes = 0;
  std::uint64_t total = 0;
  ASSERT_EQ(GetDiskFreeSpace("C:\\Windows\\notepad.exe", freeBytes, &total), kErrorSuccess);
  struct statvfs info {};
  ASSERT_EQ(statvfs(DriveC().c_str(), &info), 0);
  EXPECT_EQ(total, static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize);
  EXPECT_GT(freeBytes, 0u);
  EXPECT_LE(freeBytes, total);

  EXPECT_EQ(GetDiskFreeSpace("Q:\\", freeBytes), kErrorPathNotFound);
  ASSERT_EQ(DefineDrive('R', DriveType::Removable, prefix_.Root() / "no-disk"), kErrorSuccess);
  EXPECT_EQ(GetDiskFreeSpace("R:\\", freeBytes), kErrorPathNotFound);
  EXPECT_EQ(GetDiskFreeSpace("\\\\server\\share", freeBytes), kErrorNotSupported);
}

TEST_F(PathMapperTest, LongAndShortNamesOfExistingAndMissingPaths) {
  WriteFile(DriveC() / "Program Files" / "MyApp" / "ReadMe.txt", "x");
  std::string result;
  ASSERT_EQ(GetLongPathName("c:/program files/myapp/README.TXT", result), kErrorSuccess);
  EXPECT_EQ(result, "C:\\Program Files\\MyApp\\ReadMe.txt");
  ASSERT_EQ(GetShortPathName("c:\\program files\\myapp\\README.TXT", result), kErrorSuccess);
  EXPECT_EQ(result, "c:\\program files\\myapp\\README.TXT");  // short names are the long names

  EXPECT_EQ(GetLongPathName("C:\\Program Files\\MyApp\\gone.txt", result), kErrorFileNotFound);
  EXPECT_EQ(GetShortPathName("C:\\Program Files\\Nothing\\gone.txt", result), kErrorPathNotFound);
}

TEST_F(PathMapperTest, ResolveCase_WorksOnHostPaths) {
  WriteFile(DriveC() / "Users" / "Public" / "Desktop.ini", "x");
  EXPECT_EQ(ResolveCase(DriveC() / "USERS" / "public" / "DESKTOP.INI", DriveC()),
            DriveC() / "Users" / "Public" / "Desktop.ini");
  EXPECT_EQ(ResolveCase(DriveC() / "users" / "New" / "File", DriveC()),
            DriveC() / "Users" / "New" / "File");
}

TEST_F(PathMapperTest, UserTempFolder_IsPrivateToTheUser) {
  const std::string user = Prefix::Current().UserName();
  EXPECT_EQ(UserTempFolder(), "C:\\Users\\" + user + "\\AppData\\Local\\Temp");
  const fs::path host = UserTempFolderHost();
  EXPECT_EQ(host, DriveC() / "Users" / user / "AppData" / "Local" / "Temp");
  ASSERT_EQ(chmod(host.c_str(), 0777), 0);  // loosened by someone
  UserTempFolderHost();
  struct stat info {};
  ASSERT_EQ(stat(host.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The whole-file writers take host paths; a rule on the Windows path of the file or of a folder
// above it must reach them all the same.
TEST_F(PathMapperTest, FaultRulesOnWindowsPathsCoverWritesThroughHostPaths) {
  fs::path host;
  ASSERT_EQ(ToHostPath("C:\\Cfg\\app.ini", host), kErrorSuccess);
  WriteFile(host, "old");
  const struct {
    const char* rule;
    std::errc error;  // of both writers; {} when the write goes through
  } cases[] = {
      {"C:\\Cfg=disk_full:3", std::errc::no_space_on_device},
      {"c:\\cfg\\APP.INI=access_denied", std::errc::permission_denied},
      {"C:\\Cfg=disk_full:100", std::errc{}},
      {"C:\\Other=access_denied", std::errc{}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::setenv("QOV_FAULTS", c.rule, 1), 0);
    const std::error_code replaced = ReplaceFileContents(host, "new text");
    const std::error_code overwritten = OverwriteFileContents(host, "new text");
    ::unsetenv("QOV_FAULTS");
    EXPECT_EQ(replaced.value(), static_cast<int>(c.error)) << c.rule;
    EXPECT_EQ(overwritten.value(), static_cast<int>(c.error)) << c.rule;
    EXPECT_EQ(qov::testing::ReadFile(host), c.error == std::errc{} ? "new text" : "old") << c.rule;
    WriteFile(host, "old");
  }
}

}  // namespace
}  // namespace qov::platform
