#include "engine/services/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/services/utility.h"
#include "engine/ui/scripted_ui.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(PathText, AppendRemoveExtract) {
  struct {
    std::string_view path;
    std::string appended;
    std::string removed;
  } slashes[] = {
      {"C:", "C:\\", "C:"},
      {"", "", ""},
      {"C:\\a\\", "C:\\a\\", "C:\\a"},
      {"C:\\a\\\\", "C:\\a\\\\", "C:\\a\\"},
      {"a", "a\\", "a"},
  };
  for (const auto& c : slashes) {
    EXPECT_EQ(AppendBackslash(c.path), c.appended) << c.path;
    EXPECT_EQ(RemoveTrailingBackslash(c.path), c.removed) << c.path;
  }
  struct {
    std::string_view path;
    std::string base;
    std::string ext;
  } names[] = {
      {"C:\\dir\\setup.tar.gz", "setup.tar", "gz"},
      {"C:\\dir\\gz.file.gz", "gz.file", "gz"},
      {"C:\\v1.2\\readme", "readme", ""},
      {"C:readme.txt", "readme", "txt"},
      {"name.", "name", ""},
      {"C:\\dir\\", "", ""},
      {"", "", ""},
  };
  for (const auto& c : names) {
    EXPECT_EQ(ExtractFileBaseName(c.path), c.base) << c.path;
    EXPECT_EQ(ExtractFileExtNoDot(c.path), c.ext) << c.path;
  }
}

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::Prefix::Current(); }
  void TearDown() override { SetRevisionCacheFolderSource(nullptr); }

  static fs::path Host(std::string_view windowsPath) {
    fs::path host;
    EXPECT_EQ(platform::ToHostPath(windowsPath, host), platform::kErrorSuccess) << windowsPath;
    return host;
  }
  static void Make(std::string_view windowsPath, const std::string& bytes = "x") {
    testing::WriteFile(Host(windowsPath), bytes);
  }

  // C:\T with files, folders and a folder whose name matches the mask.
  void MakeTree() {
    for (const char* file :
         {"C:\\T\\a.txt", "C:\\T\\b.log", "C:\\T\\sub1\\c.txt", "C:\\T\\sub1\\deep\\d.txt",
          "C:\\T\\sub2\\e.txt", "C:\\T\\dir.txt\\f.txt", "C:\\T\\sub2\\g.log"}) {
      Make(file);
    }
    fs::create_directories(Host("C:\\T\\empty"));
  }

  testing::ScopedPrefix prefix_;
};

TEST_F(FileUtilsTest, Listings_PutSubfolderMatchesFirstAndNeverListFolders) {
  MakeTree();
  const std::vector<std::string> recursive = {"C:\\T\\dir.txt\\f.txt", "C:\\T\\sub1\\deep\\d.txt",
                                              "C:\\T\\sub1\\c.txt", "C:\\T\\sub2\\e.txt",
                                              "C:\\T\\a.txt"};
  EXPECT_EQ(ListFilesRecursive("C:\\T\\*.txt", true), recursive);
  EXPECT_EQ(FindFilesShortNames("C:\\T\\*.txt", true), recursive);
  EXPECT_EQ(FindFilesByMask("C:\\T\\*.txt", true), recursive);

  const std::vector<std::string> flat = {"C:\\T\\a.txt"};
  EXPECT_EQ(ListFilesRecursive("C:\\T\\*.txt", false), flat);
  EXPECT_EQ(FindFilesByMask("C:\\T\\*.txt", false), flat);

  // Case is ignored, as Windows ignores it.
  EXPECT_EQ(ListFilesRecursive("c:\\t\\*.LOG", true),
            (std::vector<std::string>{"c:\\t\\sub2\\g.log", "c:\\t\\b.log"}));

  for (const char* missing : {"C:\\NoSuch\\*.txt", "Q:\\x\\*.*"}) {
    EXPECT_TRUE(ListFilesRecursive(missing, true).empty()) << missing;
    EXPECT_TRUE(FindFilesByMask(missing, true).empty()) << missing;
  }
}

TEST_F(FileUtilsTest, LongAndShortPaths) {
  MakeTree();
  struct {
    std::string_view path;
    std::string longPath;
    std::string shortPath;
  } cases[] = {
      // Each existing component as the file system spells it; the drive as written.
      {"c:\\t\\SUB1\\Deep\\D.TXT", "c:\\T\\sub1\\deep\\d.txt", "c:\\t\\SUB1\\Deep\\D.TXT"},
      // A missing part keeps its spelling, the folders above it are still fixed.
      {"C:\\t\\SUB1\\gone\\x.txt", "C:\\T\\sub1\\gone\\x.txt", ""},
      // Surrounding quotes and one trailing backslash go.
      {"\"C:\\t\\sub2\\\"", "C:\\T\\sub2", ""},
      {"Q:\\nothing", "Q:\\nothing", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetLongPath(c.path), c.longPath) << c.path;
    // Short names are the long ones here: an existing path comes back as given, any other as ''.
    EXPECT_EQ(GetShortPath(c.path), c.shortPath) << c.path;
  }
}

