#include "platform/files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/attributes.h"
#include "platform/files/late_closes.h"
#include "platform/files/path_mapper.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {
namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::WriteFile;

class FileIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = prefix_.Root() / "drive_c" / "Data";
    WriteFile(data_ / "old.txt", "old content");
  }
  void TearDown() override {
    unsetenv("QOV_FAULTS");
    ForceAttributeStoreForTesting(false);
  }

  // The paths the prefix's attribute store holds a record for, in order.
  std::vector<std::string> StoredAttributePaths() const {
    std::vector<std::string> paths;
    sqlite3* store = nullptr;
    if (sqlite3_open_v2((prefix_.Root() / "attributes.db").c_str(), &store, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "the attribute store cannot be opened";
      sqlite3_close(store);
      return paths;
    }
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(store, "SELECT path FROM attributes ORDER BY path", -1, &rows,
                           nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(store);
    }
    while (rows != nullptr && sqlite3_step(rows) == SQLITE_ROW) {
      paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    }
    sqlite3_finalize(rows);
    sqlite3_close(store);
    return paths;
  }

  qov::testing::ScopedPrefix prefix_;
  fs::path data_;
};

TEST_F(FileIoTest, Open_DispositionsDecideOnExistingAndMissingFiles) {
  const struct {
    FileDisposition disposition;
    const char* path;
    WinError expected;
    const char* contentAfter;  // nullptr: no file afterwards
    FileAccess access = FileAccess::Write;
  } cases[] = {
      {FileDisposition::CreateNew, "C:\\Data\\old.txt", kErrorFileExists, "old content"},
      {FileDisposition::CreateNew, "C:\\Data\\new.txt", kErrorSuccess, ""},
      {FileDisposition::CreateAlways, "C:\\Data\\OLD.TXT", kErrorSuccess, ""},
      {FileDisposition::OpenExisting, "C:\\Data\\new.txt", kErrorFileNotFound, nullptr},
      {FileDisposition::OpenExisting, "C:\\Data\\old.txt", kErrorSuccess, "old content"},
      {FileDisposition::OpenAlways, "C:\\Data\\new.txt", kErrorSuccess, ""},
      {FileDisposition::TruncateExisting, "C:\\Data\\new.txt", kErrorFileNotFound, nullptr},
      {FileDisposition::TruncateExisting, "C:\\Data\\old.txt", kErrorSuccess, ""},
      {FileDisposition::OpenExisting, "C:\\NoFolder\\a.txt", kErrorPathNotFound, nullptr},
      {FileDisposition::CreateAlways, "C:\\NoFolder\\a.txt", kErrorPathNotFound, nullptr},
      {FileDisposition::OpenExisting, "C:\\Data", kErrorAccessDenied, nullptr},
      {FileDisposition::CreateAlways, "C:\\Data", kErrorAccessDenied, nullptr},
      {FileDisposition::OpenExisting, "C:\\Data", kErrorAccessDenied, nullptr, FileAccess::Read},
      {FileDisposition::OpenExisting, "c:\\data\\OLD.txt", kErrorSuccess, "old content",
       FileAccess::Read},
      {FileDisposition::OpenExisting, "C:\\Data\\new.txt", kErrorFileNotFound, nullptr,
       FileAccess::Read},
      {FileDisposition::OpenExisting, "C:\\NoFolder\\a.txt", kErrorPathNotFound, nullptr,
       FileAccess::Read},
  };
  for (const auto& c : cases) {
    WriteFile(data_ / "old.txt", "old content");
    fs::remove(data_ / "new.txt");
    File file;
    EXPECT_EQ(File::Open(c.path, c.access, c.disposition, file), c.expected) << c.path;
    EXPECT_EQ(file.IsOpen(), c.expected == kErrorSuccess);
    file.Close();
    if (c.contentAfter == nullptr) continue;
    fs::path host;
    ASSERT_EQ(ToHostPath(c.path, host), kErrorSuccess);
    EXPECT_EQ(ReadFile(host), c.contentAfter) << c.path;
  }
}

TEST_F(FileIoTest, WriteAndReadBackThroughAnyCaseOfThePath) {
  ASSERT_EQ(WriteWholeFile("c:/data/Report.TXT", std::string("a\0b", 3)), kErrorSuccess);
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("C:\\DATA\\report.txt", bytes), kErrorSuccess);
  EXPECT_EQ(bytes, std::string("a\0b", 3));
  EXPECT_TRUE(fs::exists(data_ / "Report.TXT"));  // created with the case it was given
  EXPECT_EQ(ReadWholeFile("C:\\Data\\none.txt", bytes), kErrorFileNotFound);
}

TEST_F(FileIoTest, ReadOnlyFileRefusesWritersAndDeleteEvenForRoot) {
  ASSERT_EQ(SetFileAttributes("C:\\Data\\old.txt", kFileAttributeReadOnly), kErrorSuccess);
  File file;
  EXPECT_EQ(File::Open("C:\\Data\\old.txt", FileAccess::Write, FileDisposition::OpenExisting, file),
            kErrorAccessDenied);
  EXPECT_EQ(WriteWholeFile("C:\\Data\\old.txt", "new"), kErrorAccessDenied);
  EXPECT_EQ(DeleteFile("C:\\Data\\old.txt"), kErrorAccessDenied);
  EXPECT_EQ(CopyFile("C:\\Data\\old.txt", "C:\\Data\\copy.txt", false), kErrorSuccess);
  EXPECT_EQ(CopyFile("C:\\Data\\copy.txt", "C:\\Data\\old.txt", false), kErrorAccessDenied);
  EXPECT_EQ(ReadFile(data_ / "old.txt"), "old content");
  EXPECT_EQ(File::Open("C:\\Data\\old.txt", FileAccess::Read, FileDisposition::OpenExisting, file),
            kErrorSuccess);

  ASSERT_EQ(SetFileAttributes("C:\\Data\\old.txt", kFileAttributeNormal), kErrorSuccess);
  EXPECT_EQ(DeleteFile("C:\\Data\\old.txt"), kErrorSuccess);
  EXPECT_FALSE(fs::exists(data_ / "old.txt"));
}

TEST_F(FileIoTest, FileHeldAsRunningIsInUseButCanBeRenamed) {
  FileInUseLock lock;
  ASSERT_EQ(lock.Lock(data_ / "old.txt"), kErrorSuccess);
  EXPECT_TRUE(IsFileInUse("C:\\DATA\\OLD.TXT"));
  File file;
  EXPECT_EQ(
      File::Open("C:\\Data\\old.txt", FileAccess::ReadWrite, FileDisposition::OpenExisting, file),
      kErrorSharingViolation);
  EXPECT_EQ(File::Open("C:\\Data\\old.txt", FileAccess::Read, FileDisposition::OpenExisting, file),
            kErrorSuccess);
  EXPECT_EQ(DeleteFile("C:\\Data\\old.txt"), kErrorSharingViolation);
  ASSERT_EQ(MoveFile("C:\\Data\\old.txt", "C:\\Data\\old.txt.0"), kErrorSuccess);
  EXPECT_TRUE(IsFileInUse("C:\\Data\\old.txt.0"));  // the lock goes with the file
  lock.Release();
  EXPECT_FALSE(IsFileInUse("C:\\Data\\old.txt.0"));
  EXPECT_EQ(DeleteFile("C:\\Data\\old.txt.0"), kErrorSuccess);
}