TEST_F(FileUtilsTest, ListSubfolders_DeeperFoldersComeBeforeTheirParents) {
  MakeTree();
  EXPECT_EQ(ListSubfolders("C:\\T", true),
            (std::vector<std::string>{"C:\\T\\dir.txt", "C:\\T\\empty", "C:\\T\\sub1\\deep",
                                      "C:\\T\\sub1", "C:\\T\\sub2"}));
  EXPECT_EQ(
      ListSubfolders("C:\\T\\", false),
      (std::vector<std::string>{"C:\\T\\dir.txt", "C:\\T\\empty", "C:\\T\\sub1", "C:\\T\\sub2"}));
  EXPECT_TRUE(ListSubfolders("C:\\NoSuch", true).empty());
}

TEST_F(FileUtilsTest, EmptyFolder_DeletesReadOnlyFilesAndKeepsTheFolder) {
  MakeTree();
  ASSERT_EQ(platform::SetFileAttributes("C:\\T\\a.txt", platform::kFileAttributeReadOnly),
            platform::kErrorSuccess);

  EmptyFolder("C:\\T\\", false);
  EXPECT_FALSE(fs::exists(Host("C:\\T\\a.txt")));
  EXPECT_FALSE(fs::exists(Host("C:\\T\\b.log")));
  EXPECT_TRUE(fs::exists(Host("C:\\T\\sub1\\deep\\d.txt")));

  EmptyFolder("C:\\T", true);
  EXPECT_TRUE(fs::is_directory(Host("C:\\T")));
  EXPECT_TRUE(fs::is_empty(Host("C:\\T")));
  EmptyFolder("C:\\NoSuch", true);  // nothing to do, nothing raised
}

TEST_F(FileUtilsTest, ExistenceAndForceDirectories) {
  Make("C:\\Data\\file.bin");
  struct {
    std::string_view path;
    bool directory;
    bool file;
  } cases[] = {
      {"C:\\Data", true, false},
      {"c:\\data\\FILE.bin", false, true},
      {"C:\\Data\\missing", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryExistsAnsi(c.path), c.directory) << c.path;
    EXPECT_EQ(WideFileExists(c.path), c.file) << c.path;
  }

  ForceDirectoriesAnsi("C:\\New\\Deeper\\Deepest\\");
  EXPECT_TRUE(DirectoryExistsAnsi("C:\\New\\Deeper\\Deepest"));
  ForceDirectoriesAnsi("C:\\Data\\file.bin\\below");  // a file in the way: not reported
  try {
    ForceDirectoriesAnsi("");
    ADD_FAILURE() << "an empty path must raise";
  } catch (const EInOutError& error) {
    EXPECT_STREQ(error.what(), "Unable to create directory");
  }
}

TEST_F(FileUtilsTest, ScheduleDeleteAtReboot_AppendsToPendingFileRenameOperations) {
  ScheduleDeleteAtReboot("C:\\App\\old.dll");
  ScheduleDeleteAtReboot("c:/app/../App/other.dll");
  platform::RegValue value;
  ASSERT_EQ(
      platform::MachineRegistry().QueryValue(
          platform::RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
          "PendingFileRenameOperations", value, platform::kKeyWow64_64Key),
      platform::kErrorSuccess);
  EXPECT_EQ(value.type, platform::kRegMultiSz);
  EXPECT_EQ(value.data, "\\??\\C:\\App\\old.dll\0\0\\??\\C:\\App\\other.dll\0\0\0"s);
}