// A deletion by a path the caller mapped answers as DeleteFile does, and with a batch forgets the
// attributes the prefix's store kept for the file.
TEST_F(FileIoTest, DeleteFileMapped_AnswersAsDeleteFile_AndForgetsTheStoredAttributes) {
  ForceAttributeStoreForTesting(true);
  fs::create_directories(data_ / "Folder");
  FileInUseLock lock;
  const struct {
    const char* name;
    WinError expected;
    std::uint32_t attributes = kFileAttributeHidden;
  } cases[] = {
      {"plain.txt", kErrorSuccess},
      {"readonly.txt", kErrorAccessDenied, kFileAttributeReadOnly | kFileAttributeHidden},
      {"used.txt", kErrorSharingViolation},
      {"refused.txt", kErrorAccessDenied},
      {"missing.txt", kErrorFileNotFound, 0},
      {"Folder", kErrorAccessDenied, 0},
  };
  for (const auto& c : cases) {
    if (c.attributes == 0) continue;
    WriteFile(data_ / c.name, "x");
    ASSERT_EQ(SetFileAttributes("C:\\Data\\" + std::string(c.name), c.attributes), kErrorSuccess);
  }
  ASSERT_EQ(lock.Lock(data_ / "used.txt"), kErrorSuccess);
  setenv("QOV_FAULTS", "C:\\Data\\refused.txt=access_denied", 1);
  AttributeBatch batch;
  for (const auto& c : cases) {
    const std::string windows = "C:\\Data\\" + std::string(c.name);
    EXPECT_EQ(DeleteFileMapped(windows, data_ / c.name, &batch), c.expected) << c.name;
    EXPECT_EQ(DeleteFile(windows), c.expected == kErrorSuccess ? kErrorFileNotFound : c.expected)
        << c.name;
  }
  // Only the files that stay keep a record.
  std::vector<std::string> kept;
  for (const std::string& path : StoredAttributePaths()) {
    kept.push_back(fs::path(path).filename().string());
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"readonly.txt", "refused.txt", "used.txt"}));
}

TEST_F(FileIoTest, FileLockedByAnotherProcessIsInUseUntilItEnds) {
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    close(release[1]);  // else the read below never sees the parent's end close
    FileInUseLock lock;
    const char status = lock.Lock(data_ / "old.txt") == kErrorSuccess ? 'y' : 'n';
    if (write(ready[1], &status, 1) != 1) _exit(2);
    char ignored;
    if (read(release[0], &ignored, 1) < 0) _exit(3);  // until the parent closes its end
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char status = 0;
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  EXPECT_EQ(status, 'y');
  EXPECT_TRUE(IsFileInUse("C:\\Data\\old.txt"));
  EXPECT_EQ(WriteWholeFile("C:\\Data\\old.txt", "x"), kErrorSharingViolation);
  close(release[1]);
  int exitStatus = 0;
  ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
  close(ready[0]);
  EXPECT_FALSE(IsFileInUse("C:\\Data\\old.txt"));
  EXPECT_EQ(WriteWholeFile("C:\\Data\\old.txt", "x"), kErrorSuccess);
}

TEST_F(FileIoTest, InjectedFaultsApplyToTheWindowsPathInAnySpelling) {
  WriteFile(data_ / "locked.txt", "keep");
  WriteFile(data_ / "busy.dll", "keep");
  setenv("QOV_FAULTS", "C:\\Data\\locked.txt=access_denied;C:\\Data\\busy.dll=in_use", 1);
  File file;
  const struct {
    const char* path;
    WinError error;
  } cases[] = {
      {"c:/data/LOCKED.TXT", kErrorAccessDenied},
      {"C:\\Data\\busy.dll", kErrorSharingViolation},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(File::Open(c.path, FileAccess::Read, FileDisposition::OpenExisting, file), c.error);
    EXPECT_EQ(WriteWholeFile(c.path, "lost"), c.error);
    EXPECT_EQ(DeleteFile(c.path), c.error);
    EXPECT_EQ(MoveFile(c.path, "C:\\Data\\elsewhere"), c.error);
    EXPECT_EQ(CopyFile("C:\\Data\\old.txt", c.path, false), c.error);
  }
  EXPECT_TRUE(IsFileInUse("c:\\DATA\\Busy.dll"));
  EXPECT_FALSE(IsFileInUse("C:\\Data\\locked.txt"));
  EXPECT_EQ(CreateDirectory("C:\\Data\\locked.txt\\sub"), kErrorAccessDenied);
  EXPECT_EQ(ReadFile(data_ / "locked.txt"), "keep");
  EXPECT_EQ(ReadFile(data_ / "busy.dll"), "keep");
}

TEST_F(FileIoTest, DiskFullFaultLetsNBytesThroughThenFails) {
  setenv("QOV_FAULTS", "C:\\Data\\Big=disk_full:10", 1);
  fs::create_directories(data_ / "Big");
  File file;
  ASSERT_EQ(
      File::Open("C:\\Data\\Big\\a.bin", FileAccess::Write, FileDisposition::CreateAlways, file),
      kErrorSuccess);
  EXPECT_EQ(file.Write("123456"), kErrorSuccess);
  EXPECT_EQ(file.Write("789012"), kErrorDiskFull);
  EXPECT_EQ(file.Write("x"), kErrorDiskFull);
  file.Close();
  EXPECT_EQ(ReadFile(data_ / "Big" / "a.bin"), "1234567890");

  // A copy that does not fit leaves no half-written target behind.
  WriteFile(data_ / "source.bin", std::string(100, 's'));
  EXPECT_EQ(CopyFile("C:\\Data\\source.bin", "C:\\Data\\Big\\copy.bin", false), kErrorDiskFull);
  EXPECT_FALSE(fs::exists(data_ / "Big" / "copy.bin"));
  EXPECT_EQ(ReadFile(data_ / "source.bin"), std::string(100, 's'));

  DiskFullBudget unlimited("C:\\Data\\source.bin");
  EXPECT_FALSE(unlimited.Limited());
  EXPECT_EQ(unlimited.Take(1 << 20), 1u << 20);
}