TEST_F(FileUtilsTest, ClearTargetFile_DeletesOrMovesWhatIsInTheWay) {
  bool moved = true;
  EXPECT_FALSE(ClearTargetFile("C:\\App\\missing.dll", true, moved));
  EXPECT_FALSE(moved);

  Make("C:\\App\\free.dll");
  EXPECT_FALSE(ClearTargetFile("C:\\App\\free.dll", false, moved));
  EXPECT_FALSE(moved);
  EXPECT_FALSE(fs::exists(Host("C:\\App\\free.dll")));

  // A loaded library: in use, but it can be renamed.
  Make("C:\\App\\lib.dll", "code");
  Make("C:\\App\\lib.dll.0", "an earlier move");
  platform::FileInUseLock loaded;
  ASSERT_EQ(loaded.Lock(Host("C:\\App\\lib.dll")), platform::kErrorSuccess);

  EXPECT_TRUE(ClearTargetFile("C:\\App\\lib.dll", false, moved));
  EXPECT_FALSE(moved);
  EXPECT_EQ(testing::ReadFile(Host("C:\\App\\lib.dll")), "code");

  EXPECT_FALSE(ClearTargetFile("C:\\App\\lib.dll", true, moved));
  EXPECT_TRUE(moved);
  EXPECT_FALSE(fs::exists(Host("C:\\App\\lib.dll")));
  EXPECT_EQ(testing::ReadFile(Host("C:\\App\\lib.dll.1")), "code");
  EXPECT_EQ(testing::ReadFile(Host("C:\\App\\lib.dll.0")), "an earlier move");
  platform::RegValue pending;
  ASSERT_EQ(
      platform::MachineRegistry().QueryValue(
          platform::RegRoot::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
          "PendingFileRenameOperations", pending, platform::kKeyWow64_64Key),
      platform::kErrorSuccess);
  EXPECT_EQ(pending.data, "\\??\\C:\\App\\lib.dll.1\0\0\0"s);
}

TEST_F(FileUtilsTest, ReserveMoveFileName_CreatesTheFirstFreeName) {
  std::string name;
  EXPECT_THROW(ReserveMoveFileName(name), std::runtime_error);

  SetRevisionCacheFolderSource([] { return std::string("C:\\ProgramData\\Cache\\{REV}"); });
  ReserveMoveFileName(name);
  EXPECT_EQ(name, "C:\\ProgramData\\Cache\\{REV}\\move.0");
  ReserveMoveFileName(name);
  EXPECT_EQ(name, "C:\\ProgramData\\Cache\\{REV}\\move.1");
  EXPECT_TRUE(fs::is_regular_file(Host(name)));
  EXPECT_EQ(fs::file_size(Host(name)), 0u);
}

TEST_F(FileUtilsTest, BrowseAndDpi_AskTheUiPort) {
  std::string folder = "junk";
  EXPECT_FALSE(BrowseForFolder("Pick", "C:\\", folder, 0));  // the headless side: cancelled
  EXPECT_EQ(folder, "");
  EXPECT_EQ(GetScreenDpi(), -1);

  auto ui = std::make_shared<ScriptedUi>();
  const ScopedUi scoped(ui);
  ui->AnswerBrowseForFolder("C:\\Chosen");
  ui->AnswerBrowseForFolder(std::nullopt);
  ui->SetScreenDpi(120);
  EXPECT_TRUE(BrowseForFolder("Pick", "C:\\Start", folder, 42));
  EXPECT_EQ(folder, "C:\\Chosen");
  folder = "junk";
  EXPECT_FALSE(BrowseForFolder("Pick", "C:\\Refuse", folder, 0));
  EXPECT_EQ(folder, "");  // a cancelled dialog leaves nothing behind
  EXPECT_EQ(ui->CallsNamed("BrowseForFolder")[0].Args,
            (std::vector<std::string>{"Pick", "C:\\Start", "42"}));
  EXPECT_EQ(GetScreenDpi(), 120);
}

TEST_F(FileUtilsTest, ShellFolderProgramAndDrive) {
  std::string path = "untouched";
  EXPECT_FALSE(GetShellFolderPath(0x7E, path));
  EXPECT_EQ(path, "untouched");
  EXPECT_TRUE(GetShellFolderPath(0x1C, path));  // local application data
  EXPECT_EQ(path, "C:\\Users\\" + platform::Prefix::Current().UserName() + "\\AppData\\Local");
  fs::remove_all(Host("C:\\ProgramData"));
  EXPECT_FALSE(GetShellFolderPath(0x23, path));  // found, but not there
  EXPECT_EQ(path, "C:\\ProgramData");

  ParamStrSafe(0, path);
  EXPECT_EQ(path, platform::ToWindowsPath(fs::read_symlink("/proc/self/exe")));
  EXPECT_EQ(path.substr(0, 3), "Z:\\");
  ParamStrSafe(1000, path);
  EXPECT_EQ(path, "");

  EXPECT_GT(GetDriveFreeSpace("C:\\Windows\\whatever"), 0);
  EXPECT_EQ(GetDriveFreeSpace("Q:\\"), 0);

  InitFileUtilityUnit();
  EXPECT_EQ(SystemFolder, "C:\\Windows\\system32\\");
}

}  // namespace
}  // namespace qov::engine