TEST_F(FileIoTest, CreateExclusive_NeverReusesOrFollowsWhatIsThere) {
  File file;
  ASSERT_EQ(File::CreateExclusive("C:\\Data\\helper.exe", true, file), kErrorSuccess);
  EXPECT_EQ(file.Write("ELF"), kErrorSuccess);
  file.Close();
  struct stat info {};
  ASSERT_EQ(stat((data_ / "helper.exe").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(File::CreateExclusive("C:\\Data\\plugin.dll", false, file), kErrorSuccess);
  file.Close();
  ASSERT_EQ(stat((data_ / "plugin.dll").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(File::CreateExclusive("C:\\Data\\old.txt", false, file), kErrorFileExists);
  // A planted link, even one pointing nowhere, is not written through.
  fs::create_symlink(data_ / "victim.txt", data_ / "planted.dll");
  EXPECT_EQ(File::CreateExclusive("C:\\Data\\planted.dll", false, file), kErrorFileExists);
  EXPECT_FALSE(fs::exists(data_ / "victim.txt"));
  EXPECT_EQ(File::CreateExclusive("C:\\Nowhere\\x.dll", false, file), kErrorPathNotFound);
}

// A link to nothing at a file being made may lead out of the prefix: the new file takes its
// place, for every opener that may create, and CreateNew still finds something there.
TEST_F(FileIoTest, Open_ALinkToNothingIsReplacedNeverFollowed) {
  const fs::path outside =
      prefix_.Root().parent_path() / (prefix_.Root().filename().string() + "-outside");
  const struct {
    const char* why;
    std::function<WinError()> open;
    WinError result;
  } cases[] = {
      {"CreateAlways",
       [] {
         File file;
         return File::Open("C:\\Data\\link.txt", FileAccess::Write, FileDisposition::CreateAlways,
                           file);
       },
       kErrorSuccess},
      {"OpenAlways",
       [] {
         File file;
         return File::Open("C:\\Data\\link.txt", FileAccess::ReadWrite, FileDisposition::OpenAlways,
                           file);
       },
       kErrorSuccess},
      {"WriteWholeFile", [] { return WriteWholeFile("C:\\Data\\link.txt", "new"); }, kErrorSuccess},
      {"CopyFile", [] { return CopyFile("C:\\Data\\old.txt", "C:\\Data\\link.txt", false); },
       kErrorSuccess},
      {"CreateNew",
       [] {
         File file;
         return File::Open("C:\\Data\\link.txt", FileAccess::Write, FileDisposition::CreateNew,
                           file);
       },
       kErrorFileExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove(data_ / "link.txt");
    fs::create_symlink(outside, data_ / "link.txt");
    EXPECT_EQ(c.open(), c.result);
    EXPECT_FALSE(fs::exists(outside)) << "a file was made out of the prefix";
    EXPECT_EQ(fs::is_symlink(data_ / "link.txt"), c.result != kErrorSuccess);
  }
}

// Opens the pipe's other end after a while, so that an open that waits for it ends at last.
class TPipeUnblocker {
 public:
  explicit TPipeUnblocker(fs::path pipe)
      : thread_([pipe = std::move(pipe)](std::stop_token stop) {
          for (int i = 0; i < 60 && !stop.stop_requested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          if (const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK); fd >= 0) ::close(fd);
        }) {}

 private:
  std::jthread thread_;
};

// A pipe (or a socket or device) where a file is expected is refused at once: its reader or
// writer would wait for the other end, or read without end.
TEST_F(FileIoTest, Open_APipeIsRefusedNeverWaitedFor) {
  ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0644), 0);
  const struct {
    FileAccess access;
    FileDisposition disposition;
  } cases[] = {
      {FileAccess::Read, FileDisposition::OpenExisting},
      {FileAccess::Write, FileDisposition::CreateAlways},
      {FileAccess::Write, FileDisposition::OpenAlways},
      {FileAccess::ReadWrite, FileDisposition::OpenExisting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.disposition));
    const TPipeUnblocker unblocker(data_ / "pipe");
    const auto started = std::chrono::steady_clock::now();
    File file;
    EXPECT_EQ(File::Open("C:\\Data\\pipe", c.access, c.disposition, file), kErrorAccessDenied);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  }
}

// A kernel's file that gives no size is read without waiting (one with nothing to give, such as
// /proc/kmsg, fails instead of holding the run) and whole when it ends.
TEST_F(FileIoTest, ReadWholeFile_AKernelFileWithoutASizeIsReadWhole) {
  std::string bytes;
  ASSERT_EQ(ReadWholeFile("Z:\\proc\\self\\status", bytes), kErrorSuccess);
  EXPECT_NE(bytes.find("Pid:"), std::string::npos);
  EXPECT_NE(bytes.find("VmPeak:"), std::string::npos);  // far past the first read's start
}

TEST_F(FileIoTest, WriteWholeFile_ForTheOwnerOnlyTakesAwayOthersReading) {
  ASSERT_EQ(WriteWholeFile("C:\\Data\\kept.dat", "one"), kErrorSuccess);
  fs::permissions(data_ / "kept.dat", fs::perms::others_read, fs::perm_options::add);
  ASSERT_EQ(WriteWholeFile("C:\\Data\\kept.dat", "two", FileReaders::OwnerOnly), kErrorSuccess);
  EXPECT_EQ(fs::status(data_ / "kept.dat").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile(data_ / "kept.dat"), "two");
}

TEST_F(FileIoTest, MoveFile_FollowsTheWindowsRules) {
  WriteFile(data_ / "target.txt", "target");
  EXPECT_EQ(MoveFile("C:\\Data\\old.txt", "C:\\Data\\TARGET.txt"), kErrorAlreadyExists);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\target.txt", kFileAttributeReadOnly), kErrorSuccess);
  EXPECT_EQ(MoveFile("C:\\Data\\old.txt", "C:\\Data\\target.txt", true), kErrorAccessDenied);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\target.txt", kFileAttributeNormal), kErrorSuccess);
  ASSERT_EQ(MoveFile("C:\\Data\\old.txt", "C:\\Data\\TARGET.txt", true), kErrorSuccess);
  EXPECT_EQ(ReadFile(data_ / "target.txt"), "old content");
  EXPECT_FALSE(fs::exists(data_ / "old.txt"));

  // A change of case renames the one file.
  ASSERT_EQ(MoveFile("C:\\Data\\target.txt", "C:\\Data\\Target.TXT"), kErrorSuccess);
  EXPECT_EQ(fs::directory_iterator(data_)->path().filename(), "Target.TXT");
  EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 1);

  EXPECT_EQ(MoveFile("C:\\Data\\none.txt", "C:\\Data\\x.txt"), kErrorFileNotFound);
  EXPECT_EQ(MoveFile("C:\\Data\\Target.TXT", "C:\\Nowhere\\x.txt"), kErrorPathNotFound);
}

TEST_F(FileIoTest, MoveFile_AcrossFileSystemsCopiesOnlyWhenAllowed) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no second file system at /dev/shm";
  const fs::path other = shm / ("qov-files-" + std::to_string(getpid()));
  fs::create_directories(other);
  ASSERT_EQ(DefineDrive('R', DriveType::RamDisk, other), kErrorSuccess);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\old.txt", kFileAttributeHidden), kErrorSuccess);

  const WinError refused = MoveFile("C:\\Data\\old.txt", "R:\\moved.txt", false, false);
  const WinError moved = MoveFile("C:\\Data\\old.txt", "R:\\moved.txt", false, true);
  const std::string content = ReadFile(other / "moved.txt");
  const bool sourceGone = !fs::exists(data_ / "old.txt");
  std::uint32_t attributes = 0;
  GetFileAttributes("R:\\moved.txt", attributes);
  fs::remove_all(other);

  EXPECT_EQ(refused, kErrorNotSameDevice);
  EXPECT_EQ(moved, kErrorSuccess);
  EXPECT_EQ(content, "old content");
  EXPECT_TRUE(sourceGone);
  EXPECT_EQ(attributes & kFileAttributeHidden, kFileAttributeHidden);
}

TEST_F(FileIoTest, CopyFile_KeepsContentTimeAndAttributes) {
  const fs::file_time_type past = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(data_ / "old.txt", past);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\old.txt", kFileAttributeReadOnly | kFileAttributeHidden),
            kErrorSuccess);
  ASSERT_EQ(CopyFile("C:\\Data\\old.txt", "C:\\Data\\copy.txt", true), kErrorSuccess);
  EXPECT_EQ(ReadFile(data_ / "copy.txt"), "old content");
  EXPECT_EQ(fs::last_write_time(data_ / "copy.txt"), past);
  std::uint32_t attributes = 0;
  ASSERT_EQ(GetFileAttributes("C:\\Data\\copy.txt", attributes), kErrorSuccess);
  EXPECT_EQ(attributes, kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeArchive);

  // A program copied (into the engine cache, say) can still be run.
  fs::permissions(data_ / "old.txt", fs::perms::owner_exec, fs::perm_options::add);
  ASSERT_EQ(CopyFile("C:\\Data\\old.txt", "C:\\Data\\program", false), kErrorSuccess);
  EXPECT_NE(fs::status(data_ / "program").permissions() & fs::perms::owner_exec, fs::perms::none);

  EXPECT_EQ(CopyFile("C:\\Data\\old.txt", "C:\\Data\\COPY.TXT", true), kErrorFileExists);
  EXPECT_EQ(CopyFile("C:\\Data\\none.txt", "C:\\Data\\x.txt", false), kErrorFileNotFound);
  EXPECT_FALSE(fs::exists(data_ / "x.txt"));
}

TEST_F(FileIoTest, CopyFile_OntoItselfFailsAndLeavesTheFileWhole) {
  fs::create_hard_link(data_ / "old.txt", data_ / "hard.txt");
  fs::create_symlink(data_ / "old.txt", data_ / "soft.txt");
  const struct {
    const char* why;
    const char* to;
  } cases[] = {
      {"the same name", "C:\\Data\\old.txt"},
      {"another spelling of it", "c:\\DATA\\OLD.TXT"},
      {"a second name of the one file", "C:\\Data\\hard.txt"},
      {"a link to it", "C:\\Data\\soft.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(CopyFile("C:\\Data\\old.txt", c.to, false), kErrorSharingViolation);
    EXPECT_EQ(ReadFile(data_ / "old.txt"), "old content");
  }
}

TEST_F(FileIoTest, Folders_CreateAndRemoveWithTheirErrors) {
  EXPECT_EQ(CreateDirectory("C:\\Data\\New"), kErrorSuccess);
  EXPECT_EQ(CreateDirectory("c:\\data\\NEW"), kErrorAlreadyExists);
  EXPECT_EQ(CreateDirectory("C:\\Data\\Missing\\Deep"), kErrorPathNotFound);
  EXPECT_EQ(CreateDirectories("c:\\DATA\\new\\A\\B"), kErrorSuccess);
  EXPECT_TRUE(fs::is_directory(data_ / "New" / "A" / "B"));
  EXPECT_EQ(CreateDirectories("C:\\Data\\New\\A"), kErrorSuccess);
  EXPECT_EQ(CreateDirectories("C:\\Data\\old.txt\\Sub"), kErrorAlreadyExists);
  EXPECT_EQ(CreateDirectories("C:\\Data\\old.txt"), kErrorAlreadyExists);
  EXPECT_EQ(CreateDirectories("C:\\Data\\New"), kErrorSuccess);

  EXPECT_EQ(RemoveDirectory("C:\\Data\\New"), kErrorDirNotEmpty);
  EXPECT_EQ(RemoveDirectory("C:\\Data\\old.txt"), kErrorDirectory);
  EXPECT_EQ(RemoveDirectory("C:\\Data\\Gone"), kErrorFileNotFound);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\New\\A\\B", kFileAttributeReadOnly), kErrorSuccess);
  EXPECT_EQ(RemoveDirectory("C:\\Data\\New\\A\\B"), kErrorAccessDenied);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\New\\A\\B", 0), kErrorSuccess);
  EXPECT_EQ(RemoveDirectory("C:\\Data\\New\\A\\B"), kErrorSuccess);
  EXPECT_FALSE(fs::exists(data_ / "New" / "A" / "B"));
}

// One folder removed by its mapped paths answers as RemoveDirectory answers for its twin, and
// once the closes are waited for no descriptor of a removed folder is left open.
TEST_F(FileIoTest, RemoveDirectoryMapped_AnswersAsRemoveDirectoryAndLeavesNoDescriptorOpen) {
  const auto openDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    WinError expected;
  } const cases[] = {
      {"Missing", [](const fs::path&) {}, kErrorFileNotFound},
      {"Full", [](const fs::path& f) { WriteFile(f / "inside.txt", "x"); }, kErrorDirNotEmpty},
      {"Empty", [](const fs::path& f) { fs::create_directories(f); }, kErrorSuccess},
      {"File", [](const fs::path& f) { WriteFile(f, "x"); }, kErrorDirectory},
      {"Link",
       [](const fs::path& f) {
         fs::create_directories(f.string() + "Target");
         fs::create_directory_symlink(f.string() + "Target", f);
       },
       kErrorDirectory},
      {"ReadOnly",
       [](const fs::path& f) {
         fs::create_directories(f);
         ASSERT_EQ(SetFileAttributes(ToWindowsPath(f), kFileAttributeReadOnly), kErrorSuccess);
       },
       kErrorAccessDenied},
      {"Refused", [](const fs::path& f) { fs::create_directories(f); }, kErrorAccessDenied},
  };
  setenv("QOV_FAULTS", "C:\\Data\\Refused=access_denied;C:\\Data\\RefusedTwin=access_denied", 1);
  std::vector<MappedFolder> folders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    c.make(data_ / (name + "Twin"));
    c.make(data_ / name);
    EXPECT_EQ(RemoveDirectory("C:\\Data\\" + name + "Twin"), c.expected);
    folders.emplace_back();
    ASSERT_EQ(ToHostPath("C:\\Data\\" + name, folders.back().host, &folders.back().windows),
              kErrorSuccess);
  }
  // Counted once the prefix's own files (its stores, its tables) are open.
  const std::size_t before = openDescriptors();
  LateCloses closes;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoveDirectoryMapped(folders[i].windows, folders[i].host, closes), c.expected);
    EXPECT_EQ(fs::exists(fs::symlink_status(folders[i].host)),
              c.expected != kErrorSuccess && c.expected != kErrorFileNotFound);
  }
  closes.Wait();
  EXPECT_EQ(openDescriptors(), before);

  // With a batch, a removed folder's record leaves the prefix's store as well.
  ForceAttributeStoreForTesting(true);
  fs::create_directories(data_ / "Hidden");
  ASSERT_EQ(SetFileAttributes("C:\\Data\\Hidden", kFileAttributeHidden), kErrorSuccess);
  ASSERT_EQ(StoredAttributePaths().size(), 1u);
  {
    AttributeBatch attributes;
    EXPECT_EQ(RemoveDirectoryMapped("C:\\Data\\Hidden", data_ / "Hidden", closes, &attributes),
              kErrorSuccess);
  }
  closes.Wait();
  EXPECT_FALSE(fs::exists(data_ / "Hidden"));
  EXPECT_TRUE(StoredAttributePaths().empty());
}

// A pruned level's folders in one call: each gets the error RemoveDirectory would give it, the
// empty ones go (more of them than one closing thread takes), and their kept attributes go with
// them from the prefix's store too.
TEST_F(FileIoTest, Folders_ManyRemovedInOneCallEachWithItsOwnResult) {
  std::vector<MappedFolder> folders;
  std::vector<WinError> expected;
  auto add = [&](const std::string& windows, WinError result) {
    MappedFolder folder;
    ASSERT_EQ(ToHostPath(windows, folder.host, &folder.windows), kErrorSuccess) << windows;
    folders.push_back(folder);
    expected.push_back(result);
  };
  for (int i = 0; i < 150; ++i) {
    fs::create_directories(data_ / ("E" + std::to_string(i)));
    add("C:\\Data\\E" + std::to_string(i), kErrorSuccess);
  }
  fs::create_directories(data_ / "Full" / "Inner");
  fs::create_directories(data_ / "ReadOnly");
  fs::create_directories(data_ / "StoredReadOnly");
  fs::create_directories(data_ / "StoredHidden");
  fs::create_directories(data_ / "Refused");
  fs::create_directories(data_ / "Target");
  fs::create_directory_symlink(data_ / "Target", data_ / "Link");
  ASSERT_EQ(SetFileAttributes("C:\\Data\\ReadOnly", kFileAttributeReadOnly), kErrorSuccess);
  add("C:\\Data\\ReadOnly", kErrorAccessDenied);
  EXPECT_EQ(RemoveDirectoriesMapped({folders.back()}), std::vector<WinError>{kErrorAccessDenied});
  folders.pop_back();
  expected.pop_back();
  // The rest with the attributes in the prefix's store (where extended attributes are refused).
  ForceAttributeStoreForTesting(true);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\StoredReadOnly", kFileAttributeReadOnly), kErrorSuccess);
  ASSERT_EQ(SetFileAttributes("C:\\Data\\StoredHidden", kFileAttributeHidden), kErrorSuccess);
  setenv("QOV_FAULTS", "C:\\Data\\Refused=access_denied", 1);
  add("C:\\Data\\Full", kErrorDirNotEmpty);
  add("C:\\Data\\Full\\Inner", kErrorSuccess);  // after its parent was judged: the parent stays
  add("C:\\Data\\old.txt", kErrorDirectory);
  add("C:\\Data\\Gone", kErrorFileNotFound);
  add("C:\\Data\\StoredReadOnly", kErrorAccessDenied);
  add("C:\\Data\\StoredHidden", kErrorSuccess);
  add("C:\\Data\\Refused", kErrorAccessDenied);
  add("C:\\Data\\Link", kErrorDirectory);

  const std::vector<WinError> results = RemoveDirectoriesMapped(folders);
  ASSERT_EQ(results.size(), folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    EXPECT_EQ(results[i], expected[i]) << folders[i].windows;
    if (folders[i].windows.ends_with("Gone")) continue;
    EXPECT_EQ(fs::exists(fs::symlink_status(folders[i].host)), expected[i] != kErrorSuccess)
        << folders[i].windows;
  }
  EXPECT_TRUE(fs::is_directory(data_ / "Full"));
  EXPECT_TRUE(fs::is_directory(data_ / "Target"));
  // The removed folder's record left the store; the one that stayed keeps its own.
  const std::vector<std::string> kept = StoredAttributePaths();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with("StoredReadOnly")) << kept[0];
  // A later call finds the store again.
  EXPECT_EQ(RemoveDirectoriesMapped({folders[folders.size() - 4]}),
            std::vector<WinError>{kErrorAccessDenied});
}

// With the caller's closes, the folders are gone when the call returns while some of them are
// still held open, and their descriptors are all let go of by the caller's Wait.
TEST_F(FileIoTest, Folders_RemovedWithTheCallersClosesAreHeldUntilItWaits) {
  const auto openDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  std::vector<MappedFolder> folders(101);  // not a whole number of the closers' batches
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string name = "E" + std::to_string(i);
    fs::create_directories(data_ / name);
    ASSERT_EQ(ToHostPath("C:\\Data\\" + name, folders[i].host, &folders[i].windows), kErrorSuccess);
  }
  const std::size_t before = openDescriptors();
  LateCloses closes;
  EXPECT_EQ(RemoveDirectoriesMapped(folders, &closes),
            std::vector<WinError>(folders.size(), kErrorSuccess));
  for (const MappedFolder& folder : folders) EXPECT_FALSE(fs::exists(folder.host));
  EXPECT_GT(openDescriptors(), before);
  closes.Wait();
  EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace qov::platform
